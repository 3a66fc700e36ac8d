// The flash programmer that DMSS go starts: the streaming download
// protocol (hello, no-op, security mode, partition table, open multi-image,
// stream writes, close, reset), little-endian, in strict order. Anything
// out of sequence is answered with error 15; the updater's probe write to
// 0xFFFFFFFF is acknowledged and its data ignored.
//
// Pure functions over the stick's state; called by SimulatedStick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/stick_state.h"

namespace lx70 {

inline constexpr std::uint8_t kStreamError = 0x0D;
inline constexpr std::uint32_t kProbeAddress = 0xFFFFFFFF;

// Error codes.
inline constexpr std::uint32_t kStreamInvalidAddress = 2;
inline constexpr std::uint32_t kStreamInvalidLength = 3;
inline constexpr std::uint32_t kStreamUnexpectedEnd = 4;
inline constexpr std::uint32_t kStreamInvalidCommand = 5;
inline constexpr std::uint32_t kStreamIncompatible = 17;
inline constexpr std::uint32_t kStreamOutOfSequence = 15;

// The command of a payload; *argument gets the image type (open; writes and
// close: the type of the open image).
StickCommand ClassifyStream(const StickState& state, const std::uint8_t* payload, std::size_t length,
                            int* argument);
void HandleStream(StickState& state, const StickRequest& request, StickReply* reply);

// 0D, code little-endian, the code's text.
Bytes StreamErrorPayload(std::uint32_t code);

// The block-written answer for a write to address: 08, address.
void StreamAckPayload(std::uint32_t address, Bytes* out);

}  // namespace lx70
