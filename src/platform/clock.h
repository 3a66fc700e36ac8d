// Time as the updater sees it. Every pause, poll interval and time-out goes
// through a Clock, so tests run on virtual time and the demo on scaled time.
#pragma once

#include <cstdint>

namespace lx70 {

struct LocalTime {
  int year = 0;    // e.g. 2010
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Pauses the calling thread for ms milliseconds of this clock's time.
  virtual void Sleep(std::uint32_t ms) = 0;
  // Milliseconds since some fixed start, wrapping at 32 bits like the
  // system tick count; differences are taken modulo 2^32.
  virtual std::uint32_t TickCount() = 0;
  virtual LocalTime Now() = 0;
  // Real milliseconds that one millisecond of this clock takes (a scaled
  // clock's factor), for times shown to the user; 1 unless scaled.
  virtual double RealMsPerMs() const { return 1.0; }
};

}  // namespace lx70
