// The user-interface thread's task queue: what every toolkit of this program
// (the terminal form, --auto) runs its UiDispatcher on. Workers hand a task
// to the queue and wait until the user-interface thread has run it, as a sent
// window message would; the user-interface thread serves the queue in its
// main loop, in every modal loop (message boxes) and in PumpUntil.
//
// Threads: the thread that constructs the loop is the user-interface thread.
// RunAndWait and EndProcess may be called from any thread; Serve, PumpUntil
// only from the user-interface thread. Tasks from one thread run in the
// order they were sent; a task may itself serve the queue (a box opened
// inside a notification), so tasks are taken off the queue before they run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "ui/ui_dispatcher.h"

namespace lx70 {

class UiLoop final : public UiDispatcher {
 public:
  UiLoop();

  void RunAndWait(const std::function<void()>& task) override;
  void PumpUntil(const std::function<bool()>& done) override;
  // Runs the exit handler on the user-interface thread and waits for it.
  // The default handler ends the process, so the call does not return; a
  // handler that returns (tests) lets the caller go on.
  void EndProcess(int exitCode) override;

  bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }

  // User-interface thread: waits until a task arrives or `bound` has passed
  // (the toolkit's key-poll interval, not a pause of the updater's logic),
  // then runs every task queued. true when at least one task ran.
  bool Serve(std::chrono::milliseconds bound);

  // Called after each round of tasks inside PumpUntil and the modal loops,
  // so the toolkit can redraw what the tasks changed.
  void SetIdleHook(std::function<void()> hook) { idleHook_ = std::move(hook); }
  void RunIdleHook() {
    if (idleHook_) idleHook_();
  }
  // Replaces the default exit handler, which flushes the standard streams
  // and ends the process at once (worker threads may still be blocked in the
  // queue, so no destructors run). A front end's handler gives the terminal
  // back and ends the process the same way.
  void SetExitHandler(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }

 private:
  struct Pending {
    const std::function<void()>* task = nullptr;
    bool done = false;
  };
  void RunExitHandler(int exitCode);

  const std::thread::id uiThread_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Pending*> tasks_;
  std::function<void()> idleHook_;
  std::function<void(int)> exitHandler_;
};

}  // namespace lx70
