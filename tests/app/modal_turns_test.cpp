#include "ui/modal_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/auto/ui_loop.h"

namespace lx70 {
namespace {

// A question open on the user-interface thread (the quit question after
// Ctrl+C) while a job asks for its box: the job's box comes only after the
// question was answered, and on the user-interface thread.
TEST(ModalTurns, AWorkersBoxWaitsUntilTheOpenQuestionIsAnswered) {
  UiLoop loop;
  ModalTurns turns(loop);
  std::mutex mutex;
  std::vector<std::string> events;
  auto note = [&](std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  };

  turns.Opened();  // the question
  std::atomic<bool> asking{false};
  std::atomic<bool> shown{false};
  std::thread job([&] {
    asking = true;
    turns.RunWhenFree([&] {
      note(loop.OnUiThread() ? "job box on the ui thread" : "job box elsewhere");
      shown = true;
    });
  });
  while (!asking.load()) std::this_thread::yield();
  // The question's modal loop keeps serving the job's tasks meanwhile.
  for (int i = 0; i < 20; ++i) loop.Serve(std::chrono::milliseconds(5));
  EXPECT_FALSE(shown.load()) << "drawn over the open question";
  note("question answered");
  turns.Closed();
  while (!shown.load()) loop.Serve(std::chrono::milliseconds(5));
  job.join();
  EXPECT_EQ(events, (std::vector<std::string>{"question answered", "job box on the ui thread"}));
}

}  // namespace
}  // namespace lx70
