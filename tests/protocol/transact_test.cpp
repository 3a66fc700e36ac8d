// The exchange loop itself: attempts, time-outs, answer sizes, answers that
// arrive late or in pieces, and requests too large for the records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace lx70::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The exchange core on its own, on the same kind of scripted port.
class CoreTest : public ::testing::Test {
 protected:
  // Transact needs an open port. A fatal failure here makes gtest skip the test body, so no test
  // runs against a closed one.
  void SetUp() override { ASSERT_EQ(core.Port().Open(peer.PortNumber(), 115200, 8, 1), 1); }

  // The order of these members matters: the peer is built on the clock and the core on both, and
  // they are destroyed in reverse.
  VirtualClock clock;
  ScriptedPeer peer{clock};
  ExchangeCore core{peer, clock};
};

// With no attempt to make, nothing can fail, so the result is 1 although no answer was received.
TEST_F(CoreTest, ZeroAttemptsSendNothingAndSucceed) {
  // The same writer serves both calls below; a call to Transact does not use it up.
  ByteWriter request = core.Request();
  request.U8(0x01);
  EXPECT_EQ(core.Transact({.code = 0x01, .attempts = 0, .timeoutMs = 300}, request), 1);
  // Only the low eight bits of the count are used: 256 is 0.
  EXPECT_EQ(core.Transact({.code = 0x01, .attempts = 256, .timeoutMs = 300}, request), 1);
  EXPECT_EQ(peer.WriteCount(), 0u);
}

// Writing past the end is recorded in the writer rather than reported by Put. Transact then
// refuses the request before anything reaches the port.
TEST_F(CoreTest, RequestBeyondItsBufferIsRefusedUnsent) {
  const Bytes big(kMaxRequestPayload + 1, 0x55);
  ByteWriter request = core.Request();
  request.Put(big.data(), big.size());
  EXPECT_FALSE(request.Ok());
  EXPECT_EQ(core.Transact({.code = 0x4B, .mode = ProtocolMode::Raw, .timeoutMs = 100}, request), 0);
  // The core's text is the bare reason. The engine's commands put their own wording and "Since"
  // before it, as the OversizedRequest cases show.
  EXPECT_EQ(core.LastError(), "the Request Data is Too Large");
  EXPECT_EQ(peer.WriteCount(), 0u);
}

TEST_F(EngineTest, EveryFailingAttemptResendsTheSameFrame) {
  Bytes bad = DiagFrame("26 16 00");
  // Flips the checksum byte just before the closing flag. The frame stays closed, so the attempt
  // fails on its checksum and not on a missing flag.
  bad[bad.size() - 2] ^= 0xFF;
  peer.ExpectAny().Answer(bad).Times(3);
  std::uint8_t data[kNvItemSize] = {};
  std::uint16_t status = 0;
  EXPECT_EQ(engine.ReadNvItem(22, data, &status), 0);
  ASSERT_EQ(peer.WriteCount(), 3u);
  EXPECT_EQ(peer.Writes()[0], peer.Writes()[2]);
  // The caller's 0 was overwritten: after a failed read the status is 0xFFFF, which cannot be
  // mistaken for the 0 of a good one.
  EXPECT_EQ(status, 0xFFFF);
  EXPECT_EQ(engine.LastError(), "cannot read #22 NVItem, since the Received Data is Wrong with Wrong CRC Checksum");
  EXPECT_TRUE(peer.Done());
}

// An answer with code 03 fails its attempt and one with code 02 succeeds. DmssReset has three
// attempts, so a count of two shows that the loop stopped at the success.
TEST_F(EngineTest, FirstGoodAnswerEndsTheAttempts) {
  peer.Expect(LoaderFrame("0A")).Answer(LoaderFrame("03 00 07"));
  peer.Expect(LoaderFrame("0A")).Answer(LoaderFrame("02"));
  EXPECT_EQ(engine.DmssReset(), 1);
  EXPECT_EQ(peer.WriteCount(), 2u);
  EXPECT_TRUE(peer.Done());
}

// The length counts the whole answer as received, framing included, and not just its payload.
struct SizeCase {
  std::size_t rawLength;
  int result;
};

class AnswerSize : public EngineTest, public ::testing::WithParamInterface<SizeCase> {};

// The limit is inclusive: 1024 bytes are accepted and 1025 are refused, even though the ESN itself
// lies in the first few bytes.
TEST_P(AnswerSize, UpTo1024BytesAccepted) {
  const SizeCase c = GetParam();
  peer.ExpectAny().Answer(FrameOfRawLength(B("01 78 56 34 12"), c.rawLength, false));
  std::uint32_t esn = 0;
  EXPECT_EQ(engine.ReadEsn(&esn), c.result);
  if (c.result == 1) {
    // The ESN is sent low byte first, so 78 56 34 12 reads as 0x12345678.
    EXPECT_EQ(esn, 0x12345678u);
    EXPECT_EQ(engine.RawAnswerLength(), c.rawLength);
  } else {
    EXPECT_EQ(engine.LastError(),
              "Cannot Get the ESN Number of the Phone, Since The Received Data from the Phone is Too Large");
    // What did not fit stays queued until the next write discards it: the
    // next exchange sees only its own answer.
    EXPECT_GT(peer.Cable().UpdaterQueued(), 0u);
    // A different ESN is used here, so a value left over from the oversized answer could not pass
    // for the new one.
    peer.ExpectAny().Answer(DiagFrame("01 21 43 65 87"));
    EXPECT_EQ(engine.ReadEsn(&esn), 1);
    EXPECT_EQ(esn, 0x87654321u);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, AnswerSize,
                         ::testing::Values(SizeCase{1023, 1}, SizeCase{1024, 1}, SizeCase{1025, 0},
                                           SizeCase{2000, 0}),
                         [](const ::testing::TestParamInfo<SizeCase>& p) {
                           return "Raw" + std::to_string(p.param.rawLength);
                         });

// The limit applies to each attempt, and ReadEsn makes just one: an answer after 250 ms counts,
// one after 400 ms comes too late.
TEST_F(EngineTest, AnswerCountsOnlyWithinTheTimeOut) {
  // ESN allows 300 ms per attempt.
  peer.ExpectAny().Answer(DiagFrame("01 01 00 00 00"), 250);
  peer.ExpectAny().Answer(DiagFrame("01 02 00 00 00"), 400);
  std::uint32_t esn = 0;
  EXPECT_EQ(engine.ReadEsn(&esn), 1);
  EXPECT_EQ(esn, 1u);
  EXPECT_EQ(engine.ReadEsn(&esn), 0);
  EXPECT_EQ(engine.LastError(),
            "Cannot Get the ESN Number of the Phone, Since Port Cannot Receive Desired Data from the Phone");
}

// The second half follows after 20 ms, within the 30 ms poll of NV reads, so both halves form one
// answer and no retry is sent.
TEST_F(EngineTest, AnswerInPiecesIsReadWhole) {
  const Bytes frame = NvAnswerFrame();
  const std::size_t half = frame.size() / 2;
  peer.ExpectAny()
      .Answer(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(half)))
      .Answer(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(half), frame.end()), 20);
  std::uint8_t data[kNvItemSize] = {};
  // Starts at 1 so that the 0 expected below proves the status was really stored.
  std::uint16_t status = 1;
  EXPECT_EQ(engine.ReadNvItem(22, data, &status), 1) << engine.LastError();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(data[0], 0xAB);
  EXPECT_EQ(peer.WriteCount(), 1u);
}

TEST_F(EngineTest, WriteFailureAndClosedPort) {
  peer.Cable().SetWriteFails(true);
  EXPECT_EQ(engine.GoOffline(), 0);
  EXPECT_EQ(engine.LastError(), "Cannot Put the Phone Offline, Since Port Cannot Send desired data to the Phone");
  // Writes work again from here, so the next failure can come only from the closed port. Both
  // causes give the same reason text.
  peer.Cable().SetWriteFails(false);
  engine.Port().Close();
  EXPECT_EQ(engine.DmssNop(), 0);
  EXPECT_EQ(engine.LastError(), "Cannot Do No Operation, Since Port Cannot Send desired data to the Phone");
  // Failed sends are not counted as writes, neither on the failing cable nor on the closed port.
  EXPECT_EQ(peer.WriteCount(), 0u);
}

TEST_F(EngineTest, ServiceCodeNeverReachesTheText) {
  engine.SetServiceCode("987654");
  peer.ExpectAny().Answer(DiagFrame("42"));
  EXPECT_EQ(engine.SendSpc(), 0);
  EXPECT_EQ(engine.LastError(), "the correct SPC has not yet been entered to unlock service programming");
  // Still guards the code if the expected wording above is ever changed to include variable parts.
  EXPECT_EQ(engine.LastError().find("987654"), std::string::npos);
  // Shows that the code was in use for this exchange; without this, its absence from the text
  // would prove little.
  EXPECT_EQ(peer.WriteHex(0), Hex(Frame(Concat(B("41"), Text("987654")), false)));
}

// The largest blocks stuff to more than 2048 bytes and still go out whole.
TEST_F(EngineTest, WorstCaseBlocksAreFramedWhole) {
  // Each 7E becomes two bytes on the wire, so the data alone takes 2048 and the header, checksum
  // and flags push the frame beyond that.
  const Bytes flags(1024, 0x7E);
  peer.ExpectAny().Answer(LoaderFrame("08 00 00 00 00"));
  EXPECT_EQ(engine.StreamWrite(flags.data(), 0, 1024), 1);
  // 7D is the escape byte and doubles too. The 1017 bytes become 2034, and the whole frame stays
  // just under 2048, which is why only the first write is compared with that size.
  const Bytes dmssBlock(kMaxDmssWriteData, 0x7D);
  peer.ExpectAny().Answer(LoaderFrame("02"));
  EXPECT_EQ(engine.DmssWrite(dmssBlock.data(), 0x00800000, kMaxDmssWriteData), 1);

  ASSERT_EQ(peer.WriteCount(), 2u);
  EXPECT_GT(peer.Writes()[0].size(), 2048u);
  EXPECT_EQ(Hex(peer.Writes()[0]), Hex(Frame(Concat(B("07 00 00 00 00"), flags), true)));
  // The length field 03 F9 is 1017, high byte first; with the seven header bytes the unstuffed
  // payload is 1024 bytes.
  EXPECT_EQ(Hex(peer.Writes()[1]), Hex(Frame(Concat(B("0F 00 80 00 00 03 F9"), dmssBlock), true)));
}

// A plain function pointer is enough because the lambdas capture nothing. It returns the command's
// result, which the test expects to be 0.
struct RefusalCase {
  const char* name;
  int (*run)(ProtocolEngine&);
  const char* lastError;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class OversizedRequest : public EngineTest, public ::testing::WithParamInterface<RefusalCase> {};

// No retry follows a refusal: the request is rejected before the first send, so the write count
// stays at zero.
TEST_P(OversizedRequest, RefusedWithoutSending) {
  EXPECT_EQ(GetParam().run(engine), 0);
  EXPECT_EQ(engine.LastError(), GetParam().lastError);
  EXPECT_EQ(peer.WriteCount(), 0u);
}

// Source of the data for all length limits below. It has to be at least as long as the largest
// length passed with it.
const Bytes kLarge(2048, 0x55);

// Each length is one above what its command accepts, such as 1018 for 1017, and each text starts
// with that command's own wording.
INSTANTIATE_TEST_SUITE_P(
    Limits, OversizedRequest,
    ::testing::Values(
        RefusalCase{"DmssWrite1018",
                    [](ProtocolEngine& e) { return e.DmssWrite(kLarge.data(), 0x00800000, kMaxDmssWriteData + 1); },
                    "Write a Block of Data to Memory Failed, Since the Request Data is Too Large"},
        RefusalCase{"StreamWriteBeyondRecord",
                    [](ProtocolEngine& e) {
                      return e.StreamWrite(kLarge.data(), 0, static_cast<std::uint32_t>(kMaxStreamWriteData + 1));
                    },
                    "Write a Block of Data to Memory Failed, Since the Request Data is Too Large"},
        RefusalCase{"PartitionTable1025",
                    [](ProtocolEngine& e) { return e.StreamPartitionTable(kLarge.data(), 1025); },
                    "Cannot download partition, Since the Request Data is Too Large"},
        RefusalCase{"ImageHeader1025",
                    [](ProtocolEngine& e) { return e.StreamOpenMultiImage(5, kLarge.data(), 1025); },
                    "Cannot open multi-image, Since the Request Data is Too Large"}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// The counterpart to the refusals: exactly the maximum is sent and acknowledged, so a limit that
// became one too strict would fail here.
TEST_F(EngineTest, LongestAcceptedBlocks) {
  peer.ExpectAny().Answer(LoaderFrame("08 00 00 00 00"));
  EXPECT_EQ(engine.StreamWrite(kLarge.data(), 0, static_cast<std::uint32_t>(kMaxStreamWriteData)), 1);
  peer.ExpectAny().Answer(LoaderFrame("02"));
  EXPECT_EQ(engine.StreamPartitionTable(kLarge.data(), 1024), 1);
  EXPECT_EQ(peer.WriteCount(), 2u);
}

}  // namespace
}  // namespace lx70::testing
