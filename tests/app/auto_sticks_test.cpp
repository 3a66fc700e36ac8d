// --auto --sticks N in process: several sticks on one bus of simulated
// sticks, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/auto_session.h"
#include "app_rig.h"

namespace lx70 {
namespace {

using testing::Transcript;

// The application's machine with a bus of sticks instead of one.
struct BusRig : testing::FakeBusMachine {
  // Fault scripts go to the sticks by their place on the bus, counted from 0. The list may be
  // shorter than the bus: the tests below pass none for three sticks, or two scripts for three.
  explicit BusRig(int sticks, std::vector<FaultScript> faults = {})
      : FakeBusMachine(testing::TinyImageSet(), sticks, std::move(faults)) {
    // The folders, the program path, the resources and the bitmaps are set up here because Run
    // takes the platform from the rig as it stands.
    files.SetCurrentDirectory(testing::kStartDirectory);
    files.AddFolder(testing::kStartDirectory);
    files.SetProgramFilePath(testing::kProgramFile);
    files.AddFolder("C:\\Program Files");
    files.AddFolder("C:\\Program Files\\LX70 Updater");
    AddResources();
    AddBitmaps();
  }
  // The number passed here is how many lines the session is asked for, not how many sticks the bus
  // holds. The tests make the two differ on purpose: 3 sticks with 2 lines, and 2 sticks with 3
  // lines.
  int Run(int sticks, Transcript& out, std::optional<std::uint32_t> boundMs = std::nullopt) {
    AutoSession session(MakePlatform(), "000000", out.Stream(), {});
    session.SetSticks(sticks);
    // Left unset, the search keeps the session's own setting; only tests that expect too few
    // sticks pass a bound.
    if (boundMs) session.SetSearchBound(*boundMs);
    return session.Run({});
  }
};

bool Contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(AutoSticks, OneFailedStickMakesTheRunFailAndLeavesTheOthersUpdated) {
  // The second stick's downloader never starts the programmer.
  BusRig rig(3, {{}, FaultScript({FaultRule{StickCommand::DmssGo, -1, 1, 0, FaultAction::Nak, 1}})});
  Transcript out;
  EXPECT_EQ(rig.Run(3, out), kExitJobFailed);
  const std::vector<std::string> lines = out.Lines();
  for (int i : {0, 2}) {
    const StickVerdict verdict = rig.bus.Stick(i).Judge(testing::ExpectedFlash(rig.set));
    EXPECT_TRUE(verdict.Passed()) << i << ": " << verdict.Summary();
  }
  EXPECT_FALSE(rig.bus.Stick(1).Judge(testing::ExpectedFlash(rig.set)).flashMatches);
  EXPECT_TRUE(Contains(lines, "[line 1] passed"));
  EXPECT_TRUE(Contains(lines, "[line 3] passed"));
  // Only the start of this line is compared, since the reason follows it.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("[line 2] failed: ", 0) == 0; }));
  EXPECT_TRUE(Contains(lines, "2 of 3 sticks updated."));
  // Each line's box says whose it is.
  EXPECT_TRUE(Contains(lines, "[line 2] [Error] Download failure, Please download again!"));
}

TEST(AutoSticks, AStickBeyondTheLinesAskedForWaitsAndIsNeverUpdated) {
  BusRig rig(3);
  Transcript out;
  // Success is measured against the 2 lines asked for, so the third stick does not spoil the exit
  // code.
  EXPECT_EQ(rig.Run(2, out), kExitSuccess);
  const std::vector<std::string> lines = out.Lines();
  EXPECT_TRUE(Contains(lines, "Another stick (Port_#0003.Hub_#0001) waits for a free line.")) << out.Text();
  EXPECT_TRUE(Contains(lines, "2 of 2 sticks updated."));
  // Once a line is free again the waiting stick may take it and be
  // identified, but no update ever starts on it.
  for (StickCommand touching : {StickCommand::DiagNvRead, StickCommand::DiagNvWrite, StickCommand::DiagDownloader,
                                StickCommand::DmssWrite, StickCommand::StreamWrite}) {
    EXPECT_EQ(rig.bus.Stick(2).Stick().Count(touching), 0u);
  }
  EXPECT_FALSE(rig.bus.Stick(2).Judge(testing::ExpectedFlash(rig.set)).flashMatches);
}

TEST(AutoSticks, TheSearchBoundSaysHowManyWereFound) {
  BusRig rig(2);
  Transcript out;
  EXPECT_EQ(rig.Run(3, out, 20000), kExitNoStick);
  EXPECT_TRUE(Contains(out.Lines(), "Only 2 of 3 sticks found.")) << out.Text();
  // No NV read on either stick shows that the two that were found were left alone, not updated as
  // a smaller set.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(rig.bus.Stick(i).Stick().Count(StickCommand::DiagNvRead), 0u);
}

TEST(AutoSticks, NoStickWithinTheBoundIsSaidInTheSystemsLanguage) {
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german);
    BusRig rig(0);
    // The language is set before Run, so that the session meets it from its start.
    rig.locale.Set(german ? kLangGermanGermany : kLangEnglishUs);
    Transcript out;
    EXPECT_EQ(rig.Run(2, out, 20000), kExitNoStick);
    EXPECT_TRUE(Contains(out.Lines(), german ? "Kein Gerät gefunden" : "No stick found")) << out.Text();
  }
}

}  // namespace
}  // namespace lx70
