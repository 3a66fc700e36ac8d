#include "app/auto_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

#include "app_rig.h"
#include "firmware/image_catalogue.h"
#include "jobs/line_record.h"
#include "nv/nv_backup_file.h"
#include "ui/lumard_view.h"

namespace lx70 {
namespace {

using testing::AppRig;
using testing::Transcript;

// Compares whole lines, so a status line with a time stamp in front does not match its bare text;
// AnyEndsWith is for those.
bool Contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
}

// The size test comes first because l.size() - text.size() is unsigned: for a line shorter than
// the text it would wrap to a huge position and compare would throw.
bool AnyEndsWith(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0;
  });
}

// The session is a local, so it is destroyed before the caller sees the exit code. Checks on files
// made after this call therefore include what the teardown removes.
int RunSession(AppRig& rig, Transcript& out, std::string_view document = {}) {
  AutoSession session(rig.MakePlatform(), "000000", out.Stream(), {});
  return session.Run(document);
}

TEST(AutoSession, UpdatesTheStickAndEndsWithZero) {
  AppRig rig;
  Transcript out;
  EXPECT_EQ(RunSession(rig, out), kExitSuccess);

  const std::vector<std::string> lines = out.Lines();
  EXPECT_TRUE(Contains(lines, "Ready to start update."));
  EXPECT_TRUE(Contains(lines, "press UPDATE"));
  EXPECT_TRUE(Contains(lines, "progress 100%"));
  EXPECT_TRUE(AnyEndsWith(lines, "——Downloading..."));
  // Each stage once, with its time left.
  const auto stageLines =
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("== ", 0) == 0; });
  EXPECT_EQ(stageLines, 13);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("== Writing image 6 of 6, ", 0) == 0 && l.find(" left") != std::string::npos;
  }));
  EXPECT_TRUE(Contains(lines, "[LX70 Updater] The update was successful."));
  // The stick holds exactly the image set, its NV items are back.
  const StickVerdict verdict = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_TRUE(verdict.Passed()) << verdict.Summary();
  // No action log; the extracted images are gone; the NV backup is whole.
  EXPECT_TRUE(rig.files.List(std::string(testing::kStartDirectory) + "\\Logs").empty());
  for (std::string_view name : kDeletedImageFiles) {
    EXPECT_FALSE(rig.files.FileExists(AppRig::WorkFile(name))) << name;
  }
  const auto backup = rig.files.Contents(testing::kRigNvFile);
  ASSERT_TRUE(backup.has_value());
  EXPECT_EQ(backup->size(), kNvFileSize);
}

TEST(AutoSession, AFailedJobEndsWithOneAndLeavesAnActionLog) {
  // The downloader never starts the programmer.
  FaultScript faults({FaultRule{StickCommand::DmssGo, -1, 1, 0, FaultAction::Nak, 1}});
  AppRig rig(faults);
  Transcript out;
  EXPECT_EQ(RunSession(rig, out), kExitJobFailed);

  const std::vector<std::string> logs = rig.files.List(std::string(testing::kStartDirectory) + "\\Logs");
  // Asserted rather than expected, since logs[0] is read next and must exist.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("\\Logs\\ActionLog1_"), std::string::npos) << logs[0];
  const std::vector<std::string> lines = out.Lines();
  EXPECT_TRUE(Contains(lines, "press UPDATE"));
  EXPECT_FALSE(Contains(lines, "[LX70 Updater] The update was successful."));
  // The frame closed normally: the view's destruction removed the images.
  EXPECT_FALSE(rig.files.FileExists(AppRig::WorkFile("amss.mbn")));
  // The images never reached the stick whole, so its flash must differ from the set that the
  // successful run leaves there.
  EXPECT_FALSE(rig.stick.Judge(testing::ExpectedFlash(rig.set)).flashMatches);
}

TEST(AutoSession, ASecondCopyShowsItsBoxWritesNothingAndEndsBusy) {
  AppRig rig;
  rig.instances.HoldElsewhere(kInstanceMutexName);
  Transcript out;
  // A script must not read the refusal as a success.
  EXPECT_EQ(RunSession(rig, out), kExitBusy);
  EXPECT_TRUE(Contains(out.Lines(),
                       "[LX70 Updater] Another update is in progress. Please complete this one and try again!"));
  EXPECT_FALSE(rig.files.FolderExists(kWorkFolder));
  EXPECT_FALSE(rig.stick.Stick().State().newFirmware);
}

TEST(AutoSession, ASecondCopyOnAGermanSystemSpeaksGerman) {
  AppRig rig({}, kLangGermanGermany);
  rig.instances.HoldElsewhere(kInstanceMutexName);
  Transcript out;
  EXPECT_EQ(RunSession(rig, out), kExitBusy);
  EXPECT_TRUE(Contains(out.Lines(),
                       "[LX70 Updater] Ein anderes Update wird gerade durchgeführt. Bitte warten Sie "
                       "bis der Vorgang beendet wird und versuchen Sie es anschließend erneut!"));
}

TEST(AutoSession, AWorkFolderThatCannotBeMadeRefusesTheStart) {
  AppRig rig;
  rig.files.FailCreateFolder("C:\\Program Files\\Windows Service");
  Transcript out;
  EXPECT_EQ(RunSession(rig, out), kExitRefused);
  EXPECT_TRUE(Contains(out.Lines(), "[LX70Updater] source file path error!"));
}

TEST(AutoSession, ARefusedDocumentFileRefusesTheStartBeforeAnythingIsWritten) {
  AppRig rig;
  // Seven records of zero bytes: a length that is a whole multiple of the record size is not
  // enough for the file to be accepted.
  rig.files.AddFile("C:\\work\\short.lx70", Bytes(kLineRecordSize * 7, 0));
  Transcript out;
  EXPECT_EQ(RunSession(rig, out, "C:\\work\\short.lx70"), kExitRefused);
  EXPECT_FALSE(out.Lines().empty());  // the refusal's message
  EXPECT_FALSE(rig.files.FolderExists(kWorkFolder));
}

// SIGINT/SIGTERM as the session sees them: counted while the job runs and
// handed over at its next turn. The first is raised at the partition table;
// the second is handed over once gapMs of clock time have passed since the
// session took the first (gapMs 0: together with it).
struct FakeSignals {
  // Keeps a reference to the rig's clock, so the rig must outlive this object.
  explicit FakeSignals(VirtualClock& c, std::uint64_t gap) : clock(c), gapMs(gap) {}
  VirtualClock& clock;
  std::uint64_t gapMs;
  // Atomic because the stick's event sink sets it while the job runs, and the session reads it
  // through the second hook.
  std::atomic<bool> raise{false};
  bool inJobSeen = false;
  bool firstTaken = false;
  bool secondTaken = false;
  std::uint64_t firstTakenAt = 0;

  // Both hooks capture this object by pointer, so it must stay alive and in place for as long as
  // the session may call them. The first hook only ever turns inJobSeen on. The second returns how
  // many new signals have arrived since its last call.
  InterruptHooks Hooks() {
    return {[this](bool inJob) { inJobSeen = inJobSeen || inJob; },
            [this]() -> unsigned {
              if (!firstTaken && raise.load()) {
                firstTaken = true;
                firstTakenAt = clock.NowMs();
                // No gap: both arrive before the session's next look.
                if (gapMs == 0) secondTaken = true;
                // With gap 0 one call reports 2. secondTaken is already set by then, so the branch
                // below cannot report a third signal later.
                return gapMs == 0 ? 2 : 1;
              }
              // With a gap of 30000 and the first signal taken at 1000 ms, calls return 0 until
              // the clock reads 31000, and the first call from then on returns 1. The clock is
              // only looked at when the session asks, so the real distance may be longer than the
              // gap, never shorter.
              if (firstTaken && !secondTaken && clock.NowMs() - firstTakenAt >= gapMs) {
                secondTaken = true;
                return 1;
              }
              return 0;
            }};
  }
};

// Must equal the printed line to the letter, because the tests compare and count whole lines.
constexpr const char* kSignalWarning =
    "Stopping now can leave the stick in its downloader. A second signal within 5 s stops the update at its "
    "next safe point.";

int RunWithSignals(AppRig& rig, FakeSignals& signals, Transcript& out) {
  // The sink refers to signals and remains installed on the stick after this function returns, so
  // the caller keeps signals alive while it still uses the stick. It may set raise more than once;
  // firstTaken makes only the first count.
  rig.stick.SetEventSink([&](std::string_view line) {
    if (line.find("partition table") != std::string_view::npos) signals.raise = true;
  });
  AutoSession session(rig.MakePlatform(), "000000", out.Stream(), {}, false, signals.Hooks());
  return session.Run({});
}

TEST(AutoSessionSignals, ASecondSignalWithinFiveSecondsStopsTheJobAtItsNextSafePoint) {
  AppRig rig;
  FakeSignals signals(rig.clock, 0);
  Transcript out;
  EXPECT_EQ(RunWithSignals(rig, signals, out), kExitJobFailed);
  const std::vector<std::string> lines = out.Lines();
  EXPECT_TRUE(signals.inJobSeen);
  EXPECT_TRUE(Contains(lines, kSignalWarning));
  EXPECT_TRUE(AnyEndsWith(lines, "——Stopping the update at a safe point..."));
  EXPECT_TRUE(AnyEndsWith(lines, "——action stop!"));
  EXPECT_FALSE(Contains(lines, "[LX70 Updater] The update was successful."));
  // Stopped between two images: left in its programmer, no second pass.
  EXPECT_EQ(rig.stick.Stick().Mode(), StickMode::Programmer);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::StreamSecurity), 1u);
}

TEST(AutoSessionSignals, ASecondSignalLongAfterTheFirstOnlyWarnsAgain) {
  AppRig rig;
  // Far beyond the window, so that the job thread's own pace between two
  // looks of the session cannot bring the two within 5 s.
  FakeSignals signals(rig.clock, 30000);
  Transcript out;
  EXPECT_EQ(RunWithSignals(rig, signals, out), kExitSuccess);
  const std::vector<std::string> lines = out.Lines();
  ASSERT_TRUE(signals.secondTaken) << "the job ended before the second signal";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kSignalWarning)), 2);
  EXPECT_FALSE(AnyEndsWith(lines, "——Stopping the update at a safe point..."));
  EXPECT_TRUE(rig.stick.Judge(testing::ExpectedFlash(rig.set)).Passed());
}

TEST(AutoSessionSignals, SignalsAreDeferredBeforeTheJobStarts) {
  AppRig rig;
  // What the transcript held when the session first deferred the signals:
  // nothing of the job yet, or a signal in between would have ended the
  // process under a job already talking to the stick.
  Transcript out;
  std::optional<std::vector<std::string>> linesAtDeferral;
  InterruptHooks hooks{[&](bool inJob) {
                         if (inJob && !linesAtDeferral) linesAtDeferral = out.Lines();
                       },
                       [] { return 0u; }};
  AutoSession session(rig.MakePlatform(), "000000", out.Stream(), {}, false, hooks);
  EXPECT_EQ(session.Run({}), kExitSuccess);
  ASSERT_TRUE(linesAtDeferral.has_value());
  ASSERT_FALSE(linesAtDeferral->empty());
  EXPECT_EQ(linesAtDeferral->back(), "press UPDATE");
}

}  // namespace
}  // namespace lx70
