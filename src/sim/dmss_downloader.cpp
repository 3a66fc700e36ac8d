/*
 * Plays the boot code's side of loading a programmer: write requests fill the stick's RAM, and a
 * go request turns what was written into the running programmer. ClassifyDmss picks the command
 * from the first payload byte, and HandleDmss then checks lengths and state and puts an ack or a
 * NAK in the reply. StickRam keeps the bytes together with a map of written ranges. Go depends on
 * that map, so the writes must have joined into one range from the RAM base before it.
 */
#include "sim/dmss_downloader.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace lx70 {
namespace {

constexpr std::size_t kParametersLength = 212;

Bytes Parameters(const StickState& state) {
  Bytes out(kParametersLength, 0);
  out[0] = 0x08;
  out[1] = 0x08;  // protocol version
  out[2] = 0x01;  // lowest compatible version
  StoreBe16(out.data() + 3, static_cast<std::uint16_t>(kDmssMaxWriteData));
  StoreBe32(out.data() + 5, state.config.ramBase);
  StoreBe32(out.data() + 9, state.config.ramSize);
  const char model[] = "LX70 MSM6280 boot";
  std::memcpy(out.data() + 13, model, sizeof model - 1);
  return out;
}

}  // namespace

bool StickRam::Write(std::uint32_t address, const std::uint8_t* data, std::size_t length) {
  // Rejecting lower addresses first keeps the unsigned subtraction below from wrapping. The 64-bit
  // offset keeps the end check from wrapping as well.
  if (address < base_) return false;
  const std::uint64_t offset = address - base_;
  if (offset + length > size_) return false;
  // An empty write succeeds but records no extent; an extent of zero length would count as a
  // second range in ContiguousFromBase.
  if (length == 0) return true;
  const std::size_t end = static_cast<std::size_t>(offset + length);
  // Growing fills any gap with zeros, so bytes_ alone cannot tell written from unwritten bytes;
  // extents_ can.
  if (bytes_.size() < end) bytes_.resize(end, 0);
  std::copy_n(data, length, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  // Merge [address, address + length) into the extents.
  std::uint32_t start = address;
  std::uint32_t stop = static_cast<std::uint32_t>(address + length);
  // Extents never overlap or touch, so only the one just before can reach start. With [0, 100)
  // stored, a write of [100, 200) finds 100 >= 100 and becomes [0, 200).
  auto it = extents_.upper_bound(start);
  if (it != extents_.begin()) {
    auto before = std::prev(it);
    if (before->second >= start) {
      start = before->first;
      stop = std::max(stop, before->second);
      it = extents_.erase(before);
    }
  }
  // Swallows each later extent that begins inside or exactly at stop. Stop may grow on the way,
  // which is why the condition is tested again every round.
  while (it != extents_.end() && it->first <= stop) {
    stop = std::max(stop, it->second);
    it = extents_.erase(it);
  }
  extents_[start] = stop;
  return true;
}

bool StickRam::ContiguousFromBase() const {
  return extents_.size() == 1 && extents_.begin()->first == base_;
}

Bytes StickRam::Image() const {
  if (extents_.empty() || extents_.begin()->first != base_) return {};
  // Cuts at the end of the first extent, so a separate later range and the zeros before it are
  // left out.
  const std::size_t length = extents_.begin()->second - base_;
  return Bytes(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length));
}

void StickRam::Clear() {
  bytes_.clear();
  extents_.clear();
}

Bytes DmssNakPayload(std::uint16_t reason) {
  Bytes out(3);
  out[0] = kDmssNak;
  StoreBe16(out.data() + 1, reason);
  return out;
}

StickCommand ClassifyDmss(const std::uint8_t* p, std::size_t n) {
  if (n == 0) return StickCommand::DmssUnknown;
  switch (p[0]) {
    case 0x06: return StickCommand::DmssNop;
    case 0x07: return StickCommand::DmssParameters;
    case 0x0F: return StickCommand::DmssWrite;
    case 0x05: return StickCommand::DmssGo;
    case 0x0A: return StickCommand::DmssReset;
    default: return StickCommand::DmssUnknown;
  }
}

void HandleDmss(StickState& state, const StickRequest& request, StickReply* reply) {
  const std::uint8_t* p = request.payload;
  const std::size_t n = request.length;
  Bytes& out = reply->payload;
  const Bytes ack = {kDmssAck};
  switch (request.command) {
    case StickCommand::DmssNop:
      out = n == 1 ? ack : DmssNakPayload(kNakTooLong);
      return;
    case StickCommand::DmssParameters:
      out = n == 1 ? Parameters(state) : DmssNakPayload(kNakTooLong);
      return;
    case StickCommand::DmssWrite: {
      if (n < 7) {
        out = DmssNakPayload(kNakTooShort);
        return;
      }
      const std::uint32_t address = LoadBe32(p + 1);
      const std::size_t length = LoadBe16(p + 5);
      if (length > kDmssMaxWriteData) {
        out = DmssNakPayload(kNakTooLong);
        return;
      }
      // Seven bytes precede the data: command, four of address, two of length. A full write of
      // 1017 bytes therefore needs n = 1024.
      if (n != 7 + length) {
        out = DmssNakPayload(kNakInvalidLength);
        return;
      }
      if (!state.ram.Write(address, p + 7, length)) {
        out = DmssNakPayload(kNakInvalidAddress);
        return;
      }
      out = ack;
      return;
    }
    case StickCommand::DmssGo: {
      if (n != 5) {
        out = DmssNakPayload(n < 5 ? kNakTooShort : kNakTooLong);
        return;
      }
      const std::uint32_t address = (static_cast<std::uint32_t>(LoadBe16(p + 1)) << 16) + LoadBe16(p + 3);
      if (address != state.config.ramBase) {
        out = DmssNakPayload(kNakInvalidAddress);
        return;
      }
      if (!state.ram.ContiguousFromBase()) {
        out = DmssNakPayload(kNakFailed);
        return;
      }
      Bytes image = state.ram.Image();
      // An empty expectedProgrammer accepts whatever image was written.
      if (!state.config.expectedProgrammer.empty() && image != state.config.expectedProgrammer) {
        out = DmssNakPayload(kNakFailed);
        return;
      }
      // The size has to be read before the move on the next line takes the bytes away.
      reply->events.push_back(Format("programmer started, %zu bytes", image.size()));
      state.programmer = std::move(image);
      state.phase = ProgrammerPhase::Idle;
      state.openType = -1;
      out = ack;
      return;
    }
    case StickCommand::DmssReset:
      out = ack;
      reply->restart = StickRestart::Normal;
      return;
    case StickCommand::DmssBadFrame:
      out = DmssNakPayload(kNakInvalidFcs);
      return;
    default:
      out = DmssNakPayload(kNakUnknownCommand);
      return;
  }
}

}  // namespace lx70
