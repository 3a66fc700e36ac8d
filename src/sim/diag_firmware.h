// The normal firmware's DIAG commands on the diagnostic port, and its
// plain-text "AT$LXDMG" probe.
//
// Pure functions over the stick's state; called by SimulatedStick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/stick_state.h"

namespace lx70 {

inline constexpr std::uint8_t kDiagBadCommand = 0x13;
inline constexpr std::uint8_t kDiagBadParameters = 0x14;
inline constexpr std::uint8_t kDiagBadLength = 0x15;
inline constexpr std::uint8_t kDiagSecurityLocked = 0x47;

// The command of a DIAG payload; *argument gets the NV item (0x26, 0x27)
// or the mode (0x29).
StickCommand ClassifyDiag(const std::uint8_t* payload, std::size_t length, int* argument);
void HandleDiag(StickState& state, const StickRequest& request, StickReply* reply);

// A DIAG error answer: the code followed by the request as received.
Bytes DiagErrorPayload(std::uint8_t code, const std::uint8_t* request, std::size_t length);

// The four-version answer payload for the texts and layout (see
// StickVersionLayout); its framed length falls in the layout's range.
Bytes VersionAnswer(const StickVersionTexts& texts, StickVersionLayout layout);

}  // namespace lx70
