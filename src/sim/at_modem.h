// The normal firmware's AT commands on the modem port. Replies echo the
// command line, then CR LF reply CR LF (for commands with an information
// text), then CR LF "OK" CR LF, or CR LF "ERROR" CR LF for unknown commands.
//
// Pure functions over the stick's state; called by SimulatedStick.
#pragma once

#include <string_view>

#include "sim/stick_state.h"

namespace lx70 {

// The command of one line (without its CR); *argument gets the number of
// AT+WDIAG=n.
StickCommand ClassifyAt(std::string_view line, int* argument);
void HandleAt(StickState& state, const StickRequest& request, StickReply* reply);

// The echo and "ERROR" reply to line.
Bytes AtErrorReply(std::string_view line);

}  // namespace lx70
