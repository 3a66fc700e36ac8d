// Stream writes: one send, a growing poll of up to 60000 ms, and answers that
// may hold several frames or come with a later block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace lx70::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAreArray;

Bytes Ack(std::uint32_t address) {
  return Frame({0x08, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)},
               true);
}
Bytes Error(std::uint8_t code) { return Frame({0x0D, code, 0x00, 0x00, 0x00}, true); }

Bytes Join(std::initializer_list<Bytes> frames) {
  Bytes out;
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

std::vector<std::uint32_t> Acks(const ProtocolEngine& e) {
  return std::vector<std::uint32_t>(e.AckAddresses(), e.AckAddresses() + e.AckCount());
}

class StreamWriteTest : public EngineTest {
 protected:
  int Write(std::uint32_t address) { return engine.StreamWrite(block_.data(), address, 1024); }
  Bytes block_ = Bytes(1024, 0x11);
};

constexpr const char* kWriteFailed = "Write a Block of Data to Memory Failed, Since ";

struct SplitCase {
  const char* name;
  Bytes answer;
  int result;
  std::vector<std::uint32_t> acks;
  std::string lastError;  // empty: the "time is" text
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class StreamWriteAnswers : public StreamWriteTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(StreamWriteAnswers, FramesFeedTheAckList) {
  const SplitCase& c = GetParam();
  peer.ExpectAny().Answer(c.answer);
  EXPECT_EQ(Write(0x400), c.result);
  EXPECT_THAT(Acks(engine), ElementsAreArray(c.acks));
  if (c.lastError.empty()) {
    // \d is what gtest's simple regex (Windows) and POSIX regex share no
    // spelling of; check the digits by hand.
    const std::string text = engine.LastError();
    const std::string digits = text.size() > 12 ? text.substr(8, text.size() - 12) : std::string();
    EXPECT_TRUE(text.starts_with("time is ") && text.ends_with("(ms)") && !digits.empty() &&
                digits.find_first_not_of("0123456789") == std::string::npos)
        << text;
  } else {
    EXPECT_EQ(engine.LastError(), c.lastError);
  }
  EXPECT_EQ(peer.WriteCount(), 1u);  // never repeated by the engine
}

Bytes WithoutLeadingFlag(Bytes frame) {
  frame.erase(frame.begin());
  return frame;
}

Bytes WithBadFcs(Bytes frame) {
  frame[frame.size() - 2] ^= 0x01;
  return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Split, StreamWriteAnswers,
    ::testing::Values(
        SplitCase{"OneAck", Ack(0x400), 1, {0x400}, ""},
        SplitCase{"TwoAcksInOneRead", Join({Ack(0), Ack(0x400)}), 1, {0, 0x400}, ""},
        SplitCase{"ErrorAfterGoodFrame", Join({Ack(0), Error(10)}), 0, {0},
                  std::string(kWriteFailed) + "Write-verify failed"},
        SplitCase{"ErrorStopsLaterFrames", Join({Error(18), Ack(0x400)}), 0, {},
                  std::string(kWriteFailed) + "Out of space"},
        SplitCase{"UnknownErrorCode", Error(11), 0, {}, std::string(kWriteFailed) + "Illegal reason"},
        SplitCase{"BadFcs", Join({Ack(0), WithBadFcs(Ack(0x400))}), 0, {0},
                  std::string(kWriteFailed) + "the Received Data is Wrong with CRC Checksum"},
        SplitCase{"OtherFramesIgnored", Join({Frame({0x02}, true), Ack(0x400)}), 1, {0x400}, ""},
        SplitCase{"MissingFirstFlag", WithoutLeadingFlag(Ack(0x400)), 1, {0x400}, ""},
        SplitCase{"AddressNeedingStuffing", Ack(0x7E7D00), 1, {0x7E7D00}, ""}),
    [](const ::testing::TestParamInfo<SplitCase>& p) { return std::string(p.param.name); });

TEST_F(StreamWriteTest, SilenceFor60SecondsCountsAsSent) {
  peer.ExpectAny().Answer(Ack(0));
  ASSERT_EQ(Write(0), 1);
  peer.ExpectAny();  // no answer at all
  EXPECT_EQ(Write(0x400), 1);
  EXPECT_THAT(Acks(engine), ElementsAreArray({0u}));  // left as it was
  int elapsed = 0;
  ASSERT_EQ(std::sscanf(engine.LastError().c_str(), "time is %d(ms)", &elapsed), 1) << engine.LastError();
  EXPECT_GT(elapsed, 60000);
}

TEST_F(StreamWriteTest, LateAcknowledgementComesWithTheNextBlock) {
  peer.ExpectAny();
  peer.ExpectAny().Answer(Ack(0x400));
  peer.ExpectAny().Answer(Ack(0x800));
  EXPECT_EQ(Write(0), 1);
  EXPECT_EQ(engine.AckCount(), 0);
  // Block 0's answer arrives after its wait ended; the next write keeps it.
  peer.Cable().PeerWrite(Ack(0));
  EXPECT_EQ(Write(0x400), 1);
  EXPECT_THAT(Acks(engine), ElementsAreArray({0u, 0x400u}));
  // Each answer replaces the list.
  EXPECT_EQ(Write(0x800), 1);
  EXPECT_THAT(Acks(engine), ElementsAreArray({0x800u}));
  EXPECT_TRUE(peer.Done());
}

TEST_F(StreamWriteTest, AnswerInPiecesIsWaitedFor) {
  // The rest within the first 2 ms: one answer. After a longer gap the
  // answer is taken as it stands (its open frame yields nothing) and the
  // next block's answer is waited for on its own.
  const Bytes both = Join({Ack(0), Ack(0x400)});
  peer.ExpectAny().Answer(Bytes(both.begin(), both.begin() + 5)).Answer(Bytes(both.begin() + 5, both.end()), 1);
  EXPECT_EQ(Write(0x400), 1);
  EXPECT_THAT(Acks(engine), ElementsAreArray({0u, 0x400u}));

  peer.ExpectAny().Answer(Bytes(both.begin(), both.begin() + 5)).Answer(Bytes(both.begin() + 5, both.end()), 3);
  peer.ExpectAny().Answer(Ack(0x800));
  EXPECT_EQ(Write(0x400), 1);
  EXPECT_EQ(engine.AckCount(), 0);  // its one frame is still open
  EXPECT_EQ(Write(0x800), 1);
  EXPECT_THAT(Acks(engine), ElementsAreArray({0x800u}));
  EXPECT_TRUE(peer.Done());
}

// The time of a stream write's wait, from its "time is %d(ms)" text.
int WaitedMs(const ProtocolEngine& e) {
  int elapsed = -1;
  EXPECT_EQ(std::sscanf(e.LastError().c_str(), "time is %d(ms)", &elapsed), 1) << e.LastError();
  return elapsed;
}

TEST_F(StreamWriteTest, AnswerThatStopsWithoutItsClosingFlagIsTakenAfterTheGap) {
  // The acknowledgement stops short of its closing flag: taken as it
  // stands after 2 quiet ms, its cut frame ignored; not held for 60 s.
  const Bytes ack = Ack(0x400);
  peer.ExpectAny().Answer(Bytes(ack.begin(), ack.end() - 1));
  EXPECT_EQ(Write(0x400), 1);
  EXPECT_EQ(engine.AckCount(), 0);
  EXPECT_EQ(WaitedMs(engine), 2);
}

TEST_F(StreamWriteTest, KeptAnswerWithoutANewOneIsTakenAfterTheGap) {
  peer.ExpectAny();
  peer.ExpectAny();
  EXPECT_EQ(Write(0), 1);
  // Block 0's acknowledgement comes late; block 1's never.
  peer.Cable().PeerWrite(Ack(0));
  EXPECT_EQ(Write(0x400), 1);
  EXPECT_THAT(Acks(engine), ElementsAreArray({0u}));
  EXPECT_EQ(WaitedMs(engine), 2);
  EXPECT_TRUE(peer.Done());
}

TEST_F(StreamWriteTest, AnswerGrowingInPiecesEarnsALongerGap) {
  // Pieces 2 and 3 ms apart: the gap grows from 2 to 3 ms with the first
  // new piece, so the third piece still belongs to the answer.
  const Bytes both = Join({Ack(0), Ack(0x400)});
  peer.ExpectAny()
      .Answer(Bytes(both.begin(), both.begin() + 3))
      .Answer(Bytes(both.begin() + 3, both.begin() + 6), 2)
      .Answer(Bytes(both.begin() + 6, both.end()), 5);
  EXPECT_EQ(Write(0x400), 1);
  EXPECT_THAT(Acks(engine), ElementsAreArray({0u, 0x400u}));
  EXPECT_EQ(WaitedMs(engine), 5);
}

TEST_F(StreamWriteTest, AckListHoldsAtMost64) {
  Bytes answer;
  for (std::uint32_t i = 0; i < 70; ++i) {
    const Bytes a = Ack(i * 0x400);
    answer.insert(answer.end(), a.begin(), a.end());
  }
  ASSERT_LT(answer.size(), kAnswerBufferSize);
  peer.ExpectAny().Answer(answer);
  EXPECT_EQ(Write(0), 1);
  ASSERT_EQ(engine.AckCount(), 64);
  EXPECT_EQ(engine.AckAddresses()[63], 63u * 0x400);
}

TEST_F(StreamWriteTest, AnswerIsCutToTheAnswerBuffer) {
  // 5 + 114 * 9 = 1031 bytes: the read stops inside the last frame, which is
  // ignored; the rest stays queued.
  Bytes answer = Frame({0x02}, true);
  ASSERT_EQ(answer.size(), 5u);
  const Bytes ack = Ack(0x400);
  ASSERT_EQ(ack.size(), 9u);
  for (int i = 0; i < 114; ++i) answer.insert(answer.end(), ack.begin(), ack.end());
  peer.ExpectAny().Answer(answer);
  EXPECT_EQ(Write(0), 1);
  EXPECT_EQ(engine.AckCount(), 64);
  EXPECT_EQ(peer.Cable().UpdaterQueued(), answer.size() - kAnswerBufferSize);
}

TEST_F(StreamWriteTest, FailedSend) {
  peer.Cable().SetWriteFails(true);
  EXPECT_EQ(Write(0), 0);
  EXPECT_EQ(engine.LastError(), std::string(kWriteFailed) + "Port Cannot Send desired data to the Phone");
}

}  // namespace
}  // namespace lx70::testing
