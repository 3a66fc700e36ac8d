#include "platform/scaled_clock.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host.h"

namespace lx70 {

// Zero, a negative number and NaN all fail the comparison and become 1, which keeps the division
// in TickCount defined.
ScaledClock::ScaledClock(double scale, LocalTime (*localTime)())
    : scale_(scale > 0 ? scale : 1.0), localTime_(localTime), start_(std::chrono::steady_clock::now()) {}

void ScaledClock::Sleep(std::uint32_t ms) {
  const auto real = std::chrono::duration<double, std::milli>(static_cast<double>(ms) * scale_);
  std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(real));
}

std::uint32_t ScaledClock::TickCount() {
  const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_);
  // The 64-bit step makes the count wrap to 0 after 2^32 scaled milliseconds, about 49.7 days.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed.count() / scale_));
}

bool ParseTimeScale(std::string_view text, double* scale, std::string* error) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size()) {
    *error = "LX70_TIME_SCALE must be a number, not \"" + copy + "\"";
    return false;
  }
  if (!std::isfinite(value) || !(value >= kMinTimeScale) || value > kMaxTimeScale) {
    *error = "LX70_TIME_SCALE must be at least 0.0001 and at most 1000, not \"" + copy + "\"";
    return false;
  }
  *scale = value;
  return true;
}

bool TimeScaleFromEnvironment(double* scale, std::string* error) {
  const char* text = std::getenv("LX70_TIME_SCALE");
  *scale = 1.0;
  if (text == nullptr || *text == 0) return true;
  return ParseTimeScale(text, scale, error);
}

}  // namespace lx70
