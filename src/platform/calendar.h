// Civil-date arithmetic for clocks that compute local time themselves.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace lx70 {

// t plus seconds, carrying into minutes, hours, days, months and years.
LocalTime AddSeconds(const LocalTime& t, std::int64_t seconds);

}  // namespace lx70
