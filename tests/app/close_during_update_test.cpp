// Closing the updater while it writes the stick: the confirmed close stops
// the job at a safe point, keeps the form served meanwhile, deletes the
// images only once the job thread has ended, and the next run finishes the
// update.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "app/auto_session.h"
#include "app/lumard_app.h"
#include "app_rig.h"
#include "firmware/image_catalogue.h"
#include "ui/auto/auto_form.h"
#include "ui/auto/ui_loop.h"

namespace lx70 {
namespace {

using testing::AppRig;
using testing::Transcript;

constexpr std::chrono::milliseconds kServe{5};

TEST(CloseDuringUpdate, YesStopsTheJobAtASafePointThenClosesAndTheNextRunFinishes) {
  AppRig rig;
  std::atomic<bool> inImages{false};
  rig.stick.SetEventSink([&](std::string_view line) {
    if (line.find("image 3 (") != std::string_view::npos) inImages = true;
  });
  Transcript out;
  {
    UiLoop loop;
    AutoForm form(loop, out.Stream());
    form.AnswerYes(true);  // the user's Yes to the close question
    CLumardApp app(rig.MakePlatform(), form, form, loop, "000000");
    ASSERT_TRUE(app.InitInstance({}, {}).run);
    while (!form.UpdateEnabled()) loop.Serve(kServe);
    app.View().StartJob(0);
    while (!inImages.load()) loop.Serve(kServe);

    EXPECT_FALSE(app.Close()) << "the close waits for the job to stop";
    EXPECT_TRUE(app.ClosePending());
    // Asked again while it stops: no second question, still waiting.
    EXPECT_FALSE(app.Close());
    bool imagesWhileRunning = true;
    while (!app.ReadyToClose()) {
      if (app.View().JobThreadRunning(0) && !rig.files.FileExists(AppRig::WorkFile("efs.mbn"))) {
        imagesWhileRunning = false;
      }
      loop.Serve(kServe);
    }
    EXPECT_TRUE(imagesWhileRunning) << "an image was deleted while the job could still read it";
    EXPECT_TRUE(rig.files.FileExists(AppRig::WorkFile("amss.mbn")));
    EXPECT_TRUE(app.Close());
    EXPECT_FALSE(rig.files.FileExists(AppRig::WorkFile("amss.mbn")));

    const std::string history = app.View().StatusHistory(0);
    EXPECT_NE(history.find("——Stopping the update at a safe point...\n"), std::string::npos) << history;
    EXPECT_NE(history.find("——action stop!\n"), std::string::npos) << history;
    EXPECT_EQ(history.find("open file fail!"), std::string::npos) << history;
    int questions = 0;
    for (const std::string& l : out.Lines()) questions += l.rfind("[Warning] Update is running", 0) == 0 ? 1 : 0;
    EXPECT_EQ(questions, 1);
  }
  rig.stick.SetEventSink({});
  EXPECT_EQ(rig.stick.Stick().Mode(), StickMode::Programmer);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::StreamSecurity), 1u) << "a second pass after the stop";

  // The next run finds the stick in its programmer and finishes the update.
  Transcript second;
  AutoSession session(rig.MakePlatform(), "000000", second.Stream(), {});
  EXPECT_EQ(session.Run({}), kExitSuccess) << second.Text();
  const StickVerdict verdict = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_TRUE(verdict.Passed()) << verdict.Summary();
}

}  // namespace
}  // namespace lx70
