// Every command's request exactly as it goes out on the wire, and how many
// times it goes out when the stick stays silent (one per attempt, all the
// same bytes).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <numeric>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace lx70::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes a braced list so that a test case can build a payload from several pieces within one
// expression. The parts keep their list order, and an empty list gives an empty result.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Values rise by one from first and wrap from FF to 00, as the running value is a single byte.
// Counting(16, 0x70) gives 70 to 7F, which includes both bytes that framing has to stuff, 7D and
// 7E.
Bytes Counting(std::size_t n, std::uint8_t first = 0) {
  Bytes out(n);
  std::iota(out.begin(), out.end(), first);
  return out;
}

// An NV request payload: code, item, 128 data bytes, status 0.
Bytes NvRequest(std::uint8_t code, std::uint16_t item, const Bytes& dataStart) {
  // The item number goes low byte first: 0x1234 becomes 34 12, and item 22 becomes 16 00.
  Bytes p = {code, static_cast<std::uint8_t>(item), static_cast<std::uint8_t>(item >> 8)};
  Bytes data = dataStart;
  // Pads with zeros, so a case lists only the bytes it sets. B("01 02") grows to match an array
  // initialised with {0x01, 0x02}, whose remaining elements are zero as well.
  data.resize(kNvItemSize, 0);
  p.insert(p.end(), data.begin(), data.end());
  // The status takes two bytes, which brings the payload to 3 + 128 + 2 = 133 bytes before
  // framing.
  p.push_back(0);
  p.push_back(0);
  return p;
}

// One command and the traffic it must cause. The command's return value is dropped by run, since
// these cases judge only what was written.
struct WireCase {
  // Doubles as the suffix of the generated test's name, so it must be unique in the list and hold
  // only letters, digits and underscores.
  const char* name;
  std::function<void(ProtocolEngine&)> run;
  Bytes wire;
  std::size_t sends;  // attempts against a silent stick
};

// gtest finds this by argument-dependent lookup and prints the name in failure messages instead of
// a raw byte dump of the struct.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class RequestWire : public EngineTest, public ::testing::WithParamInterface<WireCase> {};

// No answer is scripted, so each attempt runs into its time-out and the number of writes equals
// the command's number of attempts.
TEST_P(RequestWire, BytesAndAttempts) {
  const WireCase& c = GetParam();
  c.run(engine);
  // The count has to be checked on its own: with no writes at all, the loop below would compare
  // nothing and pass.
  ASSERT_EQ(peer.WriteCount(), c.sends);
  for (std::size_t i = 0; i < peer.WriteCount(); ++i) {
    // Retries are compared as well as the first send, so a frame that was altered or stuffed a
    // second time between attempts would show up here.
    EXPECT_EQ(peer.WriteHex(i), Hex(c.wire)) << "send #" << i + 1;
  }
}

// 32 characters; with the code byte before it and three bytes after it, the hello payload is 36
// bytes long.
const Bytes kHelloMagic = Text("LX70 fast download protocol host");
const Bytes kBlock128 = Counting(128);  // holds 7D and 7E: stuffed on the wire

// Places for the commands to store results that no case looks at. Being at namespace scope, they
// can be used by the lambdas without a capture.
std::uint32_t esn;
std::uint8_t out[512];
std::uint16_t status;

// ReadEsn, DmssNop, DmssReset and StreamClose spell out their whole frame, checksum included. The
// cases built with the framing helpers rest on these, because an error shared by helper and engine
// would otherwise go unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Commands, RequestWire,
    ::testing::Values(
        // DIAG: payload, FCS, 7E.
        WireCase{"ReadEsn", [](ProtocolEngine& e) { e.ReadEsn(&esn); }, B("01 F1 E1 7E"), 1},
        WireCase{"GetBuildText", [](ProtocolEngine& e) { e.GetBuildText(out); }, DiagFrame("7C"), 1},
        WireCase{"GetFourVersions", [](ProtocolEngine& e) { e.GetFourVersions(out); }, DiagFrame("39"), 1},
        WireCase{"ReadNvItemSendsCallerData",
                 [](ProtocolEngine& e) {
                   // The buffer is input as well as output: a read request carries the caller's
                   // bytes, so 01 02 must appear on the wire after the item number.
                   std::uint8_t data[kNvItemSize] = {0x01, 0x02};
                   e.ReadNvItem(0x1234, data, &status);
                 },
                 Frame(NvRequest(0x26, 0x1234, B("01 02")), false), 3},
        WireCase{"WriteNvItem",
                 [](ProtocolEngine& e) {
                   std::uint8_t data[kNvItemSize] = {0xAA, 0xBB, 0xCC};
                   e.WriteNvItem(22, data, &status);
                 },
                 Frame(NvRequest(0x27, 22, B("AA BB CC")), false), 3},
        WireCase{"GoOffline", [](ProtocolEngine& e) { e.GoOffline(); }, DiagFrame("29 01 00"), 1},
        WireCase{"ResetPhone", [](ProtocolEngine& e) { e.ResetPhone(); }, DiagFrame("29 02 00"), 1},
        WireCase{"EnterMode4", [](ProtocolEngine& e) { e.EnterMode4(); }, DiagFrame("29 04 00"), 1},
        WireCase{"SwitchToDownloader", [](ProtocolEngine& e) { e.SwitchToDownloader(); }, DiagFrame("3A"), 1},
        WireCase{"SendSpcDefault", [](ProtocolEngine& e) { e.SendSpc(); }, Frame(Concat({B("41"), Text("000000")}), false), 1},
        WireCase{"SendSpcConfigured",
                 [](ProtocolEngine& e) {
                   // A code of six digits replaces the default 000000 used by the case above.
                   e.SetServiceCode("123456");
                   e.SendSpc();
                 },
                 Frame(Concat({B("41"), Text("123456")}), false), 1},
        WireCase{"SendSpcIgnoresMalformedCode",
                 [](ProtocolEngine& e) {
                   // Only this code is accepted. The next has five characters, two of them
                   // letters, and the last has seven digits; both leave 654321 in place rather
                   // than restoring the default.
                   e.SetServiceCode("654321");
                   e.SetServiceCode("12ab5");
                   e.SetServiceCode("1234567");
                   e.SendSpc();
                 },
                 Frame(Concat({B("41"), Text("654321")}), false), 1},
        WireCase{"SendCommand5C", [](ProtocolEngine& e) { e.SendCommand5C(); }, DiagFrame("5C 01 00 C2 01 00"), 1},
        WireCase{"QueryStatus040E", [](ProtocolEngine& e) { e.QueryStatus040E(); }, DiagFrame("4B 04 0E 00"), 1},
        // Raw subsystem packets, framed like DIAG.
        WireCase{"DownloadCheck", [](ProtocolEngine& e) { e.DownloadCheck(kBlock128.data(), 0xA3); },
                 Frame(Concat({B("4B A3 05 00"), kBlock128}), false), 3},
        WireCase{"SetFlagAA", [](ProtocolEngine& e) { e.SetFlagAA(1); }, DiagFrame("4B AA 00 00 01"), 1},
        WireCase{"SetAutorun", [](ProtocolEngine& e) { e.SetAutorun(0); }, DiagFrame("4B A1 00 00 00"), 1},
        WireCase{"GetChallenge", [](ProtocolEngine& e) { e.GetChallenge(out); }, DiagFrame("4B A3 06 00"), 1},
        WireCase{"SendChallengeAnswer",
                 [](ProtocolEngine& e) {
                   // Runs from 70 to 7F, so the answer contains 7D and 7E and must be stuffed on
                   // its way out.
                   const Bytes answer = Counting(16, 0x70);
                   e.SendChallengeAnswer(answer.data());
                 },
                 Frame(Concat({B("4B A3 07 00"), Counting(16, 0x70)}), false), 1},
        // The plain-text probe goes out unframed.
        WireCase{"SwitchPortToDiag", [](ProtocolEngine& e) { e.SwitchPortToDiag(); }, Text("AT$LXDMG\r"), 1},
        // DMSS download: 7E, payload, FCS, 7E; fields big-endian.
        WireCase{"DmssNop", [](ProtocolEngine& e) { e.DmssNop(); }, B("7E 06 4E 95 7E"), 1},
        WireCase{"DmssGetParameters", [](ProtocolEngine& e) { e.DmssGetParameters(out); }, LoaderFrame("07"), 1},
        WireCase{"DmssWrite",
                 [](ProtocolEngine& e) {
                   // On the wire the address is 00 80 04 00, followed by a two-byte length, 00 03,
                   // and then the data.
                   const Bytes data = B("AA BB CC");
                   e.DmssWrite(data.data(), 0x00800400, 3);
                 },
                 LoaderFrame("0F 00 80 04 00 00 03 AA BB CC"), 3},
        WireCase{"DmssGo", [](ProtocolEngine& e) { e.DmssGo(0x0080, 0x0000); }, LoaderFrame("05 00 80 00 00"), 3},
        WireCase{"DmssGoByteOrder", [](ProtocolEngine& e) { e.DmssGo(0x1234, 0xABCD); }, LoaderFrame("05 12 34 AB CD"), 3},
        WireCase{"DmssReset", [](ProtocolEngine& e) { e.DmssReset(); }, B("7E 0A 22 5F 7E"), 3},
        // Streaming download: 7E, payload, FCS, 7E; fields little-endian.
        WireCase{"StreamHello", [](ProtocolEngine& e) { e.StreamHello(); },
                 Frame(Concat({B("01"), kHelloMagic, B("02 02 03")}), true), 3},
        WireCase{"StreamNop", [](ProtocolEngine& e) { e.StreamNop(); }, LoaderFrame("09 11"), 1},
        WireCase{"StreamSecurityMode", [](ProtocolEngine& e) { e.StreamSecurityMode(); }, LoaderFrame("17 01"), 3},
        WireCase{"StreamPartitionTable",
                 [](ProtocolEngine& e) {
                   // The engine puts 01 between the command code and the table; the length is not
                   // sent.
                   const Bytes table = B("11 22 33");
                   e.StreamPartitionTable(table.data(), 3);
                 },
                 LoaderFrame("19 01 11 22 33"), 1},
        WireCase{"OpenImageWithoutHeaderType",
                 [](ProtocolEngine& e) {
                   // For type 9 the header is dropped even though the caller passes one: only the
                   // code and the type go out.
                   const Bytes header = B("AA BB CC");
                   e.StreamOpenMultiImage(9, header.data(), 3);
                 },
                 LoaderFrame("1B 09"), 2},
        WireCase{"OpenImageWithHeader",
                 [](ProtocolEngine& e) {
                   // For type 5 the header bytes follow the type unchanged.
                   const Bytes header = B("AA BB CC");
                   e.StreamOpenMultiImage(5, header.data(), 3);
                 },
                 LoaderFrame("1B 05 AA BB CC"), 2},
        WireCase{"OpenImageUnknownType",
                 [](ProtocolEngine& e) {
                   // Type 7 is not sent at all, and neither is the header. The bare command code
                   // still goes out, with the usual two attempts.
                   const Bytes header = B("AA BB CC");
                   e.StreamOpenMultiImage(7, header.data(), 3);
                 },
                 LoaderFrame("1B"), 2},
        WireCase{"OpenImageNandProgrammer",
                 [](ProtocolEngine& e) {
                   // Type 10 is sent as 0A and, like type 5, takes its header along.
                   const Bytes header = B("01 02");
                   e.StreamOpenMultiImage(10, header.data(), 2);
                 },
                 LoaderFrame("1B 0A 01 02"), 2},
        WireCase{"StreamWrite",
                 [](ProtocolEngine& e) {
                   // The address 0x00012000 goes out as 00 20 01 00. Unlike DmssWrite there is no
                   // length field, so the data simply runs up to the checksum.
                   const Bytes data = B("11 22");
                   e.StreamWrite(data.data(), 0x00012000, 2);
                 },
                 LoaderFrame("07 00 20 01 00 11 22"), 1},
        WireCase{"StreamClose", [](ProtocolEngine& e) { e.StreamClose(); }, B("7E 15 54 B7 7E"), 3},
        WireCase{"StreamReset", [](ProtocolEngine& e) { e.StreamReset(); }, LoaderFrame("0B"), 3}),
    [](const ::testing::TestParamInfo<WireCase>& p) { return std::string(p.param.name); });

// Checks the size by arithmetic instead of through the framing helper, so it does not depend on
// how that helper stuffs.
TEST_F(EngineTest, HelloNeedsNoStuffing) {
  engine.StreamHello();
  // Must stop the test on failure, because the next line refers to the first write.
  ASSERT_GE(peer.WriteCount(), 1u);
  const Bytes& wire = peer.Writes()[0];
  // Opening flag, 36 payload bytes, two checksum bytes and closing flag make 40. A single stuffed
  // byte, even in the checksum, would make it 41.
  EXPECT_EQ(wire.size(), 1u + 36 + 2 + 1);
  EXPECT_EQ(wire.front(), 0x7E);
  // Offsets 1 to 36 are the payload, directly after the opening flag.
  EXPECT_EQ(Bytes(wire.begin() + 1, wire.begin() + 37), Concat({B("01"), kHelloMagic, B("02 02 03")}));
}

}  // namespace
}  // namespace lx70::testing
