// The machine's wall-clock time of day, in its local time zone. Clocks hand
// it out through Clock::Now (ScaledClock takes this function); tests use
// VirtualClock instead.
//
// Threads: any; it keeps no state.
#pragma once

#include "platform/clock.h"

namespace lx70 {

// The current local date and time to the second.
LocalTime HostLocalTime();

}  // namespace lx70
