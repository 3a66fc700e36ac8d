// Message boxes take turns on a screen that shows one box at a time: a box
// that a worker asks for while another box is open (the quit question after
// Ctrl+C, say) waits until that one is answered, instead of being drawn over
// it and taking its keys. The user-interface thread marks its boxes open and
// closed; a worker's box is shown on that thread once none is open there.
//
// Threads: Opened and Closed on the user-interface thread, around a box's
// modal loop; RunWhenFree on workers (it waits on a condition, never spins).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "ui/ui_dispatcher.h"

namespace lx70 {

class ModalTurns {
 public:
  explicit ModalTurns(UiDispatcher& ui) : ui_(ui) {}

  void Opened() {
    std::lock_guard lock(mutex_);
    ++open_;
  }
  void Closed() {
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    closed_.notify_all();
  }
  bool AnyOpen() const {
    std::lock_guard lock(mutex_);
    return open_ > 0;
  }

  // Worker side: runs show on the user-interface thread at a moment when no
  // box is open there. A box opened between the wait and the turn (the
  // user-interface thread opens its own without waiting) sends the worker
  // back to wait.
  void RunWhenFree(const std::function<void()>& show) {
    for (bool shown = false; !shown;) {
      {
        std::unique_lock lock(mutex_);
        closed_.wait(lock, [this] { return open_ == 0; });
      }
      ui_.RunAndWait([&] {
        if (AnyOpen()) return;
        show();
        shown = true;
      });
    }
  }

 private:
  UiDispatcher& ui_;
  mutable std::mutex mutex_;
  std::condition_variable closed_;
  int open_ = 0;
};

}  // namespace lx70
