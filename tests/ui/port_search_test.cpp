#include "jobs/port_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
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
      env, 0, {nullptr, [&] { return rig.clock.NowMs() - start >= 10000; }, [&](int looks, bool hit) {
              EXPECT_FALSE(hit);
              EXPECT_EQ(looks, static_cast<int>(lookTimes.size()) + 1);
              lookTimes.push_back(rig.clock.NowMs() - start);
              opensAfter.push_back(registry.opens.load());
            }});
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
  EXPECT_TRUE(WaitForStickPorts(env, 0, {nullptr, nullptr, [&](int n, bool) { looks = n; }}));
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
    result = WaitForStickPorts(env, 0, {&gate, nullptr, [&](int, bool) {
                                       std::lock_guard lock(mutex);
                                       lookTimes.push_back(rig.clock.NowMs());
                                     }});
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

}  // namespace
}  // namespace lx70
