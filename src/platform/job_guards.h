// Holds off what would disturb a running job: system sleep and idle, and
// other programs that claim the stick's ports (a modem manager). Each back
// end does what its system offers; where a guard cannot be taken it says so
// once and the job goes on without it.
#pragma once

namespace lx70 {

class JobGuards {
 public:
  virtual ~JobGuards() = default;
  // A job on the stick begins; the guards are taken. Calls do not nest.
  virtual void JobStarted() = 0;
  // The job has ended, whichever way; the guards are released.
  virtual void JobEnded() = 0;
};

// Takes the guards for one scope; a null guards object means none.
class JobGuardScope {
 public:
  explicit JobGuardScope(JobGuards* guards) : guards_(guards) {
    if (guards_ != nullptr) guards_->JobStarted();
  }
  ~JobGuardScope() {
    if (guards_ != nullptr) guards_->JobEnded();
  }
  JobGuardScope(const JobGuardScope&) = delete;
  JobGuardScope& operator=(const JobGuardScope&) = delete;

 private:
  JobGuards* guards_;
};

}  // namespace lx70
