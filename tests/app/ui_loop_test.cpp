#include "ui/auto/ui_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lx70 {
namespace {

using namespace std::chrono_literals;

// Serves the loop on this (the user-interface) thread until done.
void ServeUntil(UiLoop& loop, const std::function<bool()>& done) {
  for (int rounds = 0; rounds < 100000 && !done(); ++rounds) loop.Serve(5ms);
  ASSERT_TRUE(done());
}

TEST(UiLoop, WorkersTasksRunOnTheUiThreadInOrderAndTheWorkerWaits) {
  UiLoop loop;
  const auto uiThread = std::this_thread::get_id();
  std::vector<int> order;  // touched only on the UI thread
  std::atomic<int> returned{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        bool ran = false;
        loop.RunAndWait([&] {
          EXPECT_EQ(std::this_thread::get_id(), uiThread);
          order.push_back(w * 1000 + i);
          ran = true;
        });
        // The call came back only after the task had run.
        EXPECT_TRUE(ran);
      }
      returned.fetch_add(1);
    });
  }
  ServeUntil(loop, [&] { return returned.load() == 3; });
  for (auto& t : workers) t.join();
  ASSERT_EQ(order.size(), 150u);
  // Each worker's tasks kept their order.
  for (int w = 0; w < 3; ++w) {
    int last = -1;
    for (int v : order) {
      if (v / 1000 != w) continue;
      EXPECT_GT(v % 1000, last);
      last = v % 1000;
    }
  }
}

TEST(UiLoop, ATaskThatWaitsForAnotherWorkerStillServesIt) {
  UiLoop loop;
  std::atomic<bool> secondRan{false};
  std::atomic<bool> firstDone{false};
  std::thread second;
  std::thread first([&] {
    loop.RunAndWait([&] {
      // Like a message box opened by a notification: while it waits it
      // serves the queue, so the second worker is not blocked.
      second = std::thread([&] { loop.RunAndWait([&] { secondRan = true; }); });
      loop.PumpUntil([&] { return secondRan.load(); });
    });
    firstDone = true;
  });
  ServeUntil(loop, [&] { return firstDone.load(); });
  first.join();
  second.join();
  EXPECT_TRUE(secondRan.load());
}

TEST(UiLoop, CallsFromTheUiThreadRunAtOnce) {
  UiLoop loop;
  int ran = 0;
  loop.RunAndWait([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

TEST(UiLoop, EndProcessFromAWorkerRunsTheHandlerOnTheUiThread) {
  UiLoop loop;
  const auto uiThread = std::this_thread::get_id();
  std::atomic<int> code{-1};
  std::thread::id handlerThread;
  loop.SetExitHandler([&](int c) {
    handlerThread = std::this_thread::get_id();
    code = c;
  });
  std::atomic<bool> back{false};
  std::thread worker([&] {
    loop.EndProcess(7);
    back = true;
  });
  ServeUntil(loop, [&] { return back.load(); });
  worker.join();
  EXPECT_EQ(code.load(), 7);
  EXPECT_EQ(handlerThread, uiThread);
}

}  // namespace
}  // namespace lx70
