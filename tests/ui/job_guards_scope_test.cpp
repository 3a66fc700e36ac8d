// The view holds the platform's job guards for exactly the life of a job.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/job_guards.h"
#include "update_rig.h"

namespace lx70 {
namespace {

using testing::UpdateRig;

// Notes what the job had done when the guards were taken and released.
class RecordingGuards final : public JobGuards {
 public:
  explicit RecordingGuards(UpdateRig*& rig) : rig_(rig) {}
  void JobStarted(std::string_view) override { Note("started"); }
  void JobEnded(std::string_view) override { Note("ended"); }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void Note(const std::string& what) {
    // Whether the job had already come to its outcome: the process ended
    // after a success, or FinishJob's Fail picture.
    const bool over = !rig_->ui.ExitCodes().empty() ||
                      rig_->form.Picture(control::StatusPicture(0)) == control::kBitmapFail;
    std::lock_guard lock(mutex_);
    events_.push_back(what + (over ? " after the outcome" : " before the outcome"));
  }
  UpdateRig*& rig_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class JobGuardsAroundTheJob : public ::testing::Test {
 protected:
  void Start() {
    rig.AddResources();
    ASSERT_EQ(rig.Start(), ViewStart::Run);
    rig.ui.PumpUntil([&] { return rig.form.Enabled(control::kUpdateButton) == true; });
  }
  void RunJob() {
    rig.view->StartJob(0);
    rig.ui.PumpUntil([&] { return !rig.view->JobThreadRunning(0); });
  }

  UpdateRig* self = nullptr;
  RecordingGuards guards{self};
  UpdateRig rig{{}, {}, testing::SmallImageSet(), testing::RigOptions{true, true, nullptr, nullptr, &guards}};
  void SetUp() override { self = &rig; }
};

TEST_F(JobGuardsAroundTheJob, TakenForTheJobAndReleasedAfterASuccess) {
  Start();
  EXPECT_TRUE(guards.Events().empty());  // the port search takes none
  RunJob();
  EXPECT_EQ(guards.Events(), (std::vector<std::string>{"started before the outcome", "ended after the outcome"}));
  EXPECT_EQ(rig.ui.ExitCodes(), std::vector<int>{0});
}

TEST_F(JobGuardsAroundTheJob, ReleasedAfterAFailedJob) {
  Start();
  rig.files.Delete(WorkFolderPath("armprg.bin"));  // the programmer cannot be loaded
  rig.dialogs.OnBox([](const BoxRequest&) {});
  RunJob();
  EXPECT_EQ(guards.Events(), (std::vector<std::string>{"started before the outcome", "ended after the outcome"}));
  EXPECT_EQ(rig.form.Picture(control::StatusPicture(0)), control::kBitmapFail);
}

}  // namespace
}  // namespace lx70
