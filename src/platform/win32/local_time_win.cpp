/*
 * Reads the system's local wall-clock time and copies it field by field, dropping the
 * milliseconds.
 */
#include <windows.h>

#include "platform/local_time.h"

namespace lx70 {

LocalTime HostLocalTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  return t;
}

}  // namespace lx70
