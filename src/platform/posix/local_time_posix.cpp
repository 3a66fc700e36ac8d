#include <ctime>

#include "platform/local_time.h"

namespace lx70 {

LocalTime HostLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r, not localtime: several threads may ask at once.
  if (localtime_r(&now, &parts) == nullptr) return LocalTime{};
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  // tm_sec may be 60 in a leap second; LocalTime keeps 0-59.
  t.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  return t;
}

}  // namespace lx70
