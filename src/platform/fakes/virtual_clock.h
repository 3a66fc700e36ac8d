// A clock for tests: Sleep advances virtual time at once, TickCount and Now
// read it. Safe to share between threads (time only moves forward).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace lx70 {

class VirtualClock final : public Clock {
 public:
  // Local time at virtual time 0; defaults to 2010-11-08 09:05:07.
  explicit VirtualClock(LocalTime start = {2010, 11, 8, 9, 5, 7}) : start_(start) {}

  void Sleep(std::uint32_t ms) override {
    now_.fetch_add(ms);
    sleeps_.fetch_add(1);
  }
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(now_.load()); }
  LocalTime Now() override;

  void Advance(std::uint64_t ms) { now_.fetch_add(ms); }
  std::uint64_t NowMs() const { return now_.load(); }
  std::uint64_t SleepCount() const { return sleeps_.load(); }
  void SetStart(LocalTime start) { start_ = start; }

 private:
  LocalTime start_;
  std::atomic<std::uint64_t> now_{0};
  std::atomic<std::uint64_t> sleeps_{0};
};

}  // namespace lx70
