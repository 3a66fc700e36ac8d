// Keeps Windows awake while a job runs: SetThreadExecutionState with
// ES_SYSTEM_REQUIRED, held until the job ends. Windows has no modem manager
// that claims the stick's ports, so that guard has nothing to do here.
//
// Threads: the execution state belongs to the calling thread, so JobStarted
// and JobEnded must be called on the same thread (the job's own, as
// JobGuardScope does); Windows stays awake while any thread asks, so jobs on
// several sticks overlap without a count.
#pragma once

#include "platform/job_guards.h"

namespace lx70 {

class Win32JobGuards final : public JobGuards {
 public:
  void JobStarted(std::string_view place) override;
  void JobEnded(std::string_view place) override;
};

}  // namespace lx70
