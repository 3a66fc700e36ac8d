// The DIAG command set of the stick's normal firmware: the Diag-mode payload
// builder and answer decoder, the Diag commands, the Raw subsystem packets
// and the plain-text probe.
#include <algorithm>
#include <array>
#include <string_view>

#include "base/bytes.h"
#include "base/text.h"
#include "link/answer_wait.h"
#include "protocol/protocol_engine.h"
#include "protocol/status_texts.h"

namespace lx70 {
namespace {

// Command codes.
constexpr std::uint8_t kEsn = 0x01;
constexpr std::uint8_t kNvRead = 0x26;
constexpr std::uint8_t kNvWrite = 0x27;
constexpr std::uint8_t kModeChange = 0x29;
constexpr std::uint8_t kFourVersions = 0x39;
constexpr std::uint8_t kToDownloader = 0x3A;
constexpr std::uint8_t kServiceCode = 0x41;
constexpr std::uint8_t kSubsystem = 0x4B;
constexpr std::uint8_t kCommand5C = 0x5C;
constexpr std::uint8_t kBuildText = 0x7C;

// Fixed payloads.
constexpr std::array<std::uint8_t, 4> kStatusQuery = {0x4B, 0x04, 0x0E, 0x00};
constexpr std::array<std::uint8_t, 6> kPayload5C = {0x5C, 0x01, 0x00, 0xC2, 0x01, 0x00};

// Subsystem packet headers (subsystem id, command, 00).
constexpr std::uint8_t kFlagAA = 0xAA;
constexpr std::uint8_t kAutorun = 0xA1;
constexpr std::uint8_t kSecurity = 0xA3;
constexpr std::uint8_t kDownloadCheckCommand = 0x05;
constexpr std::uint8_t kChallengeCommand = 0x06;
constexpr std::uint8_t kAnswerCommand = 0x07;

// Modes of the mode-change command.
constexpr std::uint16_t kModeOffline = 1;
constexpr std::uint16_t kModeReset = 2;
constexpr std::uint16_t kMode4 = 4;

// NV item layout: parameters and response record share it.
constexpr std::size_t kNvItemField = 2;    // record bytes 2-3
constexpr std::size_t kNvDataField = 4;    // record bytes 4-131
constexpr std::size_t kNvStatusField = 132;  // record bytes 132-133
constexpr std::size_t kNvPayloadSize = 133;

constexpr std::size_t kEsnField = 4;        // record bytes 4-7
constexpr std::size_t kBuildTextField = 12;  // record bytes 12-267
constexpr std::size_t kStatusField = 6;     // record bytes 6-7 (subsystem query result)

constexpr std::uint32_t kNoEsn = 0xFFFFFFFF;
constexpr std::uint16_t kNoNvStatus = 0xFFFF;

// Widths of the nine version texts by the answer's raw length.
using VersionWidths = std::array<std::uint8_t, kVersionSlotCount>;
constexpr VersionWidths WidthsForRawLength(std::uint16_t rawLength) {
  if (rawLength > 290) return {30, 30, 30, 30, 30, 30, 30, 30, 31};
  if (rawLength > 240) return {30, 30, 30, 30, 30, 30, 30, 30, 0};
  if (rawLength > 130) return {30, 30, 30, 30, 0, 0, 0, 0, 0};
  return {22, 22, 24, 24, 0, 0, 0, 0, 0};
}
// The widest text plus its terminator still fits the last slot of the record.
static_assert(kVersionSlotsOffset + 8 * kVersionSlotWidth + 31 + 1 <= kResponseRecordSize);
static_assert(kVersionSlotsOffset + kVersionSlotsSize <= kResponseRecordSize);

constexpr std::string_view kProbe = "AT$LXDMG\r";
constexpr std::string_view kProbeEcho = "AT$LXDMG\r\r\nOK\r\n";
constexpr std::uint32_t kProbeWaitMs = 100;

}  // namespace

std::size_t ProtocolEngine::BuildDiagPayload() {
  const std::uint8_t code = requestParams_[0];
  std::uint8_t* p = payload_.data();
  const std::uint8_t* params = requestParams_.data();
  switch (code) {
    case kEsn:
    case kFourVersions:
    case kToDownloader:
    case kBuildText:
      p[0] = code;
      return 1;
    case kNvRead:
    case kNvWrite:
      p[0] = code;
      std::copy_n(params + kNvItemField, 2, p + 1);
      std::copy_n(params + kNvDataField, kNvItemSize, p + 3);
      StoreLe16(p + 3 + kNvItemSize, 0);  // the status field is always sent as 0
      return kNvPayloadSize;
    case kModeChange:
      p[0] = code;
      std::copy_n(params + 2, 2, p + 1);
      return 3;
    case kServiceCode:
      p[0] = code;
      std::copy_n(serviceCode_.begin(), 6, p + 1);
      return 7;
    case kSubsystem:
      std::copy(kStatusQuery.begin(), kStatusQuery.end(), p);
      return kStatusQuery.size();
    case kCommand5C:
      std::copy(kPayload5C.begin(), kPayload5C.end(), p);
      return kPayload5C.size();
    default:
      return 0;
  }
}

int ProtocolEngine::DecodeDiag() {
  const std::uint8_t* p = answer_.data();
  std::uint8_t* r = responseRecord_.data();
  switch (p[0]) {
    case kEsn:
      std::copy_n(p + 1, 4, r + kEsnField);
      break;
    case kNvRead:
    case kNvWrite:
      std::copy_n(p + 1, 2, r + kNvItemField);
      std::copy_n(p + 3, kNvItemSize, r + kNvDataField);
      std::copy_n(p + 3 + kNvItemSize, 2, r + kNvStatusField);
      break;
    case kModeChange:
      std::copy_n(p + 1, 2, r + 2);
      break;
    case kFourVersions: {
      std::fill_n(r + kVersionSlotsOffset, kVersionSlotsSize, 0);
      const VersionWidths widths = WidthsForRawLength(rawAnswerLength_);
      std::size_t cursor = 1;
      for (std::size_t slot = 0; slot < kVersionSlotCount; ++slot) {
        if (widths[slot] == 0) continue;
        std::copy_n(p + cursor, widths[slot], r + kVersionSlotsOffset + slot * kVersionSlotWidth);
        cursor += widths[slot];
        if (p[cursor] == 0) ++cursor;  // separator
      }
      break;
    }
    case kSubsystem:
      StoreLe16(r + kStatusField, p[4]);
      break;
    case kBuildText:
      std::copy_n(p + 1, kBuildTextField - 1 + kBuildTextSize, r + 1);
      break;
    default:
      break;
  }
  return 1;
}

// ---- Diag-mode commands ----

int ProtocolEngine::ReadEsn(std::uint32_t* esn) {
  ResetBuffers();
  mode_ = ProtocolMode::Diag;
  requestParams_[0] = kEsn;
  if (Transact(1, 300) == 0) {
    *esn = kNoEsn;
    return Fail("Cannot Get the ESN Number of the Phone, Since %s");
  }
  *esn = LoadLe32(responseRecord_.data() + kEsnField);
  return 1;
}

int ProtocolEngine::GetBuildText(std::uint8_t* out) {
  ResetBuffers();
  mode_ = ProtocolMode::Diag;
  requestParams_[0] = kBuildText;
  if (Transact(1, 300) == 0) {
    std::fill_n(out, kBuildTextSize, 0);
    return Fail("Cannot get software version from the mobile, Since %s");
  }
  std::copy_n(responseRecord_.data() + kBuildTextField, kBuildTextSize, out);
  return 1;
}

int ProtocolEngine::GetFourVersions(std::uint8_t* slots) {
  ResetBuffers();
  mode_ = ProtocolMode::Diag;
  requestParams_[0] = kFourVersions;
  std::fill_n(slots, kVersionSlotsSize, 0);
  if (Transact(1, 300) == 0) return Fail("Cannot get four software version from the mobile, Since %s");
  std::copy_n(responseRecord_.data() + kVersionSlotsOffset, kVersionSlotsSize, slots);
  return 1;
}

int ProtocolEngine::ReadNvItem(std::uint16_t item, std::uint8_t* data, std::uint16_t* status) {
  ResetBuffers();
  mode_ = ProtocolMode::Diag;
  requestParams_[0] = kNvRead;
  StoreLe16(requestParams_.data() + kNvItemField, item);
  std::copy_n(data, kNvItemSize, requestParams_.data() + kNvDataField);
  StoreLe16(requestParams_.data() + kNvStatusField, 0);
  if (Transact(3, 2000) == 0) {
    scratch_ = Format("cannot read #%d NVItem, since %s", item, lastError_.c_str());
    lastError_ = scratch_;
    *status = kNoNvStatus;
    std::fill_n(data, kNvItemSize, 0);
    return 0;
  }
  const std::uint16_t nvStatus = LoadLe16(responseRecord_.data() + kNvStatusField);
  if (nvStatus != 0) {
    lastError_ = Format("cannot read #%d NV Item, since %s", item, NvStatusText(nvStatus));
    *status = nvStatus;
    std::fill_n(data, kNvItemSize, 0);
    return 0;
  }
  std::copy_n(responseRecord_.data() + kNvDataField, kNvItemSize, data);
  *status = 0;
  return 1;
}

int ProtocolEngine::WriteNvItem(std::uint16_t item, const std::uint8_t* data, std::uint16_t* status) {
  ResetBuffers();
  mode_ = ProtocolMode::Diag;
  requestParams_[0] = kNvWrite;
  StoreLe16(requestParams_.data() + kNvItemField, item);
  std::copy_n(data, kNvItemSize, requestParams_.data() + kNvDataField);
  StoreLe16(requestParams_.data() + kNvStatusField, 0);
  if (Transact(3, 2000) == 0) {
    scratch_ = Format("Cannot write #%d NVItem, Since %s", item, lastError_.c_str());
    lastError_ = scratch_;
    *status = kNoNvStatus;
    return 0;
  }
  const std::uint16_t nvStatus = LoadLe16(responseRecord_.data() + kNvStatusField);
  if (nvStatus != 0) {
    lastError_ = Format("Cannot Write #%d NVItem, Since %s", item, NvStatusText(nvStatus));
    *status = nvStatus;
    return 0;
  }
  *status = 0;
  return 1;
}

int ProtocolEngine::ModeChange(std::uint16_t mode, std::uint32_t timeoutMs, const char* failText) {
  ResetBuffers();
  mode_ = ProtocolMode::Diag;
  requestParams_[0] = kModeChange;
  StoreLe16(requestParams_.data() + 2, mode);
  return Transact(1, timeoutMs) != 0 ? 1 : Fail(failText);
}

int ProtocolEngine::GoOffline() { return ModeChange(kModeOffline, 10000, "Cannot Put the Phone Offline, Since %s"); }
int ProtocolEngine::ResetPhone() { return ModeChange(kModeReset, 10000, "Cannot Reset the Phone, Since %s"); }
int ProtocolEngine::EnterMode4() { return ModeChange(kMode4, 2000, "Cannot Put the Phone Offline, Since %s"); }

int ProtocolEngine::SwitchToDownloader() {
  ResetBuffers();
  mode_ = ProtocolMode::Diag;
  requestParams_[0] = kToDownloader;
  return Transact(1, 20000) != 0 ? 1 : Fail("Cannot Switch to Downloader, Since %s");
}

int ProtocolEngine::SendSpc() {
  ResetBuffers();
  mode_ = ProtocolMode::Diag;
  requestParams_[0] = kServiceCode;
  return Transact(1, 2000);
}

int ProtocolEngine::SendCommand5C() {
  ResetBuffers();
  mode_ = ProtocolMode::Diag;
  requestParams_[0] = kCommand5C;
  return Transact(1, 2000);
}

int ProtocolEngine::QueryStatus040E() {
  ResetBuffers();
  mode_ = ProtocolMode::Diag;
  requestParams_[0] = kSubsystem;
  if (Transact(1, 2000) == 0) return 0;
  return LoadLe16(responseRecord_.data() + kStatusField) == 0 ? 1 : 0;
}

// ---- Raw subsystem packets ----
// Answers are unframed before their bytes are tested; an answer that does
// not unframe counts as a wrong header.

int ProtocolEngine::DownloadCheck(const std::uint8_t* block, std::uint8_t subsystemId) {
  const std::array<std::uint8_t, 4> header = {kSubsystem, subsystemId, kDownloadCheckCommand, 0x00};
  std::array<std::uint8_t, 4 + kDownloadCheckBlockSize> payload{};
  std::copy(header.begin(), header.end(), payload.begin());
  std::copy_n(block, kDownloadCheckBlockSize, payload.begin() + 4);
  PrepareRaw(payload.data(), payload.size());
  if (Transact(3, 10000) == 0) return Fail("Cannot pass the download check, Since %s");
  if (!RawAnswerMatches(header.data(), header.size(), 8)) return 0;
  const char* reason = nullptr;
  switch (LoadLe32(answer_.data() + 4)) {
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
  lastError_ = Format("Cannot pass the download check, Since %s", reason);
  return 0;
}

int ProtocolEngine::SetFlagAA(std::uint8_t value) {
  const std::array<std::uint8_t, 5> payload = {kSubsystem, kFlagAA, 0x00, 0x00, value};
  const std::array<std::uint8_t, 5> good = {kSubsystem, kFlagAA, 0x00, 0x00, 0x00};
  PrepareRaw(payload.data(), payload.size());
  if (Transact(1, 10000) == 0) return 0;
  return RawAnswerMatches(good.data(), good.size(), good.size()) ? 1 : 0;
}

int ProtocolEngine::SetAutorun(std::uint8_t value) {
  const std::array<std::uint8_t, 5> payload = {kSubsystem, kAutorun, 0x00, 0x00, value};
  const std::array<std::uint8_t, 5> good = {kSubsystem, kAutorun, 0x00, 0x00, 0x00};
  PrepareRaw(payload.data(), payload.size());
  if (Transact(1, 10000) == 0) return Fail("Cannot Set Autorun , Since %s");
  return RawAnswerMatches(good.data(), good.size(), good.size()) ? 1 : 0;
}

int ProtocolEngine::GetChallenge(std::uint8_t* challenge) {
  const std::array<std::uint8_t, 4> payload = {kSubsystem, kSecurity, kChallengeCommand, 0x00};
  PrepareRaw(payload.data(), payload.size());
  if (Transact(1, 1000) == 0) return Fail("Cannot get value from the mobile, Since %s");
  if (!RawAnswerMatches(payload.data(), payload.size(), 4 + kChallengeSize)) {
    std::fill_n(challenge, kChallengeSize, 0);
    return 0;
  }
  std::copy_n(answer_.begin() + 4, kChallengeSize, challenge);
  return 1;
}

int ProtocolEngine::SendChallengeAnswer(const std::uint8_t* answer) {
  const std::array<std::uint8_t, 4> header = {kSubsystem, kSecurity, kAnswerCommand, 0x00};
  const std::array<std::uint8_t, 5> good = {kSubsystem, kSecurity, kAnswerCommand, 0x00, 0x00};
  std::array<std::uint8_t, 4 + kChallengeAnswerSize> payload{};
  std::copy(header.begin(), header.end(), payload.begin());
  std::copy_n(answer, kChallengeAnswerSize, payload.begin() + 4);
  PrepareRaw(payload.data(), payload.size());
  if (Transact(1, 1000) == 0) return Fail("Cannot get value from the mobile, Since %s");
  return RawAnswerMatches(good.data(), good.size(), good.size()) ? 1 : 0;
}

// ---- Plain-text probe ----

int ProtocolEngine::SwitchPortToDiag() {
  ResetBuffers();
  const auto* probe = reinterpret_cast<const std::uint8_t*>(kProbe.data());
  LogExchange(probe, kProbe.size(), 1);
  if (port_.Write(probe, kProbe.size()) < kProbe.size()) return 0;
  // The echo ends with a result line, like an AT reply.
  const AnswerRule rule{AnswerEnd::ResultLine, kProbeWaitMs, kProbeWaitMs, 0};
  const Answer answer =
      AwaitAnswer(port_, clock_, rule, AnswerStart{clock_.TickCount(), 0}, answer_.data(), kProbeEcho.size());
  answerLength_ = static_cast<std::uint16_t>(answer.length);
  if (answerLength_ == 0) return 0;
  LogExchange(answer_.data(), answerLength_, 0);
  if (answerLength_ != kProbeEcho.size()) return 0;
  const std::string_view echo(reinterpret_cast<const char*>(answer_.data()), answerLength_);
  return EqualsIgnoreCase(echo, kProbeEcho) ? 1 : 0;
}

int ProtocolEngine::CheckCommunication() {
  std::uint32_t esn = 0;
  if (ReadEsn(&esn) != 0) return 1;
  if (SwitchPortToDiag() != 0) return 1;
  if (ReadEsn(&esn) != 0) return 1;
  return Fail("Cannot communicate with the mobile, Since %s");
}

}  // namespace lx70
