// The stick's DMSS downloader (boot code) on the diagnostic port after the
// switch into download mode: no-op, parameters, RAM writes, go and reset.
// Addresses and lengths are big-endian on the wire.
//
// Pure functions over the stick's state; called by SimulatedStick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/stick_state.h"

namespace lx70 {

inline constexpr std::uint8_t kDmssAck = 0x02;
inline constexpr std::uint8_t kDmssNak = 0x03;
// The largest write the downloader's buffer holds.
inline constexpr std::size_t kDmssMaxWriteData = 1017;

// NAK reasons.
inline constexpr std::uint16_t kNakInvalidFcs = 1;
inline constexpr std::uint16_t kNakInvalidAddress = 2;
inline constexpr std::uint16_t kNakInvalidLength = 3;
inline constexpr std::uint16_t kNakTooShort = 4;
inline constexpr std::uint16_t kNakTooLong = 5;
inline constexpr std::uint16_t kNakUnknownCommand = 6;
inline constexpr std::uint16_t kNakFailed = 7;

StickCommand ClassifyDmss(const std::uint8_t* payload, std::size_t length);
void HandleDmss(StickState& state, const StickRequest& request, StickReply* reply);

// 03, reason big-endian.
Bytes DmssNakPayload(std::uint16_t reason);

}  // namespace lx70
