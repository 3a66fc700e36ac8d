/*
 * Drives the form that prints to a stream instead of opening windows, and compares the whole
 * printed transcript with the expected lines. Status changes are printed from a history text that
 * the test owns and the form reads through a callback, so each test extends the history before it
 * sets the control. Boxes become printed lines with a chosen answer. The last test sends both
 * kinds of output from a worker while the main thread serves the loop.
 */
#include "ui/auto/auto_form.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app_rig.h"
#include "ui/control_ids.h"

namespace lx70 {
namespace {

using testing::Transcript;
using namespace std::chrono_literals;

TEST(AutoForm, PrintsStatusLinesAsTheHistoryGrowsWithTheirStamps) {
  UiLoop loop;
  Transcript out;
  AutoForm form(loop, out.Stream());
  std::string history;
  form.SetStatusHistorySource([&] { return history; });

  // The search's ready state shows without a history line, again and again.
  form.SetText(control::kStatusLine1, "Ready to start update.");
  form.SetText(control::kStatusLine1, "Ready to start update.");
  // The literal is split after \x94 because the D that follows is a hex digit and would be read as
  // part of the escape.
  history += "2010.11.8 9:5:7\xE2\x80\x94\xE2\x80\x94" "Downloading...\n";
  form.SetText(control::kStatusLine1, "Downloading...");
  // Two lines before the next change of the control: both are printed.
  history += "Reading NV\n2010.11.8 9:6:0\xE2\x80\x94\xE2\x80\x94" "Download fail\n";
  form.SetText(control::kStatusLine1, "Download fail");
  // The job replaces the history with its status header.
  history = "Current Version : V1\nDownload Version : C:\\w\n\n";
  // The new history is shorter than what was already printed and the control's text is unchanged,
  // yet the header must be printed from its first line, the empty one included.
  form.SetText(control::kStatusLine1, "Download fail");
  history += "Writing\n";
  form.SetText(control::kStatusLine1, "Writing");

  EXPECT_EQ(out.Lines(), (std::vector<std::string>{
                             "Ready to start update.",
                             "2010.11.8 9:5:7——Downloading...",
                             "Reading NV",
                             "2010.11.8 9:6:0——Download fail",
                             "Current Version : V1",
                             "Download Version : C:\\w",
                             "",
                             "Writing",
                         }));
}

TEST(AutoForm, PrintsEachProgressChangeOnce) {
  UiLoop loop;
  Transcript out;
  AutoForm form(loop, out.Stream());
  // Five calls give three lines: a percentage equal to the one before it prints nothing.
  for (const char* p : {"0%", "0%", "1%", "1%", "100%"}) form.SetText(control::kPercentLine1, p);
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{"progress 0%", "progress 1%", "progress 100%"}));
}

TEST(AutoForm, AcknowledgesBoxesWithTheirDefaultButton) {
  UiLoop loop;
  Transcript out;
  AutoForm form(loop, out.Stream());
  EXPECT_EQ(form.OwnBox("LX70 Updater", "The update was successful.", BoxIcon::Information),
            BoxAnswer::Ok);
  EXPECT_EQ(form.OwnBox("Warning", "Are you sure to quit?", BoxIcon::Stop, BoxButtons::YesNo),
            BoxAnswer::No);
  form.ShowFileError(FileErrorCause::AccessDenied, "C:\\x\\Channel1.nvm");
  EXPECT_FALSE(form.AskSaveFileName("Untitled").has_value());
  // Only the yes/no box adds an answer line. The box with a lone OK and the refused save dialog
  // leave no trace of an answer.
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{
                             "[LX70 Updater] The update was successful.",
                             "[Warning] Are you sure to quit?",
                             "answer No",
                             "[LX70Updater] Access to C:\\x\\Channel1.nvm was denied.",
                         }));
  // --resume answers the questions Yes.
  form.AnswerYes(true);
  EXPECT_EQ(form.OwnBox("LX70 Updater", "Resume?", BoxIcon::Exclamation, BoxButtons::YesNo), BoxAnswer::Yes);
  EXPECT_EQ(out.Lines().back(), "answer Yes");
}

TEST(AutoForm, ABoxFromAWorkerIsPrintedOnTheUiThreadInItsPlace) {
  UiLoop loop;
  Transcript out;
  AutoForm form(loop, out.Stream());
  std::string history;
  form.SetStatusHistorySource([&] { return history; });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    loop.RunAndWait([&] {
      history += "Restore NV fail!\n";
      form.SetText(control::kStatusLine1, "Restore NV fail!");
    });
    form.OwnBox("Error", "Download failure, Please download again!", BoxIcon::Error);
    done = true;
  });
  // The worker blocks in RunAndWait until this thread serves its task, so joining before this loop
  // would deadlock. The count bounds the wait should the worker not finish.
  for (int i = 0; i < 100000 && !done.load(); ++i) loop.Serve(5ms);
  worker.join();
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{"Restore NV fail!",
                                                   "[Error] Download failure, Please download again!"}));
}

}  // namespace
}  // namespace lx70
