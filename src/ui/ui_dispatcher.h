// Runs work on the user-interface thread and waits for it, as a sent window
// message would. Calls from the user-interface thread itself run at once.
#pragma once

#include <functional>

namespace lx70 {

class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;
  // Runs task on the user-interface thread; returns when it has run.
  // Tasks from one thread run in the order they were sent.
  virtual void RunAndWait(const std::function<void()>& task) = 0;
  // Called on the user-interface thread: keeps serving tasks that workers
  // send until done() is true (a wait that must not block the workers'
  // notifications, such as pausing a port search).
  virtual void PumpUntil(const std::function<bool()>& done) = 0;
  // Asks the front end to end the process with exitCode (after a successful
  // download, or a refused start); does not return on a real front end.
  virtual void EndProcess(int exitCode) = 0;
};

}  // namespace lx70
