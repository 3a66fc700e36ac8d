#include "jobs/port_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
class ThreadedView : public ::testing::Test {
 protected:
  ScaledClock fast{0.001, &FixedTime};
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

}  // namespace
}  // namespace lx70
