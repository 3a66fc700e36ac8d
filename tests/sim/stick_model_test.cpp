// The device model fed raw frames through the framing code: each program's
// answers, its strictness, and tolerance of any split of the requests.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/md5.h"
#include "sim/simulated_stick.h"
#include "stick_fixture.h"

namespace lx70 {
namespace {

using testing::B;
using testing::Frame;
using testing::Hex;
using testing::RawStick;
using testing::Text;

// The request and answer are payloads written as hex bytes, without check bytes or flags, since
// Ask frames the one and unframes the other. The name becomes the suffix of the test's name, so it
// must be unique in the table and hold letters and digits only.
struct DiagCase {
  const char* name;
  const char* request;
  const char* answer;
};

class DiagAnswers : public ::testing::TestWithParam<DiagCase> {};

// Each case gets a new stick, so no case depends on what another one changed. Both sides go
// through Hex, so spacing in the table does not matter and a failure prints readable bytes.
TEST_P(DiagAnswers, AnswerPayload) {
  RawStick raw;
  EXPECT_EQ(Hex(raw.Ask(B(GetParam().request))), Hex(B(GetParam().answer)));
}

// A refusal is a code followed by the whole request: 13 for an unknown command, 14 for unsupported
// contents, 15 for a wrong length and 47 for a locked one. So 99 01 comes back as 13 99 01. An
// accepted request starts its answer with its own command byte.
INSTANTIATE_TEST_SUITE_P(
    Normal, DiagAnswers,
    ::testing::Values(
        DiagCase{"Esn", "01", "01 F2 A1 C4 80"},
        DiagCase{"EsnWithExtraByteIsBadLength", "01 00", "15 01 00"},
        DiagCase{"UnknownCommand", "99 01", "13 99 01"},
        DiagCase{"Offline", "29 01 00", "29 01 00"},
        DiagCase{"Mode4", "29 04 00", "29 04 00"},
        DiagCase{"UnsupportedMode", "29 03 00", "14 29 03 00"},
        DiagCase{"ShortModeChange", "29 01", "15 29 01"},
        DiagCase{"Spc", "41 30 30 30 30 30 30", "41 01"},
        DiagCase{"Command5C", "5C 01 00 C2 01 00", "5C 01 00 C2 01 00"},
        DiagCase{"Command5CWithOtherBytes", "5C 01 00 C2 01 01", "14 5C 01 00 C2 01 01"},
        DiagCase{"QueryBeforeChallenge", "4B 04 0E 00", "4B 04 0E 00 01 00"},
        DiagCase{"FlagAA", "4B AA 00 00 01", "4B AA 00 00 00"},
        DiagCase{"Autorun", "4B A1 00 00 00", "4B A1 00 00 00"},
        DiagCase{"Challenge", "4B A3 06 00", "4B A3 06 00 3C 91 5A 07 E2 48 B6 1D"},
        DiagCase{"AnswerWithoutChallenge", "4B A3 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                 "4B A3 07 00 01"},
        DiagCase{"DownloaderBeforeChallengeIsLocked", "3A", "47 3A"},
        DiagCase{"UnknownSubsystem", "4B 12 00 00", "13 4B 12 00 00"},
        DiagCase{"DownloadCheckOfWrongLength", "4B A3 05 00 2C 1A BE 6E", "15 4B A3 05 00 2C 1A BE 6E"}),
    [](const ::testing::TestParamInfo<DiagCase>& p) { return std::string(p.param.name); });

// The right check bytes for 01 are F1 E1, so E2 spoils the frame. It goes through Send, which
// takes raw bytes, because Ask would compute a correct check.
TEST(DiagModel, BadFcsIsABadCommand) {
  RawStick raw;
  const Bytes answer = raw.Send(StickPort::Diag, B("01 F1 E2 7E"));
  Bytes decoded = answer;
  // DecodeFrame works in place, which is why it gets a copy. Afterwards decoded[0] is the first
  // payload byte.
  const DecodeResult r = DecodeFrame(decoded.data(), decoded.size(), false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(decoded[0], 0x13);
  EXPECT_EQ(raw.stick.Count(StickCommand::DiagBadFrame), 1u);
}

TEST(DiagModel, AnswersCarryNoLeadingFlagAndALeadingFlagInRequestsIsIgnored) {
  RawStick raw;
  EXPECT_EQ(Hex(raw.Send(StickPort::Diag, B("7E 01 F1 E1 7E"))), Hex(Frame(B("01 F2 A1 C4 80"), false)));
}

// The two requests have the same length and differ only in the first four block bytes, so the
// change of the result from 1 to 0 comes from the marker alone.
TEST(DiagModel, DownloadCheckWantsTheMarkerAndRecordsTheBlock) {
  RawStick raw;
  Bytes block(128, 0x55);
  Bytes request = B("4B A3 05 00");
  request.insert(request.end(), block.begin(), block.end());
  EXPECT_EQ(Hex(raw.Ask(request)), "4B A3 05 00 01 00 00 00");
  // The block starts at offset 4, behind the command bytes. The temporary made by B lives until
  // the end of this statement, so its iterator stays valid during the copy.
  std::copy_n(B("2C 1A BE 6E").begin(), 4, request.begin() + 4);
  EXPECT_EQ(Hex(raw.Ask(request)), "4B A3 05 00 00 00 00 00");
  // The recorded block is the full 128 bytes with the marker included, and the check that failed
  // is counted as well.
  EXPECT_EQ(Hex(raw.stick.State().downloadCheckBlock), Hex(Bytes(request.begin() + 4, request.end())));
  EXPECT_EQ(raw.stick.State().downloadChecks, 2u);
}

// Builds the fixed 133-byte NV record: code at 0, item number low byte first at 1 and 2, 128 data
// bytes from 3, status at 131 and 132. Item 141 is thus sent as 8D 00. The fill value covers the
// data only, because the other fields are overwritten.
Bytes NvRequest(std::uint8_t code, std::uint16_t item, std::uint8_t fill) {
  Bytes p(133, fill);
  p[0] = code;
  p[1] = static_cast<std::uint8_t>(item);
  p[2] = static_cast<std::uint8_t>(item >> 8);
  p[131] = p[132] = 0;
  return p;
}

// The status is the last two bytes of the record, low byte first. The answer must hold all 133
// bytes, which a short error answer does not.
std::uint16_t Status(const Bytes& answer) { return LoadLe16(answer.data() + 131); }

// The steps share one stick, and the first read of item 22 has to come before the write, while the
// item still holds its derived data.
TEST(NvModel, ReadsWritesAndRefusals) {
  StickConfig config;
  config.inactiveItems = {90};
  config.writeProtectedItems = {141};
  RawStick raw(config);

  Bytes a = raw.Ask(NvRequest(0x26, 22, 0));
  ASSERT_EQ(a.size(), 133u);
  EXPECT_EQ(Status(a), 0);
  // An item nobody has written reads as data computed from its number and the seed, so the
  // expected bytes come from the same function instead of a table.
  const StickNvData before = NvStore::Derived(22, config.nvSeed);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), a.begin() + 3));

  EXPECT_EQ(Status(raw.Ask(NvRequest(0x26, 90, 0))), 5);   // not active
  EXPECT_EQ(Status(raw.Ask(NvRequest(0x27, 90, 1))), 5);
  EXPECT_EQ(Status(raw.Ask(NvRequest(0x26, 141, 0))), 0);  // read-only items read
  // A protected item refuses the write with status 7, while an inactive one gives 5 for reads and
  // writes alike.
  EXPECT_EQ(Status(raw.Ask(NvRequest(0x27, 141, 1))), 7);

  EXPECT_EQ(Status(raw.Ask(NvRequest(0x27, 22, 0xA5))), 0);
  // The read request carries zeros, so A5 in the answer must come from the store and not from an
  // echo of the request.
  a = raw.Ask(NvRequest(0x26, 22, 0));
  EXPECT_TRUE(std::all_of(a.begin() + 3, a.begin() + 131, [](std::uint8_t b) { return b == 0xA5; }));
}

// The steps build on each other: the wrong digest is tried first to show that it leaves the stick
// locked, and only then the right one.
TEST(ChallengeModel, RightDigestUnlocksQueryAndDownloaderWrongOneDoesNot) {
  StickConfig config;
  // The challenge holds flag and escape bytes on purpose, so it arrives intact only if the framing
  // escapes them.
  config.challenge = {0x7E, 0x7D, 0x00, 0x11, 0x7E, 0x22, 0x7D, 0x33};
  RawStick raw(config);
  ASSERT_EQ(Hex(raw.Ask(B("4B A3 06 00"))), "4B A3 06 00 7E 7D 00 11 7E 22 7D 33");

  Md5Digest digest{};
  ASSERT_TRUE(ComputeMd5(config.challenge.data(), 8, &digest));
  Bytes answer = B("4B A3 07 00");
  answer.insert(answer.end(), digest.begin(), digest.end());
  Bytes wrong = answer;
  // The digest starts at offset 4, so this flips one bit in its seventh byte and leaves the
  // command and the length right.
  wrong[10] ^= 1;
  EXPECT_EQ(Hex(raw.Ask(wrong)), "4B A3 07 00 01");
  // The fifth byte is the lock state: 01 while locked, 00 once the right answer is in.
  EXPECT_EQ(Hex(raw.Ask(B("4B 04 0E 00"))), "4B 04 0E 00 01 00");
  // A wrong answer does not use up the challenge: the right digest is taken without asking for a
  // new one.
  EXPECT_EQ(Hex(raw.Ask(answer)), "4B A3 07 00 00");
  EXPECT_EQ(Hex(raw.Ask(B("4B 04 0E 00"))), "4B 04 0E 00 00 00");
  EXPECT_EQ(Hex(raw.Ask(B("3A"))), "3A");

  // The switch re-enumerates: the ports vanish, then come back as the DMSS
  // downloader with only the diagnostic port; the challenge is forgotten.
  raw.Pass(config.vanishAfterMs + 1);
  EXPECT_FALSE(raw.stick.Presence().present);
  // Together with the step before, this goes 1 ms past the sum of both delays, so the stick must
  // be back.
  raw.Pass(config.reappearAfterMs);
  const StickPresence p = raw.stick.Presence();
  EXPECT_TRUE(p.present);
  EXPECT_EQ(p.mode, StickMode::Dmss);
  EXPECT_EQ(p.ports.modem, 0);
  EXPECT_FALSE(raw.stick.State().challengeAnswered);
}

// The stick must keep partial requests between writes, both framed ones and text that ends in a
// carriage return.
TEST(SplitTolerance, AnyWriteSplitGivesTheSameAnswers) {
  // ESN, an NV read, the text probe and a version query in one stream.
  Bytes stream = Frame(B("01"), false);
  const Bytes nv = Frame(NvRequest(0x26, 22, 0), false);
  stream.insert(stream.end(), nv.begin(), nv.end());
  const Bytes probe = Text("AT$LXDMG\r");
  stream.insert(stream.end(), probe.begin(), probe.end());
  const Bytes versions = Frame(B("39"), false);
  stream.insert(stream.end(), versions.begin(), versions.end());

  RawStick whole;
  const Bytes expected = whole.Send(StickPort::Diag, stream);
  // The reference comes from the model itself, so without this check two silent sticks would count
  // as equal.
  ASSERT_FALSE(expected.empty());
  // A chunk of 1 splits at every byte. With 3, the first piece is 01 F1 E1 and the flag that ends
  // the ESN request opens the second piece.
  for (std::size_t chunk = 1; chunk <= 7; ++chunk) {
    // A new stick for each chunk size keeps an unfinished request from one round out of the next.
    RawStick split;
    Bytes got;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      // The end is capped at the stream's size, so the last piece may be shorter than a chunk.
      const Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(i),
                        stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), i + chunk)));
      const Bytes out = split.Send(StickPort::Diag, piece);
      got.insert(got.end(), out.begin(), out.end());
    }
    EXPECT_EQ(Hex(got), Hex(expected)) << "chunk " << chunk;
  }
}

// The probe matches in either case, while the echo returns the letters as they were sent.
TEST(TextProbe, EchoesAndAnswersOk) {
  RawStick raw;
  EXPECT_EQ(raw.Send(StickPort::Diag, Text("AT$LXDMG\r")), Text("AT$LXDMG\r\r\nOK\r\n"));
  EXPECT_EQ(raw.Send(StickPort::Diag, Text("at$lxdmg\r")), Text("at$lxdmg\r\r\nOK\r\n"));
  EXPECT_EQ(raw.stick.Count(StickCommand::DiagTextProbe), 2u);
}

// The line is given without its carriage return, while the reply is the full byte sequence,
// starting with the echo and that carriage return.
struct AtCase {
  const char* line;
  const char* reply;
};

TEST(AtModel, RepliesEchoThenInformationThenResult) {
  RawStick raw;
  // The order matters, as one stick answers all of them: the first query gives 6, AT+WDIAG=0
  // changes the setting, and the second query gives 0.
  const AtCase cases[] = {
      {"AT+GMR", "AT+GMR\r\r\nBD_VLMK481A3V0.9.0B01\r\n\r\nOK\r\n"},
      {"AT+WDIAG?", "AT+WDIAG?\r\r\n+WDIAG: 6\r\n\r\nOK\r\n"},
      {"AT+WDIAG=0", "AT+WDIAG=0\r\r\nOK\r\n"},
      {"AT+WDIAG?", "AT+WDIAG?\r\r\n+WDIAG: 0\r\n\r\nOK\r\n"},
      {"AT+WDIAG=x", "AT+WDIAG=x\r\r\nERROR\r\n"},
      {"AT+WCDRUN=F", "AT+WCDRUN=F\r\r\nOK\r\n"},
      {"AT+WCDRUN=9", "AT+WCDRUN=9\r\r\nOK\r\n"},
      {"AT+CGMI", "AT+CGMI\r\r\nERROR\r\n"},
  };
  for (const AtCase& c : cases) EXPECT_EQ(raw.At(c.line), c.reply) << c.line;
  // Run settings are kept as text in the order they came, not only the last one.
  EXPECT_EQ(raw.stick.State().runSettings, (std::vector<std::string>{"F", "9"}));
  EXPECT_EQ(raw.stick.Count(StickCommand::AtWdiagQuery), 2u);
}

// The OK comes out before the ports vanish, so the sender still gets its reply. The modem port
// returns too, unlike after a switch into the downloader.
TEST(AtModel, ResetReEnumeratesIntoNormalFirmware) {
  RawStick raw;
  EXPECT_EQ(raw.At("AT+WRST"), "AT+WRST\r\r\nOK\r\n");
  raw.Pass(raw.stick.State().config.vanishAfterMs + 10);
  EXPECT_FALSE(raw.stick.Presence().present);
  raw.Pass(raw.stick.State().config.reappearAfterMs);
  EXPECT_TRUE(raw.stick.Presence().present);
  EXPECT_EQ(raw.stick.Presence().mode, StickMode::Normal);
  EXPECT_EQ(raw.stick.Presence().ports.modem, 8);
}

// A stick in its downloader.
RawStick InDownloader(StickConfig config = {}) {
  // With the challenge required, 3A would be answered with 47 3A. The config is a copy, so the
  // caller's own stays as it was.
  config.requireChallengeForDownloader = false;
  RawStick raw(config);
  raw.Ask(B("3A"));
  // One step covers both delays and 10 ms more, so the ports have gone and come back when this
  // returns.
  raw.Pass(config.vanishAfterMs + config.reappearAfterMs + 10);
  // The fatal ASSERT macros need a function that returns void, so this one can only use EXPECT.
  EXPECT_EQ(raw.stick.Mode(), StickMode::Dmss);
  return raw;
}

// Payloads in hex as in the diagnostic table, but for the downloader's own commands, where 02
// accepts and 03 00 with a reason refuses.
struct DmssCase {
  const char* name;
  const char* request;
  const char* answer;
};

class DmssAnswers : public ::testing::TestWithParam<DmssCase> {};

TEST_P(DmssAnswers, AnswerPayload) {
  StickConfig config;
  // A small RAM puts its end within reach: it spans 0x00800000 to 0x00800FFF, so two bytes written
  // at 0x00800FFF run one byte past it.
  config.ramSize = 0x1000;
  RawStick raw = InDownloader(config);
  EXPECT_EQ(Hex(raw.Ask(B(GetParam().request))), Hex(B(GetParam().answer)));
}

// A write is 0F, a four-byte address, a two-byte length, both high byte first, and the data. In
// WriteTooLong the length 03 FA is 1018 with no data behind it, and reason 5 instead of 3 shows
// that the size limit is checked before the length is compared with the data.
INSTANTIATE_TEST_SUITE_P(
    Downloader, DmssAnswers,
    ::testing::Values(DmssCase{"Nop", "06", "02"},
                      DmssCase{"Write", "0F 00 80 00 00 00 02 AA BB", "02"},
                      DmssCase{"WriteTooShort", "0F 00 80 00 00 00", "03 00 04"},
                      DmssCase{"WriteLengthDisagrees", "0F 00 80 00 00 00 03 AA BB", "03 00 03"},
                      DmssCase{"WriteBelowRam", "0F 00 7F FF FF 00 01 AA", "03 00 02"},
                      DmssCase{"WriteBeyondRam", "0F 00 80 0F FF 00 02 AA BB", "03 00 02"},
                      DmssCase{"WriteTooLong", "0F 00 80 00 00 03 FA", "03 00 05"},
                      DmssCase{"GoWithEmptyRam", "05 00 80 00 00", "03 00 07"},
                      DmssCase{"GoElsewhere", "05 00 81 00 00", "03 00 02"},
                      DmssCase{"Unknown", "11", "03 00 06"},
                      DmssCase{"Reset", "0A", "02"}),
    [](const ::testing::TestParamInfo<DmssCase>& p) { return std::string(p.param.name); });

TEST(DmssModel, ParametersRecordIs212Bytes) {
  RawStick raw = InDownloader();
  const Bytes answer = raw.Ask(B("07"));
  ASSERT_EQ(answer.size(), 212u);
  EXPECT_EQ(answer[0], 0x08);
}

TEST(DmssModel, RequestWithoutLeadingFlagIsAcceptedAndBadFcsIsNakedWithReason1) {
  RawStick raw = InDownloader();
  // The answer carries a leading flag even though the request had none, which differs from the
  // diagnostic mode.
  EXPECT_EQ(Hex(raw.Send(StickPort::Diag, Frame(B("06"), false))), Hex(Frame(B("02"), true)));
  Bytes bad = Frame(B("06"), true);
  // Index 2 is the first check byte, behind the flag and the command 06, so the command itself
  // stays intact.
  bad[2] ^= 0x01;
  EXPECT_EQ(Hex(raw.Send(StickPort::Diag, bad)), Hex(Frame(B("03 00 01"), true)));
}

// Go checks the RAM contents as a whole. Writes are accepted in any order and may overwrite each
// other, and a refused go leaves the stick in its downloader with the RAM kept.
TEST(DmssModel, GoNeedsOneContiguousImageFromTheBaseEqualToTheExpectedProgrammer) {
  StickConfig config;
  config.expectedProgrammer = B("10 20 30 40");
  RawStick raw = InDownloader(config);
  EXPECT_EQ(Hex(raw.Ask(B("0F 00 80 00 00 00 02 10 20"))), "02");
  EXPECT_EQ(Hex(raw.Ask(B("0F 00 80 00 03 00 01 40"))), "02");  // a gap at 0x00800002
  // The RAM holds bytes 0, 1 and 3 only, and a gap gets the same reason 7 as an empty RAM.
  EXPECT_EQ(Hex(raw.Ask(B("05 00 80 00 00"))), "03 00 07");
  EXPECT_EQ(Hex(raw.Ask(B("0F 00 80 00 02 00 01 31"))), "02");  // closes the gap, wrong byte
  EXPECT_EQ(Hex(raw.Ask(B("05 00 80 00 00"))), "03 00 07");
  // Writing the address again replaces 31 with 30, so the image now reads 10 20 30 40.
  EXPECT_EQ(Hex(raw.Ask(B("0F 00 80 00 02 00 01 30"))), "02");
  EXPECT_EQ(raw.stick.Mode(), StickMode::Dmss);
  EXPECT_EQ(Hex(raw.Ask(B("05 00 80 00 00"))), "02");
  EXPECT_EQ(raw.stick.Mode(), StickMode::Programmer);
  EXPECT_EQ(Hex(raw.stick.State().programmer), "10 20 30 40");
}

// The hello has 36 bytes: the command, 32 characters of magic from offset 1, and three trailing
// bytes at 33 to 35. Tests that alter a hello rely on these offsets.
Bytes Hello() {
  Bytes p = {0x01};
  const std::string magic = "LX70 fast download protocol host";
  p.insert(p.end(), magic.begin(), magic.end());
  p.insert(p.end(), {0x02, 0x02, 0x03});
  return p;
}

TEST(ProgrammerModel, StrictOrderAndConsecutiveWrites) {
  RawStick raw = InDownloader();
  // This config names no expected programmer, so a single byte at the base is enough for go.
  raw.Ask(B("0F 00 80 00 00 00 01 00"));
  ASSERT_EQ(Hex(raw.Ask(B("05 00 80 00 00"))), "02");
  // An error answer is 0D, a four-byte code with its low byte first, and a text. The two parts are
  // joined with a space because Hex separates bytes that way.
  const std::string outOfSequence = Hex(B("0D 0F 00 00 00")) + " " + Hex(Text("Command out of sequence"));
  // This is one conversation, so moving a step changes the answers after it. Write addresses have
  // their low byte first and must continue the image: after three bytes at 0 the next write goes
  // to 3, then two bytes more make 5 the next address, and 7 is refused. An empty expected string
  // marks the hello.
  const std::vector<std::pair<Bytes, std::string>> steps = {
      {B("09 11"), outOfSequence},                       // nop before hello
      {B("17 01"), outOfSequence},                       // security before hello
      {Hello(), ""},                                     // hello answer, checked below
      {B("1B 05 AA"), outOfSequence},                    // open before security
      {B("07 00 00 00 00 61"), outOfSequence},           // write before open
      {B("07 FF FF FF FF 61 00 00"), "08 FF FF FF FF"},  // the probe: acknowledged, ignored
      {B("17 01"), "18"},
      {B("1B 02"), outOfSequence},                       // open before the partition table
      {B("19 01 AA BB CC"), "1A 00"},
      {B("1B 05"), Hex(B("0D 04 00 00 00")) + " " + Hex(Text("Unexpected end of packet"))},  // type 5 needs a header
      {B("1B 02 AA"), Hex(B("0D 03 00 00 00")) + " " + Hex(Text("Invalid length"))},          // type 2 takes none
      {B("1B 05 A0 A1 A2"), "1C 00"},
      {B("17 01"), outOfSequence},                       // security while an image is open
      {B("07 00 04 00 00 01 02"), Hex(B("0D 02 00 00 00")) + " " + Hex(Text("Invalid destination address"))},
      {B("07 00 00 00 00 01 02 03"), "08 00 00 00 00"},
      {B("07 00 00 00 00 01 02 04"), "08 00 00 00 00"},  // the same block again replaces itself
      {B("07 03 00 00 00 05 06"), "08 03 00 00 00"},
      {B("07 07 00 00 00 07"), Hex(B("0D 02 00 00 00")) + " " + Hex(Text("Invalid destination address"))},
      {B("15"), "16"},
      {B("15"), outOfSequence},                          // close with nothing open
      {B("07 05 00 00 00 07"), outOfSequence},           // write after close
      {B("09 11"), "0A 11"},
      {B("0B"), "0C"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Bytes answer = raw.Ask(steps[i].first);
    if (steps[i].second.empty()) {
      ASSERT_FALSE(answer.empty()) << "step " << i;
      EXPECT_EQ(answer[0], 0x02) << "step " << i;
    } else {
      EXPECT_EQ(Hex(answer), steps[i].second) << "step " << i << ": " << Hex(steps[i].first);
    }
  }
  // Type 5 is the image opened above, and at() throws if it was never recorded. The data 01 02 04
  // 05 06 shows that the repeated first block replaced 03 with 04 and that refused writes left
  // nothing behind.
  const StickFlashImage& image = raw.stick.State().images.at(5);
  EXPECT_EQ(Hex(image.header), "A0 A1 A2");
  EXPECT_EQ(Hex(image.data), "01 02 04 05 06");
  EXPECT_TRUE(image.closed);
  EXPECT_EQ(Hex(raw.stick.State().partitionTable), "AA BB CC");
}

TEST(ProgrammerModel, HelloRefusesWrongMagicAndIncompatibleVersions) {
  RawStick raw = InDownloader();
  raw.Ask(B("0F 00 80 00 00 00 01 00"));
  raw.Ask(B("05 00 80 00 00"));
  Bytes wrongMagic = Hello();
  // Offset 5 is the space after LX70 in the magic, so the length and the trailing bytes stay
  // right.
  wrongMagic[5] = 'X';
  EXPECT_EQ(raw.Ask(wrongMagic)[0], 0x0D);
  Bytes oldHost = Hello();
  // Offsets 33 and 34 are the first two bytes behind the magic, lowered from 2 to 1.
  oldHost[33] = 0x01;
  oldHost[34] = 0x01;
  EXPECT_EQ(Hex(raw.Ask(oldHost)), Hex(B("0D 11 00 00 00")) + " " + Hex(Text("Incompatible feature bits")));
  // Refused hellos do not block the session: a correct one is still accepted afterwards.
  EXPECT_EQ(raw.Ask(Hello())[0], 0x02);
}

}  // namespace
}  // namespace lx70
