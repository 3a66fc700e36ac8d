/*
 * Runs the tasks of other threads on the constructing thread. RunAndWait queues a pointer to a
 * record on the caller's stack and sleeps until Serve has run the task and set done. One mutex
 * guards both the queue and the done flags.
 */
#include "ui/auto/ui_loop.h"

#include <cstdio>
#include <cstdlib>

namespace lx70 {

UiLoop::UiLoop() : uiThread_(std::this_thread::get_id()) {}

void UiLoop::RunAndWait(const std::function<void()>& task) {
  if (OnUiThread()) {
    task();
    return;
  }
  Pending pending{&task};
  std::unique_lock lock(mutex_);
  tasks_.push_back(&pending);
  queued_.notify_all();
  finished_.wait(lock, [&] { return pending.done; });
}

bool UiLoop::Serve(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  if (tasks_.empty()) queued_.wait_for(lock, bound, [this] { return !tasks_.empty(); });
  bool ran = false;
  while (!tasks_.empty()) {
    Pending* pending = tasks_.front();
    tasks_.pop_front();
    // Unlocked while the task runs, so that it can serve the queue itself and other threads can
    // add to it; std::mutex is not recursive.
    lock.unlock();
    (*pending->task)();
    lock.lock();
    pending->done = true;
    finished_.notify_all();
    ran = true;
  }
  return ran;
}

void UiLoop::PumpUntil(const std::function<bool()>& done) {
  while (!done()) {
    if (Serve(std::chrono::milliseconds(5))) RunIdleHook();
  }
}

void UiLoop::RunExitHandler(int exitCode) {
  if (exitHandler_) {
    exitHandler_(exitCode);
    return;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(exitCode);
}

void UiLoop::EndProcess(int exitCode) {
  if (OnUiThread()) {
    RunExitHandler(exitCode);
    return;
  }
  RunAndWait([this, exitCode] { RunExitHandler(exitCode); });
}

}  // namespace lx70
