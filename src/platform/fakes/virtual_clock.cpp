/*
 * Turns virtual milliseconds into local time in whole seconds: 1999 ms adds 1.
 */
#include "platform/fakes/virtual_clock.h"

#include "platform/calendar.h"

namespace lx70 {

LocalTime VirtualClock::Now() { return AddSeconds(start_, static_cast<std::int64_t>(now_.load() / 1000)); }

}  // namespace lx70
