// The real clock, optionally running faster or slower: Sleep(ms) takes
// scale x ms of real time and the tick count advances 1/scale times as fast,
// so a program at scale 0.01 sees its pauses and time-outs a hundred times
// sooner and behaves otherwise exactly as at scale 1.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace lx70 {

// The largest scale: beyond it a tick of the scaled clock takes longer than
// any time-out, and a program would wait for ever without a word.
inline constexpr double kMaxTimeScale = 1000;
// The smallest: below it the tick count races through its 32 bits within
// minutes and every pause shrinks to nothing, so the program spins.
inline constexpr double kMinTimeScale = 0.0001;

// The text of the LX70_TIME_SCALE setting as a scale. false, with the reason
// in *error, unless it is a whole finite decimal number with
// 0.0001 <= scale <= 1000 (a tiny scale would take every pause away, a huge
// one hang the program).
bool ParseTimeScale(std::string_view text, double* scale, std::string* error);

class ScaledClock final : public Clock {
 public:
  // localTime supplies the wall-clock time of day (the platform's), unscaled.
  explicit ScaledClock(double scale, LocalTime (*localTime)());

  void Sleep(std::uint32_t ms) override;
  std::uint32_t TickCount() override;
  LocalTime Now() override { return localTime_(); }
  double Scale() const { return scale_; }
  double RealMsPerMs() const override { return scale_; }

 private:
  double scale_;
  LocalTime (*localTime_)();
  std::chrono::steady_clock::time_point start_;
};

}  // namespace lx70
