// A clock in front of the run's clock that can be stopped for good at
// shut-down: from then on every Sleep returns at once and counts as elapsed,
// so a worker still inside a job or a poll runs out its waits and time-outs
// immediately and reaches its end instead of holding the close for minutes.
//
// Threads: any; Stop may come from the user-interface thread while workers
// sleep (a sleep in progress ends within one slice).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace lx70 {

class StoppableClock final : public Clock {
 public:
  explicit StoppableClock(Clock& base) : base_(base) {}

  void Sleep(std::uint32_t ms) override {
    // Long pauses are taken in slices so that a stop cuts them short.
    while (ms > 0) {
      if (stopped_.load()) {
        skipped_.fetch_add(ms);
        return;
      }
      const std::uint32_t slice = std::min(ms, kSliceMs);
      base_.Sleep(slice);
      ms -= slice;
    }
  }
  std::uint32_t TickCount() override {
    return base_.TickCount() + static_cast<std::uint32_t>(skipped_.load());
  }
  LocalTime Now() override { return base_.Now(); }
  double RealMsPerMs() const override { return base_.RealMsPerMs(); }

  void Stop() { stopped_.store(true); }
  bool Stopped() const { return stopped_.load(); }

 private:
  static constexpr std::uint32_t kSliceMs = 100;
  Clock& base_;
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> skipped_{0};
};

}  // namespace lx70
