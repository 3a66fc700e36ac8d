// Holds off what would disturb a running job: system sleep and idle, and
// other programs that claim the stick's ports (a modem manager). Each back
// end does what its system offers; where a guard cannot be taken it says so
// once and the job goes on without it.
#pragma once

#include <string>
#include <string_view>

namespace lx70 {

class JobGuards {
 public:
  virtual ~JobGuards() = default;
  // A job on the stick plugged in at place (its USB path on Linux; "" when
  // not known: then every stick attached) begins; called on the job's own
  // thread. Jobs on several sticks overlap: sleep stays held off from the
  // first start to the last end, and each stick is held off from other
  // claimants while its own job runs.
  virtual void JobStarted(std::string_view place) = 0;
  // That job has ended, whichever way; called on the same thread.
  virtual void JobEnded(std::string_view place) = 0;
};

// Takes the guards for one job's scope; a null guards object means none.
class JobGuardScope {
 public:
  JobGuardScope(JobGuards* guards, std::string place) : guards_(guards), place_(std::move(place)) {
    if (guards_ != nullptr) guards_->JobStarted(place_);
  }
  ~JobGuardScope() {
    if (guards_ != nullptr) guards_->JobEnded(place_);
  }
  JobGuardScope(const JobGuardScope&) = delete;
  JobGuardScope& operator=(const JobGuardScope&) = delete;

 private:
  JobGuards* guards_;
  std::string place_;
};

}  // namespace lx70
