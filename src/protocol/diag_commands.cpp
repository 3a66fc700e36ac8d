// The DIAG command set of the stick's normal firmware: its table, the Diag
// commands, the Raw subsystem packets and the plain-text probe.
#include <algorithm>
#include <array>
#include <string_view>

#include "base/text.h"
#include "protocol/protocol_engine.h"
#include "protocol/status_texts.h"

namespace lx70 {
namespace {

// Command codes, one definition each.
enum DiagCode : std::uint8_t {
  kEsn = 0x01,
  kNvRead = 0x26,
  kNvWrite = 0x27,
  kModeChange = 0x29,
  kFourVersions = 0x39,
  kToDownloader = 0x3A,
  kServiceCode = 0x41,
  kSubsystem = 0x4B,
  kCommand5C = 0x5C,
  kBuildText = 0x7C,
};

// Subsystem packets: subsystem id, command, 00.
constexpr std::uint8_t kFlagAA = 0xAA;
constexpr std::uint8_t kAutorun = 0xA1;
constexpr std::uint8_t kSecurity = 0xA3;
constexpr std::uint8_t kDownloadCheckCommand = 0x05;
constexpr std::uint8_t kChallengeCommand = 0x06;
constexpr std::uint8_t kAnswerCommand = 0x07;
constexpr std::uint8_t kStatusSubsystem = 0x04;
constexpr std::uint8_t kStatusCommand = 0x0E;

// Modes of the mode-change command.
constexpr std::uint16_t kModeOffline = 1;
constexpr std::uint16_t kModeReset = 2;
constexpr std::uint16_t kMode4 = 4;

constexpr std::uint32_t kNvPollMs = 30;  // NV items take the stick longer
// Stored by ReadEsn when the exchange fails, so the caller's variable is set on both outcomes.
constexpr std::uint32_t kNoEsn = 0xFFFFFFFF;
// Stored as the NV status when the exchange itself failed and there is no status from the stick to
// report.
constexpr std::uint16_t kNoNvStatus = 0xFFFF;

// One rule for each operation, not for each code: the three mode changes share a code but differ
// in time-out or failure text, and the subsystem packets differ in mode as well. Rules without a
// failText belong to methods that return 0 without wrapping the reason, so a text added here has
// no effect until the method uses it.
struct DiagCommands {
  CommandRule esn, buildText, fourVersions, nvRead, nvWrite, offline, reset, mode4, toDownloader, serviceCode,
      command5C, statusQuery, downloadCheck, flagAA, autorun, challenge, challengeAnswer;
};

// The NV commands' texts carry the item number: "#%d", then the reason.
constexpr DiagCommands kDiag{
    .esn = {.code = kEsn, .timeoutMs = 300, .failText = "Cannot Get the ESN Number of the Phone, Since %s"},
    .buildText = {.code = kBuildText,
                  .timeoutMs = 300,
                  .failText = "Cannot get software version from the mobile, Since %s"},
    .fourVersions = {.code = kFourVersions,
                     .timeoutMs = 300,
                     .failText = "Cannot get four software version from the mobile, Since %s"},
    .nvRead = {.code = kNvRead,
               .attempts = 3,
               .timeoutMs = 2000,
               .pollMs = kNvPollMs,
               .failText = "cannot read #%d NVItem, since %s"},
    .nvWrite = {.code = kNvWrite,
                .attempts = 3,
                .timeoutMs = 2000,
                .pollMs = kNvPollMs,
                .failText = "Cannot write #%d NVItem, Since %s"},
    .offline = {.code = kModeChange, .timeoutMs = 10000, .failText = "Cannot Put the Phone Offline, Since %s"},
    .reset = {.code = kModeChange, .timeoutMs = 10000, .failText = "Cannot Reset the Phone, Since %s"},
    .mode4 = {.code = kModeChange, .timeoutMs = 2000, .failText = "Cannot Put the Phone Offline, Since %s"},
    .toDownloader = {.code = kToDownloader, .timeoutMs = 20000, .failText = "Cannot Switch to Downloader, Since %s"},
    .serviceCode = {.code = kServiceCode, .timeoutMs = 2000},
    .command5C = {.code = kCommand5C, .timeoutMs = 2000},
    .statusQuery = {.code = kSubsystem, .timeoutMs = 2000},
    .downloadCheck = {.code = kSubsystem,
                      .mode = ProtocolMode::Raw,
                      .attempts = 3,
                      .timeoutMs = 10000,
                      .failText = "Cannot pass the download check, Since %s"},
    .flagAA = {.code = kSubsystem, .mode = ProtocolMode::Raw, .timeoutMs = 10000},
    .autorun = {.code = kSubsystem,
                .mode = ProtocolMode::Raw,
                .timeoutMs = 10000,
                .failText = "Cannot Set Autorun , Since %s"},
    .challenge = {.code = kSubsystem,
                  .mode = ProtocolMode::Raw,
                  .timeoutMs = 1000,
                  .failText = "Cannot get value from the mobile, Since %s"},
    .challengeAnswer = {.code = kSubsystem,
                        .mode = ProtocolMode::Raw,
                        .timeoutMs = 1000,
                        .failText = "Cannot get value from the mobile, Since %s"},
};
// Used when the exchange succeeded but the stick returned a nonzero status; the failText of the
// rule covers an exchange that failed.
constexpr const char* kNvReadStatusText = "cannot read #%d NV Item, since %s";
constexpr const char* kNvWriteStatusText = "Cannot Write #%d NVItem, Since %s";

// Widths of the nine version texts by the answer's raw length.
using VersionWidths = std::array<std::uint8_t, kVersionSlotCount>;
// Width 0 marks a text the answer does not carry. The limits are exclusive: 291 bytes give all
// nine texts, 290 give eight, 240 give four of 30, and 130 give the 22, 22, 24, 24 layout. The
// length is that of the answer as received, before unframing, so the decoded payload length must
// not be passed instead.
constexpr VersionWidths WidthsForRawLength(std::uint16_t rawLength) {
  if (rawLength > 290) return {30, 30, 30, 30, 30, 30, 30, 30, 31};
  if (rawLength > 240) return {30, 30, 30, 30, 30, 30, 30, 30, 0};
  if (rawLength > 130) return {30, 30, 30, 30, 0, 0, 0, 0, 0};
  return {22, 22, 24, 24, 0, 0, 0, 0, 0};
}
// The widest text plus its terminator still fits the last slot.
static_assert(8 * kVersionSlotWidth + 31 + 1 <= kVersionSlotsSize);

constexpr std::size_t kBuildTextOffset = 12;  // code, then 11 bytes before the text

constexpr std::string_view kProbe = "AT$LXDMG\r";
// The 9 bytes of the probe come back, followed by the 6 bytes of the result line, 15 in all.
constexpr std::string_view kProbeEcho = "AT$LXDMG\r\r\nOK\r\n";
constexpr std::uint32_t kProbeWaitMs = 100;

// The NV item request and answer: code, item, data, status.
void PutNvItem(ByteWriter& request, std::uint8_t code, std::uint16_t item, const std::uint8_t* data) {
  // The item number takes two bytes, low byte first, so the data starts at offset 3 and the status
  // at 3 + kNvItemSize. ReadNvItem and WriteNvItem use the same offsets on the answer; a change of
  // layout here has to be made there too.
  request.U8(code).Le16(item).Put(data, kNvItemSize).Le16(0);  // the status is always sent as 0
}

}  // namespace

// ---- Diag-mode commands ----

int ProtocolEngine::ReadEsn(std::uint32_t* esn) {
  if (Simple(kDiag.esn) == 0) {
    *esn = kNoEsn;
    return 0;
  }
  ByteReader answer = core_.AnswerPayload();
  // The first byte is the command code; the number follows it, low byte first.
  answer.Skip(1);
  *esn = answer.Le32();
  return 1;
}

int ProtocolEngine::GetBuildText(std::uint8_t* out) {
  if (Simple(kDiag.buildText) == 0) {
    std::fill_n(out, kBuildTextSize, 0);
    return 0;
  }
  ByteReader answer = core_.AnswerPayload();
  answer.Seek(kBuildTextOffset);
  // Take supplies zeros past the end of the answer, so a shorter text leaves the rest of out
  // zeroed.
  answer.Take(out, kBuildTextSize);
  return 1;
}

int ProtocolEngine::GetFourVersions(std::uint8_t* slots) {
  // Clearing comes first because the loop below writes only the texts that are present; absent
  // slots, and all slots after a failure, stay empty.
  std::fill_n(slots, kVersionSlotsSize, 0);
  if (Simple(kDiag.fourVersions) == 0) return 0;
  const ByteReader answer = core_.AnswerPayload();
  const VersionWidths widths = WidthsForRawLength(core_.RawAnswerLength());
  // Starts behind the command code.
  std::size_t cursor = 1;
  for (std::size_t slot = 0; slot < kVersionSlotCount; ++slot) {
    if (widths[slot] == 0) continue;
    for (std::size_t i = 0; i < widths[slot]; ++i) slots[slot * kVersionSlotWidth + i] = answer.At(cursor + i);
    cursor += widths[slot];
    // The texts have fixed widths, but a zero byte may stand between them. With width 30 the first
    // text covers offsets 1 to 30; if offset 31 holds zero the next text starts at 32, otherwise
    // at 31.
    if (answer.At(cursor) == 0) ++cursor;  // separator
  }
  return 1;
}

// data is both input and output: its kNvItemSize bytes go out with the request, so the caller must
// fill them beforehand, and they are then replaced by the item or, on either kind of failure, by
// zeros.
int ProtocolEngine::ReadNvItem(std::uint16_t item, std::uint8_t* data, std::uint16_t* status) {
  ByteWriter request = core_.Request();
  PutNvItem(request, kNvRead, item, data);
  if (core_.Transact(kDiag.nvRead, request) == 0) {
    // This text takes the item number as well as the reason, so Fail, which supplies only the
    // reason, cannot be used here.
    core_.SetLastError(Format(kDiag.nvRead.failText, item, core_.LastError().c_str()));
    *status = kNoNvStatus;
    std::fill_n(data, kNvItemSize, 0);
    return 0;
  }
  ByteReader answer = core_.AnswerPayload();
  // The status is tested before any data is copied, so the data bytes of a refused item do not
  // reach the caller. Offset 3 skips the code and the two-byte item number.
  answer.Seek(3 + kNvItemSize);
  const std::uint16_t nvStatus = answer.Le16();
  if (nvStatus != 0) {
    core_.SetLastError(Format(kNvReadStatusText, item, NvStatusText(nvStatus)));
    *status = nvStatus;
    std::fill_n(data, kNvItemSize, 0);
    return 0;
  }
  // Back from the status to the data, which lies before it.
  answer.Seek(3);
  answer.Take(data, kNvItemSize);
  *status = 0;
  return 1;
}

// Follows the same path as ReadNvItem, but data is only sent. The stick's acceptance shows in the
// status field, not in the arrival of an answer, so both must be good for a result of 1.
int ProtocolEngine::WriteNvItem(std::uint16_t item, const std::uint8_t* data, std::uint16_t* status) {
  ByteWriter request = core_.Request();
  PutNvItem(request, kNvWrite, item, data);
  if (core_.Transact(kDiag.nvWrite, request) == 0) {
    core_.SetLastError(Format(kDiag.nvWrite.failText, item, core_.LastError().c_str()));
    *status = kNoNvStatus;
    return 0;
  }
  ByteReader answer = core_.AnswerPayload();
  answer.Seek(3 + kNvItemSize);
  const std::uint16_t nvStatus = answer.Le16();
  // The exchange succeeded but the stick refused the item; the caller gets the stick's own status
  // along with its text.
  if (nvStatus != 0) {
    core_.SetLastError(Format(kNvWriteStatusText, item, NvStatusText(nvStatus)));
    *status = nvStatus;
    return 0;
  }
  *status = 0;
  return 1;
}

// Shared by the three mode changes: command supplies the code, time-out and failure text, mode the
// two-byte argument. Going offline sends 29 01 00 before framing.
int ProtocolEngine::ModeChange(const CommandRule& command, std::uint16_t mode) {
  ByteWriter request = core_.Request();
  request.U8(command.code).Le16(mode);
  return core_.Transact(command, request) != 0 ? 1 : core_.Fail(command.failText);
}

int ProtocolEngine::GoOffline() { return ModeChange(kDiag.offline, kModeOffline); }
int ProtocolEngine::ResetPhone() { return ModeChange(kDiag.reset, kModeReset); }
int ProtocolEngine::EnterMode4() { return ModeChange(kDiag.mode4, kMode4); }
int ProtocolEngine::SwitchToDownloader() { return Simple(kDiag.toDownloader); }

// The service code follows the command code directly, with no length field. The rule has no
// failure text, so LastError keeps the bare reason from the exchange.
int ProtocolEngine::SendSpc() {
  ByteWriter request = core_.Request();
  request.U8(kDiag.serviceCode.code).Put(serviceCode_);
  return core_.Transact(kDiag.serviceCode, request);
}

int ProtocolEngine::SendCommand5C() {
  ByteWriter request = core_.Request();
  request.U8(kDiag.command5C.code).U8(0x01).U8(0x00).U8(0xC2).U8(0x01).U8(0x00);
  return core_.Transact(kDiag.command5C, request);
}

int ProtocolEngine::QueryStatus040E() {
  ByteWriter request = core_.Request();
  request.U8(kDiag.statusQuery.code).U8(kStatusSubsystem).U8(kStatusCommand).U8(0x00);
  if (core_.Transact(kDiag.statusQuery, request) == 0) return 0;
  // Offset 4 lies behind the code, subsystem, command and 00 bytes. A nonzero status returns 0
  // without setting an error text of its own.
  return core_.AnswerPayload().At(4) == 0 ? 1 : 0;  // the status byte after the header
}

// ---- Raw subsystem packets ----
// Answers are unframed before their bytes are tested; an answer that does
// not unframe counts as a wrong header.

int ProtocolEngine::DownloadCheck(const std::uint8_t* block, std::uint8_t subsystemId) {
  // These four bytes open the request and are also what the answer must begin with.
  const std::array<std::uint8_t, 4> header = {kSubsystem, subsystemId, kDownloadCheckCommand, 0x00};
  ByteWriter request = core_.Request();
  request.Put(header.data(), header.size()).Put(block, kDownloadCheckBlockSize);
  if (core_.Transact(kDiag.downloadCheck, request) == 0) return core_.Fail(kDiag.downloadCheck.failText);
  // This test has to come before AnswerPayload is used: a Raw exchange leaves the payload length
  // at 0 until the answer is unframed. The 8 covers the four header bytes and the four-byte result
  // read below.
  if (!RawAnswerMatches(header.data(), header.size(), 8)) return 0;
  ByteReader answer = core_.AnswerPayload();
  answer.Seek(4);
  const char* reason = nullptr;
  switch (answer.Le32()) {
    case 0:
      return 1;
    case 1:
      reason = "public key error";
      break;
    case 2:
      reason = "main ver error";
      break;
    case 3:
      reason = "compare ver error";
      break;
    default:
      return 0;  // LastError stays as it was
  }
  core_.SetLastError(Format(kDiag.downloadCheck.failText, reason));
  return 0;
}

int ProtocolEngine::SetFlagAA(std::uint8_t value) {
  // The fifth byte differs in meaning between request and answer: the request carries value there,
  // while a good answer has 00 whatever value was sent. For value 1, 4B AA 00 00 01 goes out and
  // 4B AA 00 00 00 must come back.
  const std::array<std::uint8_t, 5> good = {kSubsystem, kFlagAA, 0x00, 0x00, 0x00};
  ByteWriter request = core_.Request();
  request.U8(kSubsystem).U8(kFlagAA).U8(0x00).U8(0x00).U8(value);
  if (core_.Transact(kDiag.flagAA, request) == 0) return 0;
  return RawAnswerMatches(good.data(), good.size(), good.size()) ? 1 : 0;
}

int ProtocolEngine::SetAutorun(std::uint8_t value) {
  // As in SetFlagAA, the last byte is compared with 00 and not with the value sent.
  const std::array<std::uint8_t, 5> good = {kSubsystem, kAutorun, 0x00, 0x00, 0x00};
  ByteWriter request = core_.Request();
  request.U8(kSubsystem).U8(kAutorun).U8(0x00).U8(0x00).U8(value);
  if (core_.Transact(kDiag.autorun, request) == 0) return core_.Fail(kDiag.autorun.failText);
  return RawAnswerMatches(good.data(), good.size(), good.size()) ? 1 : 0;
}

int ProtocolEngine::GetChallenge(std::uint8_t* challenge) {
  const std::array<std::uint8_t, 4> header = {kSubsystem, kSecurity, kChallengeCommand, 0x00};
  ByteWriter request = core_.Request();
  request.Put(header.data(), header.size());
  if (core_.Transact(kDiag.challenge, request) == 0) return core_.Fail(kDiag.challenge.failText);
  // The challenge follows the header, so 4 + 8 = 12 bytes are asked for. A mismatch clears the
  // caller's buffer, whereas a failed exchange above leaves it as it was.
  if (!RawAnswerMatches(header.data(), header.size(), header.size() + kChallengeSize)) {
    std::fill_n(challenge, kChallengeSize, 0);
    return 0;
  }
  ByteReader answer = core_.AnswerPayload();
  answer.Seek(header.size());
  answer.Take(challenge, kChallengeSize);
  return 1;
}

int ProtocolEngine::SendChallengeAnswer(const std::uint8_t* answer) {
  const std::array<std::uint8_t, 4> header = {kSubsystem, kSecurity, kAnswerCommand, 0x00};
  // One byte longer than the header: the answer repeats the header and then has 00 when the stick
  // accepts.
  const std::array<std::uint8_t, 5> good = {kSubsystem, kSecurity, kAnswerCommand, 0x00, 0x00};
  ByteWriter request = core_.Request();
  request.Put(header.data(), header.size()).Put(answer, kChallengeAnswerSize);
  if (core_.Transact(kDiag.challengeAnswer, request) == 0) return core_.Fail(kDiag.challengeAnswer.failText);
  return RawAnswerMatches(good.data(), good.size(), good.size()) ? 1 : 0;
}

// ---- Plain-text probe ----

int ProtocolEngine::SwitchPortToDiag() {
  // The echo ends with a result line, like an AT reply.
  const std::string_view echo = core_.TextExchange(kProbe, kProbeWaitMs, kProbeEcho.size());
  // The read stops at 15 bytes, so later bytes are not examined. A shorter reply or one that
  // differs in more than letter case fails.
  return echo.size() == kProbeEcho.size() && EqualsIgnoreCase(echo, kProbeEcho) ? 1 : 0;
}

int ProtocolEngine::CheckCommunication() {
  std::uint32_t esn = 0;
  bool read = false;
  return CheckCommunication(&esn, &read);
}

int ProtocolEngine::CheckCommunication(std::uint32_t* esn, bool* esnRead) {
  *esnRead = false;
  if (ReadEsn(esn) != 0) {
    *esnRead = true;
    return 1;
  }
  if (SwitchPortToDiag() != 0) return 1;
  if (ReadEsn(esn) != 0) {
    *esnRead = true;
    return 1;
  }
  return core_.Fail("Cannot communicate with the mobile, Since %s");
}

}  // namespace lx70
