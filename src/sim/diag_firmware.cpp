#include "sim/diag_firmware.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "link/framing.h"
#include "platform/md5.h"

namespace lx70 {
namespace {

constexpr std::uint8_t kDownloadCheckMarker[4] = {0x2C, 0x1A, 0xBE, 0x6E};
constexpr std::uint8_t kCommand5C[6] = {0x5C, 0x01, 0x00, 0xC2, 0x01, 0x00};

// The length test comes first because p[1] to p[3] are read; p[0] is the caller's to check. A
// shorter subsystem packet matches nothing and ends as DiagSubsystemOther.
bool SubsystemIs(const std::uint8_t* p, std::size_t n, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return n >= 4 && p[1] == a && p[2] == b && p[3] == c;
}

struct Layout {
  int slots;
  std::size_t widths[9];
  std::size_t minFramed;  // the framed answer length must land in
  std::size_t maxFramed;  // [minFramed, maxFramed]
};

// Widths leave out the zero that follows each slot. With the code byte the unpadded payloads are
// 97 bytes for Short, 125 for Four, 249 for Eight and 281 for the nine-slot default.
Layout LayoutOf(StickVersionLayout layout) {
  switch (layout) {
    case StickVersionLayout::Short:
      return {4, {22, 22, 24, 24}, 1, 130};
    case StickVersionLayout::Four:
      return {4, {30, 30, 30, 30}, 131, 240};
    case StickVersionLayout::Eight:
      return {8, {30, 30, 30, 30, 30, 30, 30, 30}, 241, 290};
    default:
      return {9, {30, 30, 30, 30, 30, 30, 30, 30, 31}, 291, 1024};
  }
}

// The index of the last non-empty text decides, so gaps before it count as used slots. A text at
// index 2 or 3 asks for Four. With only the first two in use, a first text of 25 characters also
// asks for Four, as Short would cut it at 22; no texts at all give Short.
StickVersionLayout AutoLayout(const StickVersionTexts& texts) {
  int last = -1;
  for (int i = 0; i < 9; ++i) {
    if (!texts[static_cast<std::size_t>(i)].empty()) last = i;
  }
  if (last >= 8) return StickVersionLayout::Nine;
  if (last >= 4) return StickVersionLayout::Eight;
  if (last >= 2) return StickVersionLayout::Four;
  const bool shortFits = texts[0].size() <= 22 && texts[1].size() <= 22;
  return shortFits ? StickVersionLayout::Short : StickVersionLayout::Four;
}

// Encodes for real, since the number of escaped bytes depends on the content and the check bytes.
std::size_t FramedLength(const Bytes& payload) {
  std::vector<std::uint8_t> out(MaxFrameSize(payload.size()));
  return EncodeFrame(payload.data(), payload.size(), false, out.data(), out.size());
}

void PutLe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutLe32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Fixed request lengths of the commands that have one.
std::size_t ExpectedLength(StickCommand command) {
  // HandleDiag reads fixed offsets such as p + 4 without a test of its own, so a command that
  // reads parameters needs its exact length here. 0 means the length is not checked.
  switch (command) {
    case StickCommand::DiagEsn:
    case StickCommand::DiagVersions:
    case StickCommand::DiagBuild:
    case StickCommand::DiagDownloader:
      return 1;
    case StickCommand::DiagNvRead:
    case StickCommand::DiagNvWrite:
      // Code 1, item 2, data 128 and status 2 bytes.
      return 133;
    case StickCommand::DiagOffline:
    case StickCommand::DiagReset:
    case StickCommand::DiagMode4:
    case StickCommand::DiagModeOther:
      return 3;
    case StickCommand::DiagSpc:
      return 7;
    case StickCommand::Diag5C:
      return 6;
    case StickCommand::DiagQuery040E:
    case StickCommand::DiagChallenge:
      return 4;
    case StickCommand::DiagDownloadCheck:
      return 132;
    case StickCommand::DiagFlagAA:
    case StickCommand::DiagAutorun:
      return 5;
    case StickCommand::DiagChallengeAnswer:
      return 20;
    default:
      return 0;
  }
}

void NvAnswer(StickState& state, const StickRequest& request, StickReply* reply) {
  const std::uint8_t* p = request.payload;
  const std::uint16_t item = LoadLe16(p + 1);
  const bool write = request.command == StickCommand::DiagNvWrite;
  StickNvData data{};
  std::copy_n(p + 3, data.size(), data.begin());
  std::uint16_t status;
  if (request.refuseStatus) {
    status = *request.refuseStatus;
  } else if (write) {
    status = state.nv.Write(item, p + 3);
  } else {
    StickNvData read{};
    status = state.nv.Read(item, &read);
    if (status == kNvDone) data = read;
  }
  Bytes& out = reply->payload;
  out.reserve(133);
  out.push_back(p[0]);
  PutLe16(out, item);
  out.insert(out.end(), data.begin(), data.end());
  PutLe16(out, status);
}

}  // namespace

std::string_view StickModeName(StickMode mode) {
  switch (mode) {
    case StickMode::Normal: return "normal";
    case StickMode::Dmss: return "dmss";
    case StickMode::Programmer: return "programmer";
  }
  return "?";
}

// The error code stands where the command's code would be, which is how a reader tells a refusal;
// the whole request follows it. An empty request gives the code alone.
Bytes DiagErrorPayload(std::uint8_t code, const std::uint8_t* request, std::size_t length) {
  Bytes out;
  out.reserve(length + 1);
  out.push_back(code);
  out.insert(out.end(), request, request + length);
  return out;
}

Bytes VersionAnswer(const StickVersionTexts& texts, StickVersionLayout layout) {
  if (layout == StickVersionLayout::Auto) layout = AutoLayout(texts);
  const Layout l = LayoutOf(layout);
  Bytes out;
  out.reserve(320);
  out.push_back(0x39);
  for (int i = 0; i < l.slots; ++i) {
    const std::string& text = texts[static_cast<std::size_t>(i)];
    const std::size_t width = l.widths[i];
    // Longer texts are cut and shorter ones filled with zeros, so a slot's position does not
    // depend on the texts before it.
    const std::size_t n = std::min(text.size(), width);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), width - n, 0);
    out.push_back(0);  // separator
  }
  // The reader picks its widths by the raw length: pad with zeros until the
  // framed answer lands in this layout's range (stuffing may add a byte or
  // two, so aim at the middle when there is room).
  const std::size_t target = l.maxFramed >= 1024 ? 300 : (l.minFramed + l.maxFramed) / 2;
  while (FramedLength(out) < target) out.push_back(0);
  return out;
}

// Apart from the subsystem packets, which need four bytes, a wrong length does not change the
// command found here. HandleDiag can then answer a cut-off NV read as a bad length instead of an
// unknown command.
StickCommand ClassifyDiag(const std::uint8_t* p, std::size_t n, int* argument) {
  *argument = -1;
  if (n == 0) return StickCommand::DiagUnknown;
  switch (p[0]) {
    case 0x01: return StickCommand::DiagEsn;
    case 0x39: return StickCommand::DiagVersions;
    case 0x7C: return StickCommand::DiagBuild;
    case 0x26:
    case 0x27:
      if (n >= 3) *argument = LoadLe16(p + 1);
      return p[0] == 0x26 ? StickCommand::DiagNvRead : StickCommand::DiagNvWrite;
    case 0x29: {
      // DiagModeOther expects 3 bytes, so this short request is answered as a bad length, not as
      // bad parameters.
      if (n < 3) return StickCommand::DiagModeOther;
      const int mode = LoadLe16(p + 1);
      *argument = mode;
      if (mode == 1) return StickCommand::DiagOffline;
      if (mode == 2) return StickCommand::DiagReset;
      if (mode == 4) return StickCommand::DiagMode4;
      return StickCommand::DiagModeOther;
    }
    case 0x3A: return StickCommand::DiagDownloader;
    case 0x41: return StickCommand::DiagSpc;
    case 0x5C: return StickCommand::Diag5C;
    case 0x4B:
      if (SubsystemIs(p, n, 0x04, 0x0E, 0x00)) return StickCommand::DiagQuery040E;
      if (SubsystemIs(p, n, 0xA3, 0x05, 0x00)) return StickCommand::DiagDownloadCheck;
      if (SubsystemIs(p, n, 0xA3, 0x06, 0x00)) return StickCommand::DiagChallenge;
      if (SubsystemIs(p, n, 0xA3, 0x07, 0x00)) return StickCommand::DiagChallengeAnswer;
      if (SubsystemIs(p, n, 0xAA, 0x00, 0x00)) return StickCommand::DiagFlagAA;
      if (SubsystemIs(p, n, 0xA1, 0x00, 0x00)) return StickCommand::DiagAutorun;
      return StickCommand::DiagSubsystemOther;
    default:
      return StickCommand::DiagUnknown;
  }
}

void HandleDiag(StickState& state, const StickRequest& request, StickReply* reply) {
  const std::uint8_t* p = request.payload;
  const std::size_t n = request.length;
  Bytes& out = reply->payload;
  const std::size_t expected = ExpectedLength(request.command);
  if (expected != 0 && n != expected) {
    out = DiagErrorPayload(kDiagBadLength, p, n);
    return;
  }
  switch (request.command) {
    case StickCommand::DiagEsn:
      out.push_back(0x01);
      PutLe32(out, state.config.esn);
      return;
    case StickCommand::DiagVersions:
      out = VersionAnswer(state.versions, state.config.versionLayout);
      return;
    case StickCommand::DiagBuild: {
      out.assign(12, 0);
      out[0] = 0x7C;
      out[1] = 0x02;                        // version of this answer
      StoreLe32(out.data() + 4, 0x000060B2);  // chipset id
      StoreLe32(out.data() + 8, 0x00004C58);  // model
      const std::size_t textLength = std::min<std::size_t>(state.buildText.size(), 255);
      out.insert(out.end(), state.buildText.begin(),
                 state.buildText.begin() + static_cast<std::ptrdiff_t>(textLength));
      out.resize(12 + 256, 0);
      return;
    }
    case StickCommand::DiagNvRead:
    case StickCommand::DiagNvWrite:
      NvAnswer(state, request, reply);
      return;
    case StickCommand::DiagOffline:
    case StickCommand::DiagReset:
    case StickCommand::DiagMode4:
      out.assign(p, p + 3);
      if (request.command == StickCommand::DiagOffline) state.offline = true;
      if (request.command == StickCommand::DiagMode4) state.offline = false;
      if (request.command == StickCommand::DiagReset) reply->restart = StickRestart::Normal;
      return;
    case StickCommand::DiagModeOther:
      out = DiagErrorPayload(kDiagBadParameters, p, n);
      return;
    case StickCommand::DiagDownloader:
      if (state.config.requireChallengeForDownloader && !state.challengeAnswered) {
        out = DiagErrorPayload(kDiagSecurityLocked, p, n);
        return;
      }
      out.push_back(0x3A);
      reply->restart = StickRestart::Dmss;
      return;
    case StickCommand::DiagSpc: {
      const std::string code(reinterpret_cast<const char*>(p + 1), 6);
      state.spcs.push_back(code);
      const bool right = state.config.expectedSpc.empty() || state.config.expectedSpc == code;
      out = {0x41, static_cast<std::uint8_t>(right ? 1 : 0)};
      return;
    }
    case StickCommand::Diag5C:
      if (!std::equal(p, p + 6, kCommand5C)) {
        out = DiagErrorPayload(kDiagBadParameters, p, n);
        return;
      }
      out.assign(p, p + 6);
      return;
    case StickCommand::DiagQuery040E:
      out = {0x4B, 0x04, 0x0E, 0x00,
             static_cast<std::uint8_t>(state.challengeAnswered || !state.config.requireChallengeForDownloader ? 0 : 1),
             0x00};
      return;
    case StickCommand::DiagDownloadCheck: {
      state.downloadCheckBlock.assign(p + 4, p + 132);
      ++state.downloadChecks;
      const bool marked = std::equal(p + 4, p + 8, kDownloadCheckMarker);
      out = {0x4B, 0xA3, 0x05, 0x00};
      PutLe32(out, marked ? 0 : 1);
      return;
    }
    case StickCommand::DiagFlagAA:
    case StickCommand::DiagAutorun: {
      const bool aa = request.command == StickCommand::DiagFlagAA;
      (aa ? state.flagAA : state.autorun) = p[4];
      (aa ? state.flagAAHistory : state.autorunHistory).push_back(p[4]);
      out = {0x4B, p[1], 0x00, 0x00, 0x00};
      return;
    }
    case StickCommand::DiagChallenge:
      state.challengeIssued = true;
      out = {0x4B, 0xA3, 0x06, 0x00};
      out.insert(out.end(), state.config.challenge.begin(), state.config.challenge.end());
      return;
    case StickCommand::DiagChallengeAnswer: {
      Md5Digest digest{};
      bool right = false;
      if (state.challengeIssued &&
          ComputeMd5(state.config.challenge.data(), state.config.challenge.size(), &digest)) {
        right = std::equal(digest.begin(), digest.end(), p + 4);
      }
      state.challengeAnswered = right;
      out = {0x4B, 0xA3, 0x07, 0x00, static_cast<std::uint8_t>(right ? 0 : 1)};
      return;
    }
    case StickCommand::DiagTextProbe:
      reply->text = true;
      out.assign(p, p + n);
      for (char c : std::string_view("\r\r\nOK\r\n")) out.push_back(static_cast<std::uint8_t>(c));
      return;
    default:
      out = DiagErrorPayload(kDiagBadCommand, p, n);
      return;
  }
}

}  // namespace lx70
