// What each command makes of the stick's answers: result, outputs and the
// LastError chain. Every case starts with an older reason in LastError, so
// the table also shows that a command never clears it and that a command
// without a text of its own leaves the text of the layer below.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace lx70::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kEarlier = "earlier reason";
// The reason expected when an attempt gets no answer. Commands put their own text in front of it,
// or pass it on bare as SetFlagAA and StreamHello do.
constexpr const char* kSilent = "Port Cannot Receive Desired Data from the Phone";

bool AllZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

std::string HexOf(const std::uint8_t* p, std::size_t n) { return HexString(p, n); }

// ---- operations, each summarised as "result outputs" ----

std::string Esn(ProtocolEngine& e) {
  // Starts at 0, so the FFFFFFFF expected after a failure must come from ReadEsn itself. The
  // answer 01 78 56 34 12 holds the number low byte first and prints as 12345678.
  std::uint32_t esn = 0;
  // The call gets a statement of its own because C++ leaves the order of evaluating arguments
  // open: inside Format, esn could be read before ReadEsn has set it. The other helpers with
  // outputs do the same.
  const int r = e.ReadEsn(&esn);
  return Format("%d esn=%08X", r, esn);
}

std::string BuildText(ProtocolEngine& e) {
  std::uint8_t out[kBuildTextSize];
  // With 55 in every byte beforehand, " zeroed" can appear only if the command cleared the whole
  // field. A silent stick gives "0 text= zeroed", as FieldText finds no characters in a field of
  // zeros.
  std::fill_n(out, kBuildTextSize, 0x55);
  const int r = e.GetBuildText(out);
  return Format("%d text=%s%s", r, FieldText(out, kBuildTextSize).c_str(),
                AllZero(out, kBuildTextSize) ? " zeroed" : "");
}

std::string NvRead(ProtocolEngine& e) {
  std::uint8_t data[kNvItemSize];
  std::fill_n(data, kNvItemSize, 0x55);
  // 0x1111 would print as 4369; silence must instead give 65535, and a refusal the status out of
  // the answer, such as 5.
  std::uint16_t status = 0x1111;
  const int r = e.ReadNvItem(22, data, &status);
  // Four data bytes are enough to recognise DE AD BE EF, while AllZero looks at the whole item, so
  // a refusal that cleared only the start would lose " zeroed" and fail the row.
  return Format("%d status=%u data=%s%s", r, status, HexOf(data, 4).c_str(),
                AllZero(data, kNvItemSize) ? " zeroed" : "");
}

std::string NvWrite(ProtocolEngine& e) {
  std::uint8_t data[kNvItemSize] = {0xDE, 0xAD};
  std::uint16_t status = 0x1111;
  const int r = e.WriteNvItem(22, data, &status);
  return Format("%d status=%u", r, status);
}

std::string Challenge(ProtocolEngine& e) {
  std::uint8_t out[kChallengeSize];
  // The fill tells two failures apart: after silence the 55s must still be there, after an answer
  // with a wrong header or too few bytes the output must be all zeros.
  std::fill_n(out, kChallengeSize, 0x55);
  const int r = e.GetChallenge(out);
  return Format("%d challenge=%s", r, HexOf(out, kChallengeSize).c_str());
}

std::string DownloadCheck(ProtocolEngine& e) {
  std::uint8_t block[kDownloadCheckBlockSize] = {};
  return Format("%d", e.DownloadCheck(block, 0xA3));
}

std::string ChallengeReply(ProtocolEngine& e) {
  std::uint8_t answer[kChallengeAnswerSize] = {};
  return Format("%d", e.SendChallengeAnswer(answer));
}

std::string FlashParameters(ProtocolEngine& e) {
  std::uint8_t record[kFlashParametersSize];
  std::fill_n(record, kFlashParametersSize, 0x55);
  const int r = e.DmssGetParameters(record);
  // ParametersAnswer numbers its bytes, so the first three and the last show whether the record
  // was copied from the right offset and up to its end: D3 is the low byte of kFlashParametersSize
  // - 1.
  return Format("%d record=%s..%02X%s", r, HexOf(record, 3).c_str(), record[kFlashParametersSize - 1],
                AllZero(record, kFlashParametersSize) ? " zeroed" : "");
}

// Turns a command without parameters or outputs into a table entry. The member pointer is captured
// by value, so the function stays usable after Plain has returned.
std::function<std::string(ProtocolEngine&)> Plain(int (ProtocolEngine::*op)()) {
  return [op](ProtocolEngine& e) { return Format("%d", (e.*op)()); };
}

// ---- answers ----

Bytes NvAnswer(std::uint8_t code, std::uint16_t status) {
  // Built by assignment, not resize of a braced list: GCC 12 at -O3 warns
  // falsely about array bounds on the latter.
  Bytes p(3 + kNvItemSize, 0x11);
  // The item number goes low byte first, 22 then 00, as NvRead and NvWrite ask for item 22. The
  // next four bytes overwrite the start of the data; the rest keeps the 0x11 fill and cannot pass
  // for zeroed.
  const std::uint8_t head[] = {code, 22, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
  std::copy(std::begin(head), std::end(head), p.begin());
  p.push_back(static_cast<std::uint8_t>(status));
  p.push_back(static_cast<std::uint8_t>(status >> 8));
  return Frame(p, false);
}

Bytes BuildTextAnswer() {
  Bytes p = B("7C 01 02 03 04 05 06 07 08 09 0A 0B");
  const Bytes text = Text("Build 42");
  p.insert(p.end(), text.begin(), text.end());
  // The text field starts at offset 12, after 7C and eleven other bytes. The zeros bring the
  // payload to full length and end the text, which is why "Build 42" reads back without padding.
  p.resize(12 + kBuildTextSize, 0);
  return Frame(p, false);
}

Bytes ParametersAnswer() {
  Bytes p(kFlashParametersSize);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i);
  // Without this the code byte would be its index, 0. The expected record starts with 08, so the
  // code is part of what DmssGetParameters hands out.
  p[0] = 0x08;
  return Frame(p, true);
}

Bytes WithBadFcs(Bytes frame) {
  // The last byte is the 7E, so the one before it belongs to the FCS. The frame is a copy, so a
  // shared constant such as kCheckOk keeps its good bytes.
  frame[frame.size() - 2] ^= 0x01;
  return frame;
}

const Bytes kNone;  // this attempt meets silence
// The command as echoed with its carriage return, then OK between line ends. SwitchPortToDiag
// returns 1 for it in capitals or small letters.
const Bytes kEcho = Text("AT$LXDMG\r\r\nOK\r\n");

struct AnswerCase {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
  // must be unique within its suite.
  const char* name;
  std::function<std::string(ProtocolEngine&)> run;
  std::vector<Bytes> answers;  // one per attempt; attempts beyond meet silence
  std::string result;
  std::string lastError;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of AnswerCase;
// without it a failure would print the struct as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// gtest builds a new fixture for each row, so clock, script and LastError start fresh and rows
// cannot influence one another.
class Answers : public EngineTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, ResultOutputsAndLastError) {
  const AnswerCase& c = GetParam();
  // The script is filled before the command runs, in the order of the attempts. An empty entry
  // still adds an expectation, which keeps later answers in their place: in {kNone, kCheckOk,
  // kCheckOk} only the first attempt is silent. ExpectAny does not compare the request, so these
  // rows say nothing about the bytes sent.
  for (const Bytes& a : c.answers) {
    peer.ExpectAny();
    if (!a.empty()) peer.Answer(a);
  }
  engine.SetLastError(kEarlier);
  EXPECT_EQ(c.run(engine), c.result);
  EXPECT_EQ(engine.LastError(), c.lastError);
}

// Nests for a longer chain: CommunicationNone expects the communication text, then the ESN text,
// then kSilent. The NV rows write their texts out, because the wording differs, such as "NV Item"
// after a refused read and "NVItem" after a silent one.
std::string Since(const char* text, const std::string& reason) { return std::string(text) + ", Since " + reason; }

const char* kEsnText = "Cannot Get the ESN Number of the Phone";
const char* kCheckText = "Cannot pass the download check";
const char* kValueText = "Cannot get value from the mobile";
const char* kNopText = "Cannot Do No Operation";

// CheckCommunication asks for the ESN, probes, then asks for the ESN once more, so {kNone, kEcho}
// is a silent read followed by a good probe. It returns 1 there and the read's reason stays in
// LastError. NvReadSecondAttemptGood likewise keeps the CRC reason of its first frame after the
// second succeeds. A 7E behind a 7D is escaped, so EsnEscapedEndFlag has no end flag. NV status 10
// has a text ending in a blank and status 11 has none, so that message stops after "since ".
INSTANTIATE_TEST_SUITE_P(
    Diag, Answers,
    ::testing::Values(
        AnswerCase{"EsnGood", Esn, {DiagFrame("01 78 56 34 12")}, "1 esn=12345678", kEarlier},
        AnswerCase{"EsnSilent", Esn, {}, "0 esn=FFFFFFFF", Since(kEsnText, kSilent)},
        AnswerCase{"EsnBadCommand", Esn, {DiagFrame("13 01")}, "0 esn=FFFFFFFF", Since(kEsnText, "Bad command")},
        AnswerCase{"EsnInvalidParameters", Esn, {DiagFrame("14")}, "0 esn=FFFFFFFF",
                   Since(kEsnText, "The Request packet has invalid or inconsistent parameters")},
        AnswerCase{"EsnNeedsSpc", Esn, {DiagFrame("42")}, "0 esn=FFFFFFFF",
                   Since(kEsnText, "the correct SPC has not yet been entered to unlock service programming")},
        AnswerCase{"EsnUnknownError", Esn, {DiagFrame("99")}, "0 esn=FFFFFFFF", Since(kEsnText, "unknow reason")},
        AnswerCase{"EsnWrongFcs", Esn, {WithBadFcs(DiagFrame("01 78 56 34 12"))}, "0 esn=FFFFFFFF",
                   Since(kEsnText, "the Received Data is Wrong with Wrong CRC Checksum")},
        AnswerCase{"EsnNoEndFlag", Esn, {B("01 78 56 34 12 AB CD")}, "0 esn=FFFFFFFF",
                   Since(kEsnText, "the Received Data is Wrong without End Flag(0x7e)")},
        AnswerCase{"EsnEscapedEndFlag", Esn, {B("01 78 56 34 12 7D 7E")}, "0 esn=FFFFFFFF",
                   Since(kEsnText, "the Received Data is Wrong without End Flag(0x7e)")},
        AnswerCase{"BuildTextGood", BuildText, {BuildTextAnswer()}, "1 text=Build 42", kEarlier},
        AnswerCase{"BuildTextSilent", BuildText, {}, "0 text= zeroed",
                   Since("Cannot get software version from the mobile", kSilent)},
        AnswerCase{"NvReadGood", NvRead, {NvAnswer(0x26, 0)}, "1 status=0 data=DE AD BE EF", kEarlier},
        AnswerCase{"NvReadRefused", NvRead, {NvAnswer(0x26, 5)}, "0 status=5 data=00 00 00 00 zeroed",
                   "cannot read #22 NV Item, since Variable was not active"},
        AnswerCase{"NvReadStatusTextEndsInBlank", NvRead, {NvAnswer(0x26, 10)}, "0 status=10 data=00 00 00 00 zeroed",
                   "cannot read #22 NV Item, since address is not a valid allocation "},
        AnswerCase{"NvReadUnknownStatus", NvRead, {NvAnswer(0x26, 11)}, "0 status=11 data=00 00 00 00 zeroed",
                   "cannot read #22 NV Item, since "},
        AnswerCase{"NvReadSilent", NvRead, {}, "0 status=65535 data=00 00 00 00 zeroed",
                   std::string("cannot read #22 NVItem, since ") + kSilent},
        AnswerCase{"NvReadSecondAttemptGood", NvRead, {WithBadFcs(NvAnswer(0x26, 0)), NvAnswer(0x26, 0)},
                   "1 status=0 data=DE AD BE EF", "the Received Data is Wrong with Wrong CRC Checksum"},
        AnswerCase{"NvWriteGood", NvWrite, {NvAnswer(0x27, 0)}, "1 status=0", kEarlier},
        AnswerCase{"NvWriteRefused", NvWrite, {NvAnswer(0x27, 8)}, "0 status=8",
                   "Cannot Write #22 NVItem, Since Item not valid for Target"},
        AnswerCase{"NvWriteSilent", NvWrite, {}, "0 status=65535",
                   std::string("Cannot write #22 NVItem, Since ") + kSilent},
        AnswerCase{"OfflineGood", Plain(&ProtocolEngine::GoOffline), {DiagFrame("29 01 00")}, "1", kEarlier},
        AnswerCase{"OfflineSilent", Plain(&ProtocolEngine::GoOffline), {}, "0",
                   Since("Cannot Put the Phone Offline", kSilent)},
        AnswerCase{"ResetSilent", Plain(&ProtocolEngine::ResetPhone), {}, "0", Since("Cannot Reset the Phone", kSilent)},
        AnswerCase{"Mode4Silent", Plain(&ProtocolEngine::EnterMode4), {}, "0",
                   Since("Cannot Put the Phone Offline", kSilent)},
        AnswerCase{"DownloaderRefused", Plain(&ProtocolEngine::SwitchToDownloader), {DiagFrame("18")}, "0",
                   Since("Cannot Switch to Downloader", "the DMSS isn't in a particular mode")},
        AnswerCase{"SpcHasNoTextOfItsOwn", Plain(&ProtocolEngine::SendSpc), {DiagFrame("47")}, "0",
                   "the correct Security Password has not yet been entered to unlock the phone"},
        AnswerCase{"Command5CGood", Plain(&ProtocolEngine::SendCommand5C), {DiagFrame("5C 01 00")}, "1", kEarlier},
        AnswerCase{"Command5CInvalidLength", Plain(&ProtocolEngine::SendCommand5C), {DiagFrame("15")}, "0",
                   "The Request packet has an invalid length"},
        AnswerCase{"StatusQueryReady", Plain(&ProtocolEngine::QueryStatus040E), {DiagFrame("4B 04 0E 00 00")}, "1",
                   kEarlier},
        AnswerCase{"StatusQueryNotYet", Plain(&ProtocolEngine::QueryStatus040E), {DiagFrame("4B 04 0E 00 05")}, "0",
                   kEarlier},
        AnswerCase{"ProbeEcho", Plain(&ProtocolEngine::SwitchPortToDiag), {kEcho}, "1", kEarlier},
        AnswerCase{"ProbeEchoAnyCase", Plain(&ProtocolEngine::SwitchPortToDiag), {Text("at$lxdmg\r\r\nok\r\n")}, "1",
                   kEarlier},
        AnswerCase{"ProbeError", Plain(&ProtocolEngine::SwitchPortToDiag), {Text("AT$LXDMG\r\r\nERROR\r\n")}, "0",
                   kEarlier},
        AnswerCase{"ProbeSilent", Plain(&ProtocolEngine::SwitchPortToDiag), {}, "0", kEarlier},
        AnswerCase{"CommunicationByEsn", Plain(&ProtocolEngine::CheckCommunication), {DiagFrame("01 01 00 00 00")}, "1",
                   kEarlier},
        AnswerCase{"CommunicationByProbe", Plain(&ProtocolEngine::CheckCommunication), {kNone, kEcho}, "1",
                   Since(kEsnText, kSilent)},
        AnswerCase{"CommunicationBySecondEsn", Plain(&ProtocolEngine::CheckCommunication),
                   {kNone, kNone, DiagFrame("01 01 00 00 00")}, "1", Since(kEsnText, kSilent)},
        AnswerCase{"CommunicationNone", Plain(&ProtocolEngine::CheckCommunication), {}, "0",
                   Since("Cannot communicate with the mobile", Since(kEsnText, kSilent))}),
    [](const ::testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

// Raw packets make every attempt; the answers are tested after unframing.
const Bytes kCheckOk = DiagFrame("4B A3 05 00 00 00 00 00");
// The status is the four bytes after 4B A3 05 00, low byte first. In CheckStatusIs32Bits 00 00 01
// 00 is 65536, which must fail although its low half is zero. 1, 2 and 3 have texts; 7 gives 0 and
// leaves LastError alone, as does an answer that is short, damaged or from another subsystem. The
// Flag, Autorun and Challenge rows script at most one answer where the download check has three. A
// challenge counts only after the header 4B A3 06 00 and with all eight bytes.
INSTANTIATE_TEST_SUITE_P(
    Raw, Answers,
    ::testing::Values(
        AnswerCase{"CheckPassed", DownloadCheck, {kCheckOk, kCheckOk, kCheckOk}, "1", kEarlier},
        AnswerCase{"CheckPublicKey", DownloadCheck, {kCheckOk, kCheckOk, DiagFrame("4B A3 05 00 01 00 00 00")}, "0",
                   Since(kCheckText, "public key error")},
        AnswerCase{"CheckMainVersion", DownloadCheck, {kCheckOk, kCheckOk, DiagFrame("4B A3 05 00 02 00 00 00")}, "0",
                   Since(kCheckText, "main ver error")},
        AnswerCase{"CheckCompareVersion", DownloadCheck, {kCheckOk, kCheckOk, DiagFrame("4B A3 05 00 03 00 00 00")},
                   "0", Since(kCheckText, "compare ver error")},
        AnswerCase{"CheckOtherStatus", DownloadCheck, {kCheckOk, kCheckOk, DiagFrame("4B A3 05 00 07 00 00 00")}, "0",
                   kEarlier},
        AnswerCase{"CheckStatusIs32Bits", DownloadCheck, {kCheckOk, kCheckOk, DiagFrame("4B A3 05 00 00 00 01 00")},
                   "0", kEarlier},
        AnswerCase{"CheckWrongSubsystem", DownloadCheck, {kCheckOk, kCheckOk, DiagFrame("4B A4 05 00 00 00 00 00")},
                   "0", kEarlier},
        AnswerCase{"CheckShortAnswer", DownloadCheck, {kCheckOk, kCheckOk, DiagFrame("4B A3 05 00 00")}, "0", kEarlier},
        AnswerCase{"CheckAnswerNotAFrame", DownloadCheck, {kCheckOk, kCheckOk, WithBadFcs(kCheckOk)}, "0", kEarlier},
        // Only the last answer is inspected, but a failed first attempt fails the command.
        AnswerCase{"CheckFirstAttemptSilent", DownloadCheck, {kNone, kCheckOk, kCheckOk}, "0",
                   Since(kCheckText, kSilent)},
        AnswerCase{"CheckLastAttemptSilent", DownloadCheck, {kCheckOk, kCheckOk, kNone}, "0",
                   Since(kCheckText, kSilent)},
        AnswerCase{"FlagGood", [](ProtocolEngine& e) { return Format("%d", e.SetFlagAA(1)); },
                   {DiagFrame("4B AA 00 00 00")}, "1", kEarlier},
        AnswerCase{"FlagRefused", [](ProtocolEngine& e) { return Format("%d", e.SetFlagAA(1)); },
                   {DiagFrame("4B AA 00 00 01")}, "0", kEarlier},
        AnswerCase{"FlagSilent", [](ProtocolEngine& e) { return Format("%d", e.SetFlagAA(1)); }, {}, "0", kSilent},
        AnswerCase{"AutorunGood", [](ProtocolEngine& e) { return Format("%d", e.SetAutorun(0)); },
                   {DiagFrame("4B A1 00 00 00")}, "1", kEarlier},
        AnswerCase{"AutorunOtherCommand", [](ProtocolEngine& e) { return Format("%d", e.SetAutorun(0)); },
                   {DiagFrame("4B AA 00 00 00")}, "0", kEarlier},
        AnswerCase{"AutorunSilent", [](ProtocolEngine& e) { return Format("%d", e.SetAutorun(0)); }, {}, "0",
                   Since("Cannot Set Autorun ", kSilent)},
        // 7E and 7D inside the challenge arrive stuffed and read back as sent.
        AnswerCase{"ChallengeWithFlagBytes", Challenge, {DiagFrame("4B A3 06 00 7E 7D 00 01 02 03 7E FF")},
                   "1 challenge=7E 7D 00 01 02 03 7E FF", kEarlier},
        AnswerCase{"ChallengeWrongHeader", Challenge, {DiagFrame("4B A3 06 01 11 22 33 44 55 66 77 88")},
                   "0 challenge=00 00 00 00 00 00 00 00", kEarlier},
        AnswerCase{"ChallengeShort", Challenge, {DiagFrame("4B A3 06 00 11 22")}, "0 challenge=00 00 00 00 00 00 00 00",
                   kEarlier},
        AnswerCase{"ChallengeSilentLeavesOutput", Challenge, {}, "0 challenge=55 55 55 55 55 55 55 55",
                   Since(kValueText, kSilent)},
        AnswerCase{"ChallengeAnswerAccepted", ChallengeReply, {DiagFrame("4B A3 07 00 00")}, "1", kEarlier},
        AnswerCase{"ChallengeAnswerRejected", ChallengeReply, {DiagFrame("4B A3 07 00 01")}, "0", kEarlier},
        AnswerCase{"ChallengeAnswerSilent", ChallengeReply, {}, "0", Since(kValueText, kSilent)}),
    [](const ::testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

// 02 is an acknowledgement and 03 a refusal whose last byte picks the reason: 03 00 06 gives
// "packet command code was unknown". 0D as a reason has no text, so the message ends after "Since
// ". An answer that is neither, as in NopOtherCode, sets no reason, and the command then quotes
// whatever LastError held before. ResetNak shows that the reason of the last attempt wins, 0C over
// 0B. DmssGo is less strict: 0D in place of 02 still gives 1.
INSTANTIATE_TEST_SUITE_P(
    Dmss, Answers,
    ::testing::Values(
        AnswerCase{"NopAck", Plain(&ProtocolEngine::DmssNop), {B("7E 02 6A D3 7E")}, "1", kEarlier},
        AnswerCase{"NopAckWithoutLeadingFlag", Plain(&ProtocolEngine::DmssNop), {B("02 6A D3 7E")}, "1", kEarlier},
        AnswerCase{"NopNak", Plain(&ProtocolEngine::DmssNop), {LoaderFrame("03 00 06")}, "0",
                   Since(kNopText, "packet command code was unknown")},
        AnswerCase{"NopNakUnknownReason", Plain(&ProtocolEngine::DmssNop), {LoaderFrame("03 00 0D")}, "0",
                   Since(kNopText, "")},
        AnswerCase{"NopOtherCode", Plain(&ProtocolEngine::DmssNop), {LoaderFrame("0D")}, "0", Since(kNopText, kEarlier)},
        AnswerCase{"ParametersGood", FlashParameters, {ParametersAnswer()}, "1 record=08 01 02..D3", kEarlier},
        AnswerCase{"ParametersSilent", FlashParameters, {}, "0 record=00 00 00..00 zeroed",
                   Since("Cannot Get flash Information", kSilent)},
        AnswerCase{"WriteNakEveryAttempt",
                   [](ProtocolEngine& e) {
                     const Bytes data = B("AA");
                     return Format("%d", e.DmssWrite(data.data(), 0x00800000, 1));
                   },
                   {LoaderFrame("03 00 02"), LoaderFrame("03 00 02"), LoaderFrame("03 00 02")}, "0",
                   Since("Write a Block of Data to Memory Failed", "destination address is invalid")},
        AnswerCase{"WriteNakThenAck",
                   [](ProtocolEngine& e) {
                     // A refusal is tried again: 03 00 01 leaves its reason in LastError, then 02
                     // makes the write return 1, and the reason remains.
                     const Bytes data = B("AA");
                     return Format("%d", e.DmssWrite(data.data(), 0x00800000, 1));
                   },
                   {LoaderFrame("03 00 01"), LoaderFrame("02")}, "1", "invalid frame check sequence"},
        AnswerCase{"GoAnyAcceptedAnswer", [](ProtocolEngine& e) { return Format("%d", e.DmssGo(0x80, 0)); },
                   {LoaderFrame("0D")}, "1", kEarlier},
        AnswerCase{"GoSilent", [](ProtocolEngine& e) { return Format("%d", e.DmssGo(0x80, 0)); }, {}, "0",
                   Since("Cannot begin execution at an address", kSilent)},
        AnswerCase{"ResetNak", Plain(&ProtocolEngine::DmssReset),
                   {LoaderFrame("03 00 0B"), LoaderFrame("03 00 0B"), LoaderFrame("03 00 0C")}, "0",
                   Since("Cannot Reset the Phone", "invalid security code")}),
    [](const ::testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

// A streaming error answer to a single command carries the programmer's reason.
const Bytes kSecurityError = LoaderFrame("0D 0C 00 00 00");
INSTANTIATE_TEST_SUITE_P(
    Streaming, Answers,
    ::testing::Values(
        AnswerCase{"HelloAnyAnswer", Plain(&ProtocolEngine::StreamHello), {LoaderFrame("02 51 43 4F 4D")}, "1", kEarlier},
        AnswerCase{"HelloSilent", Plain(&ProtocolEngine::StreamHello), {}, "0", kSilent},
        AnswerCase{"NopWithoutLeadingFlag", Plain(&ProtocolEngine::StreamNop), {DiagFrame("0A")}, "1", kEarlier},
        // The probe of a stick that may be in its normal firmware: only the
        // programmer's own answers count (its no-op answer, or its error
        // answer, as before its hello), not a firmware's refusal.
        AnswerCase{"ProbeNopProgrammerAnswer", Plain(&ProtocolEngine::ProbeStreamNop), {LoaderFrame("0A 11")}, "1",
                   kEarlier},
        AnswerCase{"ProbeNopProgrammerOutOfSequence", Plain(&ProtocolEngine::ProbeStreamNop),
                   {LoaderFrame("0D 0F 00 00 00")}, "1", "Command out of sequence"},
        AnswerCase{"ProbeNopShortErrorIsNoProgrammer", Plain(&ProtocolEngine::ProbeStreamNop), {LoaderFrame("0D 0F")},
                   "0", "Command out of sequence"},
        AnswerCase{"ProbeNopFirmwareRefusal", Plain(&ProtocolEngine::ProbeStreamNop), {DiagFrame("13 09 11")}, "0",
                   kEarlier},
        AnswerCase{"ProbeNopSilent", Plain(&ProtocolEngine::ProbeStreamNop), {}, "0", kSilent},
        AnswerCase{"SecurityErrorEveryAttempt", Plain(&ProtocolEngine::StreamSecurityMode),
                   {kSecurityError, kSecurityError, kSecurityError}, "0",
                   Since("Cannot go into security", "Incorrect security code")},
        AnswerCase{"SecurityErrorThenGood", Plain(&ProtocolEngine::StreamSecurityMode),
                   {kSecurityError, LoaderFrame("18")}, "1", "Incorrect security code"},
        AnswerCase{"PartitionError",
                   [](ProtocolEngine& e) {
                     const Bytes table = B("01 02");
                     return Format("%d", e.StreamPartitionTable(table.data(), 2));
                   },
                   {LoaderFrame("0D 02 00 00 00")}, "0",
                   Since("Cannot download partition", "Invalid destination address")},
        AnswerCase{"OpenOutOfSequence",
                   [](ProtocolEngine& e) { return Format("%d", e.StreamOpenMultiImage(9, nullptr, 0)); },
                   {LoaderFrame("0D 0F 00 00 00"), LoaderFrame("0D 0F 00 00 00")}, "0",
                   Since("Cannot open multi-image", "Command out of sequence")},
        AnswerCase{"CloseFailedNoTextOfItsOwn", Plain(&ProtocolEngine::StreamClose),
                   {LoaderFrame("0D 10 00 00 00"), LoaderFrame("0D 10 00 00 00"), LoaderFrame("0D 10 00 00 00")}, "0",
                   "Close did not succeed"},
        AnswerCase{"ResetUnknownError", Plain(&ProtocolEngine::StreamReset),
                   {LoaderFrame("0D 63 00 00 00"), LoaderFrame("0D 63 00 00 00"), LoaderFrame("0D 63 00 00 00")}, "0",
                   "Illegal reason"}),
    [](const ::testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace lx70::testing
