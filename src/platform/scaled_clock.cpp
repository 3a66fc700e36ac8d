#include "platform/scaled_clock.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host.h"

namespace lx70 {

ScaledClock::ScaledClock(double scale, LocalTime (*localTime)())
    : scale_(scale > 0 ? scale : 1.0), localTime_(localTime), start_(std::chrono::steady_clock::now()) {}

void ScaledClock::Sleep(std::uint32_t ms) {
  const auto real = std::chrono::duration<double, std::milli>(static_cast<double>(ms) * scale_);
  std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(real));
}

std::uint32_t ScaledClock::TickCount() {
  const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed.count() / scale_));
}

double TimeScaleFromEnvironment() {
  const char* text = std::getenv("LX70_TIME_SCALE");
  if (text == nullptr || *text == 0) return 1.0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != 0 || !(value > 0)) return 1.0;
  return value;
}

}  // namespace lx70
