#include "ui/lumard_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include <cstring>

#include "jobs/action_log.h"
#include "jobs/usb_replug.h"
#include "update_rig.h"

namespace lx70 {
namespace {

using testing::RecordingForm;
using testing::UpdateRig;

// ---------------------------------------------------------------- notifications

TEST(ViewNotifications, AppendStatusStampsTheHistoryAndShowsTheTextAlone) {
  UpdateRig rig;
  // Month, day, hour, minute and second have one digit where possible, so the expected stamp
  // 2010.11.8 9:5:7 proves that nothing is padded with zeros.
  rig.clock.SetStart({2010, 11, 8, 9, 5, 7});
  rig.view->AppendStatus(0, "Downloading...", true);
  rig.view->AppendStatus(0, "plain", false);
  rig.view->AppendStatus(3, "line four", true);
  EXPECT_EQ(rig.view->StatusHistory(0), "2010.11.8 9:5:7\u2014\u2014Downloading...\nplain\n");
  EXPECT_EQ(rig.form.Text(control::kStatusLine1), "plain");
  EXPECT_EQ(rig.form.Text(1035), "line four");  // line 4's status text
  EXPECT_EQ(rig.view->StatusHistory(3), "2010.11.8 9:5:7\u2014\u2014line four\n");
}

// The position and the percent text are treated differently: 101 goes to the bar as 101 but is
// written as "100%". The range is set to 0..100 when a percent of 0 arrives, so a job has to begin
// its progress at 0.
TEST(ViewNotifications, SetProgressResetsTheRangeAtZeroAndCapsTheText) {
  UpdateRig rig;
  struct Case {
    int line;
    int percent;
    int position;
    const char* text;
  };
  for (const Case& c : {Case{0, 0, 0, "0%"}, Case{0, 57, 57, "57%"}, Case{0, 101, 101, "100%"},
                        Case{2, 5, 5, "5%"}}) {
    rig.view->SetProgress(c.line, c.percent);
    EXPECT_EQ(rig.form.Position(control::ProgressBar(c.line)), c.position) << c.percent;
    EXPECT_EQ(rig.form.Text(control::PercentText(c.line)), c.text) << c.percent;
  }
  EXPECT_EQ(rig.form.Range(control::kProgressLine1), std::make_pair(0, 100));
  EXPECT_FALSE(rig.form.Range(control::ProgressBar(2)).has_value());
  EXPECT_EQ(control::PercentText(2), 1103);
}

// The picture argument is an index, not a bitmap number: 0 to 3 give 151, 152, 150 and 149. Of
// these, 150 is the pass picture and 149 the fail picture, as the FinishJob rows below use them.
// An index of 4 brings up a box and leaves the control as it was.
TEST(ViewNotifications, SetLineIconShowsTheBitmapsAndRefusesUnknownStates) {
  UpdateRig rig;
  const int expected[] = {151, 152, 150, 149};
  for (int picture = 0; picture < 4; ++picture) {
    rig.view->SetLineIcon(1, picture);
    EXPECT_EQ(rig.form.Picture(1124), expected[picture]);
  }
  rig.view->SetLineIcon(1, 4);
  EXPECT_EQ(rig.form.Picture(1124), 149);  // unchanged
  EXPECT_EQ(rig.dialogs.Texts(), std::vector<std::string>{"出现不可知的状态类型!"});
  EXPECT_EQ(rig.dialogs.Boxes()[0].caption, "LX70Updater");

  // A bitmap that cannot be loaded: its box, and nothing shown.
  UpdateRig missing({}, {}, testing::SmallImageSet(), {.bitmaps = false});
  // Index 2 stands for the pass picture, which is why the box names Pass. The control still reads
  // 0, so a failed load does not put an empty or wrong bitmap on the form.
  missing.view->SetLineIcon(0, 2);
  EXPECT_EQ(missing.dialogs.Texts(), std::vector<std::string>{"Load Pass图标失败!"});
  EXPECT_EQ(missing.form.Picture(1123), 0);
}

TEST(ViewNotifications, PortLabelAndVersionTexts) {
  UpdateRig rig;
  LineContext& line = rig.doc->Line(0);
  struct Case {
    int diag;
    const char* label;
  };
  // Port number 1 is shown as "NULL" just like 0, so neither counts as a found port. The label is
  // checked both on the form and through PortLabel, which must agree.
  for (const Case& c : {Case{0, "NULL"}, Case{1, "NULL"}, Case{7, "COM7"}, Case{123, "COM123"}}) {
    line.record.SetNumber(RecordNumber::DiagPort, c.diag);
    rig.view->ShowPortLabel(0);
    EXPECT_EQ(rig.form.Text(control::kPortLine1), c.label);
    EXPECT_EQ(rig.view->PortLabel(0), c.label);
  }
  rig.doc->Line(2).record.SetNumber(RecordNumber::DiagPort, 9);
  rig.view->ShowPortLabel(2);
  EXPECT_EQ(rig.form.Text(1002), "COM9");

  // No Windows version: all three "NULL", searching, UPDATE off.
  line.SetFirmwareVersion("BD_X");
  // The firmware version is already set, yet it is shown as "NULL" too: a missing Windows version
  // alone makes the line count as not identified and keeps UPDATE off.
  rig.view->ShowVersionTexts(0);
  EXPECT_EQ(rig.form.Text(control::kCurrentFirmware), "NULL");
  EXPECT_EQ(rig.form.Text(control::kCurrentWindows), "NULL");
  EXPECT_EQ(rig.form.Text(control::kStatusLine1), "Searching communication ports...");
  EXPECT_EQ(rig.form.Enabled(control::kUpdateButton), false);

  // The slots lie one after another in a flat buffer, each kVersionSlotWidth wide; slot 2 holds
  // the Windows version and slot 4 the Mac version. The copies leave out the terminating zero,
  // which the zero-filled buffer supplies, so the braces must stay.
  VersionSlots slots{};
  std::memcpy(slots.data() + 2 * kVersionSlotWidth, "2009-11-20", 10);
  std::memcpy(slots.data() + 4 * kVersionSlotWidth, "2.1.0", 5);
  line.SetVersionSlots(slots);
  rig.view->ShowVersionTexts(0);
  EXPECT_EQ(rig.form.Text(control::kCurrentFirmware), "BD_X (Firmware)");
  EXPECT_EQ(rig.form.Text(control::kCurrentWindows), "2009-11-20 (Windows)");
  EXPECT_EQ(rig.form.Text(control::kCurrentMac), "2.1.0 (Mac)");
  EXPECT_EQ(rig.form.Text(control::kStatusLine1), "Ready to start update.");
  EXPECT_EQ(rig.form.Enabled(control::kUpdateButton), true);
  EXPECT_EQ(rig.view->FirmwareDisplayText(0), "BD_X (Firmware)");

  // Ready but running: the text says ready, UPDATE stays as it was.
  rig.form.SetEnabled(control::kUpdateButton, false);
  line.running.store(1);
  // The language is switched after the English texts were shown; the next ShowVersionTexts picks
  // it up, with no restart of the view.
  rig.view->SetGermanUi(true);
  rig.view->ShowVersionTexts(0);
  EXPECT_EQ(rig.form.Text(control::kStatusLine1), "Fertig, bitte UPDATE drücken um den Prozess zu starten");
  EXPECT_EQ(rig.form.Enabled(control::kUpdateButton), false);

  // Other lines write only their hidden edit.
  rig.doc->Line(1).SetVersionSlots(slots);
  rig.doc->Line(1).SetFirmwareVersion("F2");
  rig.view->ShowVersionTexts(1);
  EXPECT_EQ(rig.form.Text(1052), "F2 (Firmware)");
}

// The shared controls follow the running flags of all lines, while the second argument sets the
// given line's own buttons: true enables start and disables stop, false the reverse. With one line
// running, the chooser and the port restore buttons are off, while both "all" buttons are on
// because there is something to stop and something left to start.
TEST(ViewNotifications, UpdateLineControlsFollowsTheRunningFlags) {
  UpdateRig rig;
  rig.doc->Line(3).running.store(1);
  rig.view->UpdateLineControls(0, true);
  EXPECT_EQ(rig.form.Enabled(control::kUpgradeChooser), false);
  EXPECT_EQ(rig.form.Enabled(control::kStopAll), true);
  EXPECT_EQ(rig.form.Enabled(control::kStartAll), true);
  EXPECT_EQ(rig.form.Enabled(control::RestorePortButton(7)), false);
  // The line's own start button comes after the shared ones.
  EXPECT_EQ(rig.form.Enabled(control::kUpdateButton), true);
  EXPECT_EQ(rig.form.Enabled(control::StopButton(0)), false);

  for (int i = 0; i < kLineCount; ++i) rig.doc->Line(i).running.store(1);
  rig.view->UpdateLineControls(2, false);
  EXPECT_EQ(rig.form.Enabled(control::kStartAll), false);
  EXPECT_EQ(rig.form.Enabled(control::kUpdateButton), false);
  EXPECT_EQ(rig.form.Enabled(control::StartButton(2)), false);
  EXPECT_EQ(rig.form.Enabled(control::StopButton(2)), true);

  // With no line running there is nothing to stop, and the port restore buttons come back.
  for (int i = 0; i < kLineCount; ++i) rig.doc->Line(i).running.store(0);
  rig.view->UpdateLineControls(2, true);
  EXPECT_EQ(rig.form.Enabled(control::kUpdateButton), true);
  EXPECT_EQ(rig.form.Enabled(control::kStopAll), false);
  EXPECT_EQ(rig.form.Enabled(control::kRestoreAllPorts), true);
}

// ---------------------------------------------------------------- FinishJob

struct FinishRow {
  JobResult code;
  // The engine's protocol mode at the moment the job ends. It decides which kind of reset is sent
  // and whether a restart by hand is asked for.
  bool dmss;
  int picture;
  bool released;  // a reset was sent
  // Whether a box asks the user to restart the device by hand.
  bool box;
};

class ViewFinishJob : public ::testing::TestWithParam<FinishRow> {};

// FinishJob adds the final text to the history, writes the action log, adds the text again, and
// then sets the picture, releases the stick if the code asks for it and returns the line to idle.
// The log therefore holds the final text once and the history holds it twice.
TEST_P(ViewFinishJob, ActsOnTheResultCode) {
  const FinishRow& row = GetParam();
  UpdateRig rig;
  rig.PrepareLineOne();
  rig.doc->Line(0).engine.SetMode(row.dmss ? ProtocolMode::DmssDownload : ProtocolMode::Diag);
  rig.view->SetStatusHistory(0, "header\n");
  // Only a release sends anything to the stick.
  const auto requests = [&] {
    // Sums the counts of every command, so a message of any kind shows up, not just a reset. The
    // comparison with the count taken before the call leaves out what preparing the line may have
    // sent.
    std::uint64_t n = 0;
    for (const auto& [name, count] : rig.stick.Stick().Counts()) n += count;
    return n;
  };
  const std::uint64_t before = requests();
  rig.view->FinishJob(0, "the end", row.code);

  // The log holds the history as it stood between the two status lines.
  const auto logs = rig.ActionLogs();
  ASSERT_EQ(logs.size(), 1u);
  // The file name is the line number followed by the time's parts without padding or separators:
  // 2010, 11, 8, 9, 5, 7 become 2010118957.
  EXPECT_EQ(logs[0], std::string(testing::kStartDirectory) + "\\Logs\\ActionLog1_2010118957.txt");
  // The history separates its lines with a bare line feed; the log file gets a carriage return
  // before each one.
  EXPECT_EQ(rig.files.Text(logs[0]), "header\r\n2010.11.8 9:5:7\u2014\u2014the end\r\n");
  EXPECT_EQ(rig.view->StatusHistory(0), "header\n2010.11.8 9:5:7\u2014\u2014the end\n2010.11.8 9:5:7\u2014\u2014the end\n");

  EXPECT_EQ(rig.view->StatusPictureBitmap(0), row.picture);
  EXPECT_EQ(requests() > before, row.released);
  // A released stick resets and leaves the bus, so what the line knew about it no longer holds and
  // it must be identified again. A kept stick stays identified.
  EXPECT_EQ(rig.doc->Line(0).State(), row.released ? LineState::NoStick : LineState::Identified);
  const std::vector<std::string> boxes = rig.dialogs.Texts();
  EXPECT_EQ(boxes, row.box ? std::vector<std::string>{"线路1任务失败，请手动重启相应手机"} : std::vector<std::string>{});
  EXPECT_EQ(rig.doc->Line(0).running.load(), 0);
  EXPECT_EQ(rig.form.Enabled(control::kUpdateButton), true);
  EXPECT_EQ(rig.form.Position(control::kProgressLine1), 0);
  EXPECT_EQ(rig.form.Text(control::kPercentLine1), "0%");
}

// The code alone settles the picture and the release; the mode matters for the box.
// FailedRestartByHand never sends a reset, and shows its box in DMSS mode but not in DIAG mode.
// Stopped gets the fail picture and a release, the same as Failed.
INSTANTIATE_TEST_SUITE_P(Codes, ViewFinishJob,
                         ::testing::Values(FinishRow{JobResult::PassedRelease, false, 150, true, false},
                                           FinishRow{JobResult::PassedKeep, false, 150, false, false},
                                           FinishRow{JobResult::Stopped, false, 149, true, false},
                                           FinishRow{JobResult::FailedKeep, true, 149, false, false},
                                           FinishRow{JobResult::Failed, false, 149, true, false},
                                           FinishRow{JobResult::Failed, true, 149, true, false},
                                           FinishRow{JobResult::FailedRestartByHand, false, 149, false, false},
                                           FinishRow{JobResult::FailedRestartByHand, true, 149, false, true}));

// The rows above prove only that something was sent. Here the DIAG reset counter rises by one in
// DIAG mode and by none in DMSS mode, while the transcript grows in both.
TEST(ViewFinishJobReset, AFailureResetsByTheEngineMode) {
  for (bool dmss : {false, true}) {
    UpdateRig rig;
    rig.PrepareLineOne();
    rig.doc->Line(0).engine.SetMode(dmss ? ProtocolMode::DmssDownload : ProtocolMode::Diag);
    const std::uint64_t diagResets = rig.stick.Stick().Count(StickCommand::DiagReset);
    const std::size_t sent = rig.stick.Stick().Transcript().size();
    rig.view->FinishJob(0, "x", JobResult::Failed);
    // The stick runs its normal firmware: a DMSS reset is not a DIAG reset.
    EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DiagReset) - diagResets, dmss ? 0u : 1u);
    EXPECT_GT(rig.stick.Stick().Transcript().size(), sent);
  }
}

// ---------------------------------------------------------------- start-up

TEST(ViewStartUp, InitialUpdateInOrder) {
  UpdateRig rig;
  rig.AddResources();
  // Registers a replug library whose function reports 1. The plus sign turns the lambda into a
  // plain function pointer, the form a library entry point has.
  rig.libraries.AddReplug(
      "C:\\Program Files\\Windows Service\\LX50newversion\\ResetUSB.dll", +[](const char*) { return 1; });
  EXPECT_EQ(rig.Start(), ViewStart::Run);

  // Texts first, in English for 0x0409.
  const auto changes = rig.form.Changes();
  // Must be an assertion that stops the test, since front() on an empty list is undefined.
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front().control, control::kCompatibility);
  EXPECT_EQ(rig.form.Text(control::kCompatibility),
            "This update tool is compatible with Windows XP (SP2/SP3), Windows Vista (SP1/SP2) and Windows 7.");
  EXPECT_EQ(rig.form.Redraws(), 1);

  // The folder chain and line 1's paths.
  EXPECT_TRUE(rig.files.FolderExists(kWorkFolder));
  EXPECT_EQ(rig.doc->Line(0).record.Path(RecordPath::Amss), WorkFolderPath("amss.mbn"));
  EXPECT_EQ(rig.doc->Line(0).record.Path(RecordPath::Armprg), WorkFolderPath("armprg.bin"));
  EXPECT_EQ(rig.doc->Line(1).record.Path(RecordPath::Amss), "");

  // The embedded files in order, the stop script run before ResetUSB.dll.
  std::vector<std::string> written;
  // Collects the bare names of the files opened for writing below the work folder, in the order of
  // opening. Reads and files elsewhere, such as logs, are left out so that they cannot disturb the
  // comparison.
  for (const auto& open : rig.files.Opens()) {
    if (open.access == FileAccess::Write && open.path.find("LX50newversion") != std::string::npos)
      written.push_back(open.path.substr(open.path.find_last_of('\\') + 1));
  }
  const std::vector<std::string> order = {"amss.mbn",  "partition.mbn", "lxsblhd_cfgdata.mbn", "lxsbl.mbn",
                                          "oemsblhd.mbn", "oemsbl.mbn", "amsshd.mbn",          "efs.mbn",
                                          "armprg.bin", "nandprghd.mbn", "nandprgcombined.mbn", "NVApp.ini",
                                          "killsvr.bat", "ResetUSB.dll"};
  EXPECT_EQ(written, order);
  ASSERT_EQ(rig.processes.Runs().size(), 1u);
  EXPECT_EQ(rig.processes.Runs()[0].parameters, "/c call killsvr.bat");

  // First states: icons on the buttons, NV policy 2.
  EXPECT_EQ(rig.form.Picture(control::StartButton(5)), control::kIconArrow);
  EXPECT_EQ(rig.form.Picture(control::StopButton(5)), control::kIconStop);
  EXPECT_EQ(rig.doc->nvPolicy.load(), 2);

  // Line 1 searches and finds the stick; the others show "NULL".
  rig.ui.PumpUntil([&] { return rig.form.Enabled(control::kUpdateButton) == true; });
  EXPECT_TRUE(rig.view->PortSearchActive(0));
  EXPECT_FALSE(rig.view->PortSearchActive(1));
  EXPECT_EQ(rig.view->FirmwareDisplayText(4), "NULL");
  // Waits for the load instead of checking it at once, because it need not have happened by the
  // time UPDATE is enabled.
  rig.ui.PumpUntil([&] { return rig.libraries.LoadCount(kResetUsbPath) == 1; });
  EXPECT_EQ(rig.instances.Holders(kInstanceMutexName), 1);

  // Close has to undo what Start did: give back the instance mutex, delete the written files,
  // unload the library and end the port search. Windows does not delete a DLL that is still
  // loaded, so the unloading matters for the deletion as well.
  rig.Close();
  EXPECT_EQ(rig.instances.Holders(kInstanceMutexName), 0);
  EXPECT_FALSE(rig.files.FileExists(WorkFolderPath("amss.mbn")));
  EXPECT_FALSE(rig.files.FileExists(WorkFolderPath("ResetUSB.dll")));
  EXPECT_EQ(rig.libraries.LoadedNow(), 0);
  EXPECT_FALSE(rig.view->PortSearchActive(0));
}

TEST(ViewStartUp, SecondCopyEndsInItsLanguage) {
  // 0x0407 is German for Germany and 0x0C07 German for Austria. The view compares the whole
  // language number, so the Austrian system gets the English text.
  for (std::uint16_t language : {std::uint16_t{0x0407}, std::uint16_t{0x0C07}}) {
    UpdateRig rig;
    rig.locale.Set(language);
    rig.instances.HoldElsewhere(kInstanceMutexName);
    EXPECT_EQ(rig.Start(), ViewStart::SecondCopy);
    const auto boxes = rig.dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "LX70 Updater");
    EXPECT_EQ(boxes[0].icon, BoxIcon::Exclamation);
    EXPECT_EQ(boxes[0].text,
              language == 0x0407 ? "Ein anderes Update wird gerade durchgeführt. Bitte warten Sie bis der Vorgang "
                                   "beendet wird und versuchen Sie es anschließend erneut!"
                                 : "Another update is in progress. Please complete this one and try again!");
    EXPECT_EQ(rig.view->GermanUi(), language == 0x0407);
    // The stop script must not have been written: a second copy has to end before it disturbs the
    // files or services the first one is using.
    EXPECT_FALSE(rig.files.FolderExists(kWorkFolder) && rig.files.FileExists(WorkFolderPath("killsvr.bat")));
    EXPECT_TRUE(rig.processes.Runs().empty());
    EXPECT_EQ(rig.instances.Holders(kInstanceMutexName), 1);  // only the other copy's
  }
}

TEST(ViewStartUp, FolderChainBlockedByAFile) {
  // The rig creates no folders here, and a file takes the name of one folder in the chain, so the
  // chain cannot be made. Start returns before any process is run.
  UpdateRig rig({}, {}, testing::SmallImageSet(), {.folders = false});
  rig.files.AddFile("C:\\Program Files\\Windows Service", std::string_view("not a folder"));
  EXPECT_EQ(rig.Start(), ViewStart::NoWorkFolderChain);
  EXPECT_EQ(rig.dialogs.Texts(), std::vector<std::string>{"source file path error!"});
  EXPECT_TRUE(rig.processes.Runs().empty());
}

// ---------------------------------------------------------------- the UPDATE handler

// Image files that could not be written at start-up because the disk is full
// or read-only: the boxes keep their texts and name that cause, at start-up
// and again when UPDATE finds the set incomplete.
TEST(ViewStartJob, AFullOrReadOnlyDiskIsNamedWhereTheImageFilesAreMissing) {
  struct Case {
    FileErrorCause cause;
    bool german;
    // The expected boxes in the order shown. Each keeps its usual text, and the cause follows
    // after a line feed; the last one is the refusal from StartJob.
    std::vector<std::string> boxes;
  } cases[] = {
      {FileErrorCause::DiskFull, false,
       {"read partition.mbn fail!\nThe disk is full.", "Line1: can't open partition.mbn!\nThe disk is full.",
        "Download  fail, please check if   the config file is exist!\nThe image files could not be written into "
        "the work folder. The disk is full."}},
      {FileErrorCause::ReadOnlyDisk, true,
       // The image check speaks the document's language, which this rig
       // leaves English; the view's boxes speak the system's.
       {"read partition.mbn fail!\nDer Datenträger ist schreibgeschützt.",
        "Line1: can't open partition.mbn!\nThe disk is read-only.",
        "Download fehlgeschlagen\nDie Image-Dateien konnten nicht in den Arbeitsordner geschrieben werden. Der "
        "Datenträger ist schreibgeschützt."}},
  };
  for (const Case& c : cases) {
    UpdateRig rig;
    rig.locale.Set(c.german ? kLangGermanGermany : kLangEnglishUs);
    rig.AddResources();
    rig.libraries.AddReplug(
        "C:\\Program Files\\Windows Service\\LX50newversion\\ResetUSB.dll", +[](const char*) { return 1; });
    rig.files.FailWrite(WorkFolderPath("partition.mbn"), 0, c.cause);
    ASSERT_EQ(rig.Start(), ViewStart::Run);
    // UPDATE becomes available even though an image is missing, since it depends on the stick's
    // versions. The set is checked when the button is pressed.
    rig.ui.PumpUntil([&] { return rig.form.Enabled(control::kUpdateButton) == true; });
    rig.view->StartJob(0);
    EXPECT_EQ(rig.dialogs.Texts(), c.boxes);
    EXPECT_FALSE(rig.view->JobThreadRunning(0));
    rig.Close();
  }
}

TEST(ViewStartJob, RefusesAnIncompleteSetOrAnUnidentifiedStick) {
  {
    UpdateRig rig;
    rig.PrepareLineOne();
    // The line is made idle first, so that the refusal comes from the missing file and not from a
    // job already running.
    rig.doc->Line(0).running.store(0);
    rig.files.Delete(WorkFolderPath("lxsbl.mbn"));
    rig.view->StartJob(0);
    const auto boxes = rig.dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // No cause is added this time: the file was deleted afterwards and no write had failed.
    EXPECT_EQ(boxes[0].text, "Download  fail, please check if   the config file is exist!");
    EXPECT_EQ(boxes[0].owner, BoxOwner::Form);
    EXPECT_EQ(boxes[0].icon, BoxIcon::None);
    EXPECT_EQ(rig.doc->Line(0).running.load(), 0);
    EXPECT_FALSE(rig.view->JobThreadRunning(0));
    EXPECT_EQ(rig.view->StatusPictureBitmap(0), control::kBitmapReady);
  }
  {
    UpdateRig rig;
    rig.PrepareLineOne(/*german=*/true);
    rig.doc->Line(0).running.store(0);
    // Here the images are left in place and the line has no stick, which is enough for the same
    // refusal, now in German.
    rig.doc->Line(0).SetState(LineState::NoStick);
    rig.view->StartJob(0);
    const auto texts = rig.dialogs.Texts();
    ASSERT_FALSE(texts.empty());
    // Only the last box is compared, so a box shown before the refusal does not fail the test.
    EXPECT_EQ(texts.back(), "Download fehlgeschlagen");
    EXPECT_FALSE(rig.view->JobThreadRunning(0));
  }
}

TEST(ViewStartJob, CarrierMismatchAsksTheFrameToClose) {
  UpdateRig rig;
  rig.PrepareLineOne();
  rig.doc->Line(0).running.store(0);
  // Requires a carrier tag that the simulated stick does not match. The view shows its box and
  // asks the frame to close through the handler, exactly once, and starts no job.
  rig.doc->requiredCarrierTag = "VF-DE";
  int closes = 0;
  rig.view->SetFrameCloseHandler([&] { ++closes; });
  rig.view->StartJob(0);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(rig.dialogs.Texts(), std::vector<std::string>{"Selected Update Version does not apply to your device!"});
  EXPECT_FALSE(rig.view->JobThreadRunning(0));
}

TEST(ViewPrivateMessage, OpensUnInstallAllFromTheProgramFolder) {
  UpdateRig rig;
  rig.PrepareLineOne();
  rig.doc->Line(0).running.store(0);
  // The port must be closed before the uninstaller is opened. The path comes from the program's
  // own folder, not from the work folder where the images lie.
  rig.view->OnPrivateMessage();
  EXPECT_FALSE(rig.doc->Line(0).engine.Port().IsOpen());
  EXPECT_EQ(rig.processes.ShellOpens(),
            std::vector<std::string>{"C:\\Program Files\\LX70 Updater\\UnInstallAll.exe"});
}

}  // namespace
}  // namespace lx70
