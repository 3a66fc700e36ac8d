/*
 * Moves a calendar date and time by a signed number of seconds: the date becomes a day count from
 * 1970-01-01, the shift is made in plain seconds, and the sum is split back into a day count and a
 * time of day. No time zone or daylight saving enters into it.
 */
#include "platform/calendar.h"

namespace lx70 {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year starts in March here, which puts the leap day last: 1970-01-01 is day 306 of year
  // 1969 and comes out as 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

}  // namespace

LocalTime AddSeconds(const LocalTime& t, std::int64_t seconds) {
  std::int64_t total = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
                       t.hour * 3600 + t.minute * 60 + t.second + seconds;
  std::int64_t days = total / 86400;
  std::int64_t rest = total % 86400;
  // Division truncates toward zero, so a sum before 1970 borrows a day: -5 becomes day -1 with
  // 86395 left, 23:59:55.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  LocalTime out;
  CivilFromDays(days, &out.year, &out.month, &out.day);
  out.hour = static_cast<int>(rest / 3600);
  out.minute = static_cast<int>(rest / 60 % 60);
  out.second = static_cast<int>(rest % 60);
  return out;
}

}  // namespace lx70
