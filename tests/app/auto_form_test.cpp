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

TEST(AutoForm, PrintsTheProgressEveryTenPercentWithoutATerminal) {
  UiLoop loop;
  Transcript out;
  AutoForm form(loop, out.Stream());
  // A job's bar: reset, every percent up to 100, reset at its end; then a
  // second job that gets to 25 %.
  form.SetText(control::kPercentLine1, "0%");
  for (int p = 1; p <= 100; ++p) form.SetText(control::kPercentLine1, std::to_string(p) + "%");
  form.SetText(control::kPercentLine1, "0%");
  for (const char* p : {"7%", "9%", "23%", "25%"}) form.SetText(control::kPercentLine1, p);
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{"progress 10%", "progress 20%", "progress 30%", "progress 40%",
                                                   "progress 50%", "progress 60%", "progress 70%", "progress 80%",
                                                   "progress 90%", "progress 100%", "progress 20%"}));
}

TEST(AutoForm, OnATerminalTheProgressIsOneLineRewrittenBelowTheStatusLines) {
  UiLoop loop;
  Transcript out;
  AutoOutput output;
  output.terminal = true;
  AutoForm form(loop, out.Stream(), output);
  std::string history;
  form.SetStatusHistorySource([&] { return history; });
  form.SetText(control::kPercentLine1, "1%");
  form.SetText(control::kPercentLine1, "2%");
  history += "9:5:7\xE2\x80\x94\xE2\x80\x94" "Restore NV fail!\n";
  form.SetText(control::kStatusLine1, "Restore NV fail!");
  form.SetText(control::kPercentLine1, "0%");
  // Each percent overwrites the one before; a status line takes the
  // progress line's place and the progress is drawn again below it; the
  // bar's reset leaves no progress line.
  EXPECT_EQ(out.Text(), "\r\033[Kprogress 1%\r\033[Kprogress 2%\r\033[K9:5:7——Restore NV fail!\nprogress 2%"
                        "\r\033[K");
}

TEST(AutoForm, PrintsEachStatusTextOnceWhenItFollowsItself) {
  UiLoop loop;
  Transcript out;
  AutoForm form(loop, out.Stream());
  std::string history;
  form.SetStatusHistorySource([&] { return history; });
  // Shown by the search without a history line, then logged by it.
  form.SetText(control::kStatusLine1, "Searching communication ports...");
  history += "9:5:7\xE2\x80\x94\xE2\x80\x94Searching communication ports...\n";
  form.SetText(control::kStatusLine1, "Searching communication ports...");
  // A job's last text, before and after its action log.
  history += "9:6:0\xE2\x80\x94\xE2\x80\x94" "Download fail\n9:6:0\xE2\x80\x94\xE2\x80\x94" "Download fail\n";
  form.SetText(control::kStatusLine1, "Download fail");
  // The same text later, after another one, is a new line.
  history += "9:6:1\xE2\x80\x94\xE2\x80\x94Searching communication ports...\n";
  form.SetText(control::kStatusLine1, "Searching communication ports...");
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{"Searching communication ports...", "9:6:0——Download fail",
                                                   "9:6:1——Searching communication ports..."}));
}

TEST(AutoForm, VerboseTakesARunOfOneExchangeTogetherAndEndsItAtAFailure) {
  UiLoop loop;
  Transcript out;
  AutoOutput output;
  output.verbose = true;
  AutoForm form(loop, out.Stream(), output);
  form.Exchange("stream.open", 5, true);
  for (int i = 0; i < 3; ++i) form.Exchange("stream.write", 4, true);
  form.Exchange("stream.write", 60000, false);
  form.Exchange("stream.write", 2, true);
  form.Note("stopping");  // a line of its own ends the run before it
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{"exchange stream.open 5 ms", "exchange stream.write x4 60012 ms failed",
                                                   "exchange stream.write 2 ms", "stopping"}));
  // Without -v nothing of it is printed.
  Transcript plain;
  AutoForm quietAboutExchanges(loop, plain.Stream());
  quietAboutExchanges.Exchange("diag.esn", 2, true);
  quietAboutExchanges.Note("x");
  EXPECT_EQ(plain.Lines(), (std::vector<std::string>{"x"}));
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
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{
                             "[LX70 Updater] The update was successful.",
                             "[Warning] Are you sure to quit?",
                             "answer No",
                             "[LX70Updater] Access to C:\\x\\Channel1.nvm was denied.",
                         }));
  // A path the updater names in its own way is shown as the user gave it.
  form.AddShownPath("Z:\\home\\u\\doc.lx70", "doc.lx70");
  form.OwnBox("LX70Updater", "The file Z:\\home\\u\\doc.lx70 is not a valid document.", BoxIcon::Exclamation);
  EXPECT_EQ(out.Lines().back(), "[LX70Updater] The file doc.lx70 is not a valid document.");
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
