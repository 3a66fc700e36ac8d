/*
 * Plays the programmer that takes over once the downloader has started it and stores flash images
 * in the stick's state. ClassifyStream names the command, and HandleStream checks it against the
 * current phase and builds the answer. The phases run from Idle through Greeted and Secured to
 * Ready, and from there to ImageOpen and back for each image. Hello, security and partition table
 * must therefore come in that order before an image can be opened, written and closed.
 */
#include "sim/flash_programmer.h"

#include <cstring>

#include "base/text.h"
#include "sim/image_set.h"

namespace lx70 {
namespace {

// Both magics are exactly 32 characters, the count used when comparing and copying them, so the
// terminating zero stays off the wire.
constexpr char kHostMagic[] = "LX70 fast download protocol host";
constexpr char kTargetMagic[] = "LX70 fast download protocol targ";
constexpr std::uint8_t kTargetVersion = 3;
constexpr std::uint8_t kTargetCompatible = 2;

const char* ErrorText(std::uint32_t code) {
  switch (code) {
    case 2: return "Invalid destination address";
    case 3: return "Invalid length";
    case 4: return "Unexpected end of packet";
    case 5: return "Invalid Command";
    case 15: return "Command out of sequence";
    case 17: return "Incompatible feature bits";
    default: return "";
  }
}

// Types whose open request must carry header bytes after the type; for the other known types extra
// bytes are an error.
bool HasHeader(int type) { return type == 4 || type == 5 || type == 10; }
bool KnownType(int type) { return type == 1 || type == 2 || type == 3 || type == 9 || HasHeader(type); }

// Appends the low byte first: 1024 goes out as 00 04 00 00.
void PutLe32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes HelloResponse() {
  Bytes out;
  out.reserve(64);
  out.push_back(0x02);
  out.insert(out.end(), kTargetMagic, kTargetMagic + 32);
  out.push_back(kTargetVersion);
  out.push_back(kTargetCompatible);
  PutLe32(out, 1024);  // largest block
  PutLe32(out, 0);     // flash base
  const char flashId[] = "LX70 NAND 256M";
  // The flash name is sent as a length byte, here 14, and the characters without a terminator, so
  // the fields after it move if the name changes.
  out.push_back(static_cast<std::uint8_t>(sizeof flashId - 1));
  out.insert(out.end(), flashId, flashId + sizeof flashId - 1);
  out.push_back(64);  // window size, 16 bits
  out.push_back(0);
  out.push_back(0);  // sector count, 16 bits
  out.push_back(0);
  out.push_back(0x03);  // feature bits
  return out;
}

std::string ImageLabel(int type) {
  const std::string_view name = StickImageFileName(type);
  // The precision argument bounds the read, because a string_view need not end in a zero.
  return name.empty() ? Format("image %d", type) : Format("image %d (%.*s)", type, static_cast<int>(name.size()), name.data());
}

}  // namespace

Bytes StreamErrorPayload(std::uint32_t code) {
  Bytes out;
  out.push_back(kStreamError);
  PutLe32(out, code);
  // A code without a text gives an empty string, so the answer is then just the command byte and
  // the four code bytes.
  const char* text = ErrorText(code);
  out.insert(out.end(), text, text + std::strlen(text));
  return out;
}

void StreamAckPayload(std::uint32_t address, Bytes* out) {
  out->clear();
  out->push_back(0x08);
  PutLe32(*out, address);
}

// The argument is what item and type filters of fault rules compare with. An open request carries
// its type itself; write and close take it from the open image and get -1 when none is open.
StickCommand ClassifyStream(const StickState& state, const std::uint8_t* p, std::size_t n, int* argument) {
  *argument = -1;
  if (n == 0) return StickCommand::StreamUnknown;
  switch (p[0]) {
    case 0x01: return StickCommand::StreamHello;
    case 0x09: return StickCommand::StreamNop;
    case 0x17: return StickCommand::StreamSecurity;
    case 0x19: return StickCommand::StreamPartition;
    case 0x1B:
      if (n >= 2) *argument = p[1];
      return StickCommand::StreamOpen;
    case 0x07:
      // A probe differs from a write only by its address. It keeps the argument -1, so a rule
      // limited to an image type does not match it.
      if (n >= 5 && LoadLe32(p + 1) == kProbeAddress) return StickCommand::StreamProbe;
      *argument = state.openType;
      return StickCommand::StreamWrite;
    case 0x15:
      *argument = state.openType;
      return StickCommand::StreamClose;
    case 0x0B: return StickCommand::StreamReset;
    default: return StickCommand::StreamUnknown;
  }
}

void HandleStream(StickState& state, const StickRequest& request, StickReply* reply) {
  const std::uint8_t* p = request.payload;
  const std::size_t n = request.length;
  Bytes& out = reply->payload;
  // A copy taken on entry, so the checks below see the phase from before this request even after
  // state.phase is set.
  const ProgrammerPhase phase = state.phase;
  const bool greeted = phase != ProgrammerPhase::Idle;
  // Every refusal comes before its case changes the phase or image data, so the host can correct
  // the request and send it again.
  auto refuse = [&](std::uint32_t code) { out = StreamErrorPayload(code); };

  switch (request.command) {
    case StickCommand::StreamHello: {
      if (n < 36) return refuse(kStreamUnexpectedEnd);
      if (std::memcmp(p + 1, kHostMagic, 32) != 0) return refuse(kStreamInvalidCommand);
      const std::uint8_t hostVersion = p[33];
      const std::uint8_t hostCompatible = p[34];
      // The two version ranges must overlap. A host at version 5 that goes down to 3 is accepted;
      // one that goes down only to 4 is refused, since the target stops at 3.
      if (hostVersion < kTargetCompatible || hostCompatible > kTargetVersion) {
        return refuse(kStreamIncompatible);
      }
      if (phase == ProgrammerPhase::ImageOpen) return refuse(kStreamOutOfSequence);
      // A repeated hello falls back to Greeted even from Ready, so security and partition table
      // have to be sent again.
      state.phase = ProgrammerPhase::Greeted;
      out = HelloResponse();
      return;
    }
    case StickCommand::StreamNop:
      if (!greeted) return refuse(kStreamOutOfSequence);
      out.assign(p, p + n);
      // Echoes the request with only the first byte changed. Writing out[0] needs a non-empty
      // payload, which holds because ClassifyStream reports a no-op only when there is a first
      // byte.
      out[0] = 0x0A;
      return;
    case StickCommand::StreamSecurity:
      if (!greeted || phase == ProgrammerPhase::ImageOpen) return refuse(kStreamOutOfSequence);
      if (n != 2) return refuse(kStreamInvalidLength);
      state.securityMode = p[1];
      state.phase = ProgrammerPhase::Secured;
      out = {0x18};
      return;
    case StickCommand::StreamPartition:
      // Ready is allowed too, so a new table can replace the old one between images.
      if (phase != ProgrammerPhase::Secured && phase != ProgrammerPhase::Ready) {
        return refuse(kStreamOutOfSequence);
      }
      if (n < 3) return refuse(kStreamInvalidLength);
      state.partitionTable.assign(p + 2, p + n);
      state.phase = ProgrammerPhase::Ready;
      reply->events.push_back(Format("partition table, %zu bytes", n - 2));
      out = {0x1A, 0x00};
      return;
    case StickCommand::StreamOpen: {
      if (phase != ProgrammerPhase::Ready) return refuse(kStreamOutOfSequence);
      if (n < 2) return refuse(kStreamUnexpectedEnd);
      const int type = p[1];
      if (!KnownType(type)) return refuse(kStreamInvalidCommand);
      if (HasHeader(type) && n == 2) return refuse(kStreamUnexpectedEnd);
      if (!HasHeader(type) && n != 2) return refuse(kStreamInvalidLength);
      StickFlashImage& image = state.images[type];
      // Opening a type again starts from nothing: data from an earlier pass is discarded, along
      // with the record of its last block.
      image = StickFlashImage{};
      image.header.assign(p + 2, p + n);
      image.open = true;
      state.openType = type;
      state.phase = ProgrammerPhase::ImageOpen;
      reply->events.push_back(ImageLabel(type) + " opened");
      out = {0x1C, 0x00};
      return;
    }
    case StickCommand::StreamProbe:
      // A real programmer acknowledges a block to an address it does not
      // program and drops the data.
      if (!greeted) return refuse(kStreamOutOfSequence);
      StreamAckPayload(kProbeAddress, &out);
      return;
    case StickCommand::StreamWrite: {
      if (phase != ProgrammerPhase::ImageOpen) return refuse(kStreamOutOfSequence);
      if (n < 5) return refuse(kStreamUnexpectedEnd);
      const std::uint32_t address = LoadLe32(p + 1);
      StickFlashImage& image = state.images[state.openType];
      // Blocks follow one another from 0; the last block may come again (a
      // retry after a lost acknowledgement) and then replaces itself.
      if (address == image.data.size()) {
        // appended below
      } else if (image.anyBlock && address == image.lastBlockAddress) {
        // Cuts off the old copy so that the insert below puts the new one in its place. After
        // blocks of 1024 bytes at 0 and 1024 the size is 2048; repeating the second trims to 1024
        // and ends at 2048 again.
        image.data.resize(address);
      } else {
        return refuse(kStreamInvalidAddress);
      }
      image.data.insert(image.data.end(), p + 5, p + n);
      // Set together with anyBlock, which keeps the initial address value from passing as a
      // repeated block.
      image.lastBlockAddress = address;
      image.anyBlock = true;
      StreamAckPayload(address, &out);
      return;
    }
    case StickCommand::StreamClose: {
      if (phase != ProgrammerPhase::ImageOpen) return refuse(kStreamOutOfSequence);
      const int type = state.openType;
      StickFlashImage& image = state.images[type];
      image.open = false;
      image.closed = true;
      state.openType = -1;
      // Back to Ready rather than Greeted, so the next image can be opened without another
      // handshake. The closed image's data stays in state.images.
      state.phase = ProgrammerPhase::Ready;
      reply->events.push_back(Format("image %d closed, %zu bytes", type, image.data.size()));
      if (type == 5) state.modemImageWritten = true;
      if (type == 9) {
        // The NV items live in the file system that this image replaces.
        state.nv.LoseToFactory();
        reply->events.push_back("nv items back to factory data");
      }
      out = {0x16};
      return;
    }
    // Accepted in every phase, even before hello or with an image open.
    case StickCommand::StreamReset:
      out = {0x0C};
      reply->restart = StickRestart::Normal;
      return;
    case StickCommand::StreamBadFrame:
      return refuse(kStreamUnexpectedEnd);
    default:
      return refuse(kStreamInvalidCommand);
  }
}

}  // namespace lx70
