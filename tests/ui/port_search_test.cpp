#include "jobs/port_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/scaled_clock.h"
#include "update_rig.h"

namespace lx70 {
namespace {

using testing::QueueDispatcher;
using testing::UpdateRig;

LocalTime FixedTime() { return {2010, 11, 8, 9, 5, 7}; }

// Polls cond every millisecond of real time, at most limit times.
template <typename Cond>
bool Eventually(Cond cond, int limit = 20000) {
  for (int i = 0; i < limit; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// Real threads on a clock a thousand times faster than the wall: the port
// search thread, the user-interface thread of the queue and the job thread.
// Wine returns at once from sleeps below 1 ms, which would starve the
// threads there, so the Windows build runs ten times slower.
#ifdef _WIN32
constexpr double kThreadedTimeScale = 0.01;
#else
constexpr double kThreadedTimeScale = 0.001;
#endif

class ThreadedView : public ::testing::Test {
 protected:
  ScaledClock fast{kThreadedTimeScale, &FixedTime};
  QueueDispatcher queue;
  UpdateRig rig{{}, {}, testing::SmallImageSet(), {.clock = &fast, .dispatcher = &queue}};

  void TearDown() override {
    // The view ends its threads on the user-interface thread.
    queue.RunAndWait([&] { rig.view.reset(); });
  }
  void OnUi(const std::function<void()>& f) { queue.RunAndWait(f); }
  bool UpdateEnabled() { return rig.form.Enabled(control::kUpdateButton) == true; }
};

TEST_F(ThreadedView, SearchFindsLosesAndFindsTheStickAgain) {
  OnUi([&] { rig.view->StartPortSearch(0); });
  EXPECT_EQ(rig.view->LineBeingSearched(), 0);

  // Found: port, versions, ready text, UPDATE available. The versions are
  // shown just before the port label, so wait for both.
  ASSERT_TRUE(Eventually([&] {
    bool ready = false;
    OnUi([&] { ready = UpdateEnabled() && rig.form.Text(control::kPortLine1) == "COM7"; });
    return ready;
  }));
  EXPECT_EQ(rig.form.Text(control::kCurrentWindows), "2009-11-20 (Windows)");
  EXPECT_EQ(rig.form.Text(control::kStatusLine1), "Ready to start update.");
  EXPECT_EQ(rig.view->StatusHistory(0).find("Searching communication ports...\n") != std::string::npos, true);

  // Lost: the fifth poll without ports clears the Windows and Mac versions.
  rig.stick.Unplug();
  // Read on the user-interface thread, so that one refresh is seen whole.
  ASSERT_TRUE(Eventually([&] {
    bool cleared = false;
    OnUi([&] { cleared = rig.form.Text(control::kCurrentWindows) == "NULL"; });
    return cleared;
  }));
  EXPECT_EQ(rig.form.Text(control::kCurrentMac), "NULL");
  EXPECT_EQ(rig.form.Text(control::kStatusLine1), "Searching communication ports...");
  EXPECT_FALSE(UpdateEnabled());
  EXPECT_EQ(rig.doc->Line(0).VersionSlot(kSlotWindows), "");

  rig.stick.PlugIn();
  EXPECT_TRUE(Eventually([&] { return UpdateEnabled(); }));
}

TEST_F(ThreadedView, UpdateButtonPausesTheSearchAndRunsTheJobToTheEnd) {
  OnUi([&] { rig.view->StartPortSearch(0); });
  ASSERT_TRUE(Eventually([&] { return UpdateEnabled() && rig.doc->Line(0).State() == LineState::Identified; }));
  rig.PrepareLineOnePaths();
  OnUi([&] { rig.view->StartJob(0); });
  EXPECT_FALSE(rig.view->PortSearchActive(0));  // paused before the job began
  EXPECT_EQ(rig.form.Picture(control::StatusPicture(0)), control::kBitmapRunning);
  ASSERT_TRUE(Eventually([&] { return !rig.view->JobThreadRunning(0); }, 60000));
  EXPECT_EQ(queue.ExitCodes(), std::vector<int>{0});
  EXPECT_TRUE(rig.stick.Judge(testing::ExpectedFlash(rig.set)).Passed());
  // A successful job leaves the search paused: the process ends.
  EXPECT_FALSE(rig.view->PortSearchActive(0));
}

TEST_F(ThreadedView, FinishJobResumesTheSearch) {
  OnUi([&] { rig.view->StartPortSearch(0); });
  ASSERT_TRUE(Eventually([&] { return UpdateEnabled() && rig.doc->Line(0).State() == LineState::Identified; }));
  rig.PrepareLineOnePaths();
  rig.files.Delete(WorkFolderPath("armprg.bin"));  // the programmer cannot be loaded
  rig.dialogs.OnBox([](const BoxRequest&) {});
  OnUi([&] { rig.view->StartJob(0); });
  ASSERT_TRUE(Eventually([&] { return !rig.view->JobThreadRunning(0); }, 60000));
  EXPECT_EQ(rig.form.Picture(control::StatusPicture(0)), control::kBitmapFail);
  EXPECT_TRUE(rig.view->PortSearchActive(0));
  EXPECT_TRUE(Eventually([&] { return UpdateEnabled(); }));
  EXPECT_EQ(rig.ActionLogs().size(), 1u);
}

// Counts every key the updater opens, so that a test sees how often the
// registry is read.
class CountingRegistry final : public Registry {
 public:
  explicit CountingRegistry(Registry& inner) : inner_(inner) {}
  std::uint32_t OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                        std::unique_ptr<RegistryHandle>* handle) override {
    opens.fetch_add(1);
    return inner_.OpenKey(root, path, access, handle);
  }
  std::atomic<int> opens{0};

 private:
  Registry& inner_;
};

class PortWaitTest : public ::testing::Test {
 protected:
  PortWaitTest() { env.platform.registry = &registry; }

  // The port search's wait for line 1, with its hooks.
  PortWait SearchWait(SearchGate* gate, std::function<bool()> stopping,
                      std::function<void(int looks, bool found)> afterLook) {
    PortWait wait = LinePortWait(env, 0, kStickWaits.search);
    wait.gate = gate;
    wait.stopping = std::move(stopping);
    wait.afterLook = [afterLook](int looks, bool found) {
      afterLook(looks, found);
      return true;
    };
    return wait;
  }

  UpdateRig rig;
  CountingRegistry registry{rig.stick};
  JobEnvironment env = rig.view->Environment();
};

TEST_F(PortWaitTest, AbsentStickIsLookedForEvery100MsOfClockTime) {
  rig.stick.Unplug();
  const std::uint64_t start = rig.clock.NowMs();
  std::vector<std::uint64_t> lookTimes;
  std::vector<int> opensAfter;
  const bool found = WaitForStickPorts(
      SearchWait(nullptr, [&] { return rig.clock.NowMs() - start >= 10000; }, [&](int looks, bool hit) {
        EXPECT_FALSE(hit);
        EXPECT_EQ(looks, static_cast<int>(lookTimes.size()) + 1);
        lookTimes.push_back(rig.clock.NowMs() - start);
        opensAfter.push_back(registry.opens.load());
      }));
  EXPECT_FALSE(found);
  // At once, then every 100 ms: 0, 100, ..., 9900.
  ASSERT_EQ(lookTimes.size(), 100u);
  for (std::size_t i = 0; i < lookTimes.size(); ++i) EXPECT_EQ(lookTimes[i], 100 * i);
  // Each look reads the same keys; nothing is read between looks.
  ASSERT_GT(opensAfter[0], 0);
  EXPECT_EQ(registry.opens.load(), 100 * opensAfter[0]);
}

TEST_F(PortWaitTest, PresentStickIsFoundAtTheFirstLook) {
  const std::uint64_t start = rig.clock.NowMs();
  int looks = 0;
  EXPECT_TRUE(WaitForStickPorts(SearchWait(nullptr, nullptr, [&](int n, bool) { looks = n; })));
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(rig.clock.NowMs(), start);
  EXPECT_EQ(rig.doc->Line(0).record.DiagPort(), rig.stick.Presence().ports.diag);
}

TEST_F(PortWaitTest, SearchGatePausesBetweenLooksAndAResumedSearchLooksAtOnce) {
  rig.stick.Unplug();
  SearchGate gate;
  std::mutex mutex;
  std::vector<std::uint64_t> lookTimes;
  auto looksSoFar = [&] {
    std::lock_guard lock(mutex);
    return lookTimes.size();
  };
  bool result = true;
  std::thread search([&] {
    result = WaitForStickPorts(SearchWait(&gate, nullptr, [&](int, bool) {
      std::lock_guard lock(mutex);
      lookTimes.push_back(rig.clock.NowMs());
    }));
  });
  ASSERT_TRUE(Eventually([&] { return looksSoFar() >= 3; }));
  gate.RequestPause();
  ASSERT_TRUE(Eventually([&] { return gate.Paused(); }));
  const std::size_t looksAtPause = looksSoFar();
  const int opensAtPause = registry.opens.load();
  const std::uint64_t pausedAt = rig.clock.NowMs();
  rig.clock.Advance(5000);  // time passes while the job runs
  EXPECT_EQ(looksSoFar(), looksAtPause);
  EXPECT_EQ(registry.opens.load(), opensAtPause);  // a paused search reads nothing
  gate.Resume();
  ASSERT_TRUE(Eventually([&] { return looksSoFar() > looksAtPause; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(lookTimes[looksAtPause], pausedAt + 5000);  // no pause of its own first
    for (std::size_t i = 1; i < looksAtPause; ++i) EXPECT_EQ(lookTimes[i] - lookTimes[i - 1], 100u);
  }
  gate.Quit();
  search.join();
  EXPECT_FALSE(result);
}

// Each wait's pacing, against a stick whose ports are there from 2500 ms of
// clock time on: when it looks, when it returns, and that every pause it
// took is in the line's ledger. The job's waits pause after each look, the
// finding one too where its pacing says so, and tell a miss only once its
// pause has passed.
TEST_F(PortWaitTest, EachWaitLooksAndPausesAsItsPacingSays) {
  struct Row {
    const char* name;
    PortLooks pacing;
    std::vector<std::uint64_t> looks;  // clock times of the looks
    std::uint64_t returnsAt;
  };
  const Row rows[] = {
      {"search", kStickWaits.search, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300,
                                      1400, 1500, 1600, 1700, 1800, 1900, 2000, 2100, 2200, 2300, 2400, 2500},
       2500},
      {"job", kStickWaits.job, {0, 1000, 2000, 3000}, 4000},
      {"replug", kStickWaits.replug, {0, 1000, 2000, 3000}, 3000},
      {"command", kStickWaits.command, {0, 500, 1000, 1500, 2000, 2500}, 2500},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    env.pauses->Clear(0);
    const std::uint64_t start = rig.clock.NowMs();
    auto now = [&] { return rig.clock.NowMs() - start; };
    std::vector<std::string> events;
    std::vector<std::uint64_t> looks;
    PortWait wait = LinePortWait(env, 0, row.pacing);
    wait.look = [&] {
      looks.push_back(now());
      events.push_back("look");
      return now() >= 2500;
    };
    wait.afterMissPause = [&](int misses) {
      events.push_back("missed " + std::to_string(misses) + " at " + std::to_string(now()));
      EXPECT_EQ(static_cast<std::size_t>(misses), looks.size());
    };
    ASSERT_TRUE(WaitForStickPorts(wait));
    EXPECT_EQ(looks, row.looks);
    EXPECT_EQ(now(), row.returnsAt);
    EXPECT_EQ(env.pauses->TotalMs(0), row.returnsAt);
    // A miss is told after its pause, right before the next look.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < row.looks.size(); ++i) {
      expected.push_back("look");
      if (i + 1 < row.looks.size()) {
        expected.push_back("missed " + std::to_string(i + 1) + " at " +
                           std::to_string(row.looks[i] + row.pacing.afterMissMs));
      }
    }
    EXPECT_EQ(events, expected);
  }
}

// A bounded wait (the service commands') ends after the look that passed
// its bound, without a pause after it; a stop asked for ends a wait before
// its next look.
TEST_F(PortWaitTest, ABoundOrAStopEndsTheWaitWithoutAFurtherPause) {
  const std::uint64_t start = rig.clock.NowMs();
  auto now = [&] { return rig.clock.NowMs() - start; };
  std::vector<std::uint64_t> looks;
  PortWait bounded = LinePortWait(env, 0, kStickWaits.command);
  bounded.look = [&] {
    looks.push_back(now());
    return false;
  };
  bounded.afterLook = [&](int, bool) { return now() < 1200; };
  EXPECT_FALSE(WaitForStickPorts(bounded));
  EXPECT_EQ(looks, (std::vector<std::uint64_t>{0, 500, 1000, 1500}));
  EXPECT_EQ(now(), 1500u);

  looks.clear();
  const std::uint64_t stopStart = now();
  PortWait stopped = LinePortWait(env, 0, kStickWaits.job);
  stopped.look = bounded.look;
  stopped.stopping = [&] { return looks.size() == 2; };
  EXPECT_FALSE(WaitForStickPorts(stopped));
  EXPECT_EQ(looks, (std::vector<std::uint64_t>{stopStart, stopStart + 1000}));
  EXPECT_EQ(now(), stopStart + 2000);
}

}  // namespace
}  // namespace lx70
