// Where the platform's own notes go (the job guards' "No system bus" and
// the like): standard error, unless a front end that owns the terminal
// takes them for a while.
//
// Threads: Say may come from any thread (the job thread says the guards'
// notes); Redirect from the user-interface thread while no job runs.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace lx70 {

class PlatformNotes {
 public:
  using Sink = std::function<void(const std::string&)>;

  void Say(const std::string& text) {
    Sink sink;
    {
      std::lock_guard lock(mutex_);
      sink = sink_;
    }
    // Called outside the lock: a sink may wait for the user-interface thread.
    if (sink) {
      sink(text);
      return;
    }
    std::fprintf(stderr, "lx70-updater: %s\n", text.c_str());
    std::fflush(stderr);
  }

  // Empty: standard error again.
  void Redirect(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
  }

 private:
  std::mutex mutex_;
  Sink sink_;
};

}  // namespace lx70
