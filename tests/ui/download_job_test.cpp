#include "jobs/download_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "base/text.h"
#include "nv/nv_backup_file.h"
#include "nv/nv_journal.h"
#include "update_rig.h"

namespace lx70 {
namespace {

using testing::UpdateRig;

constexpr int kPass = control::kBitmapPass;
constexpr int kFail = control::kBitmapFail;
constexpr int kRunning = control::kBitmapRunning;

FaultScript Faults(std::string_view text) {
  FaultScript script;
  std::string error;
  EXPECT_TRUE(FaultScript::Parse(text, &script, &error)) << error;
  return script;
}

// The distinct percentages in order (the NV layer repeats its values).
std::vector<int> Steps(const std::vector<int>& values) {
  std::vector<int> out;
  for (int v : values) {
    if (out.empty() || out.back() != v) out.push_back(v);
  }
  return out;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bool Contains(const std::vector<int>& haystack, const std::vector<int>& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

void ExpectSuccessfulUpdate(UpdateRig& rig) {
  const StickVerdict verdict = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_TRUE(verdict.flashMatches) << verdict.Summary();
  EXPECT_TRUE(verdict.nvRestored) << verdict.Summary();
  EXPECT_TRUE(verdict.flagsRestored) << verdict.Summary();
  EXPECT_EQ(rig.stick.Stick().State().flagAA, 0);
  EXPECT_EQ(rig.stick.Stick().State().autorun, 1);
  for (std::string_view name : kDeletedImageFiles) EXPECT_FALSE(rig.files.FileExists(WorkFolderPath(name))) << name;
  EXPECT_TRUE(rig.files.FileExists(WorkFolderPath(kNandprgFile)));  // not one of the deleted nine
  EXPECT_EQ(rig.ui.ExitCodes(), std::vector<int>{0});
  EXPECT_EQ(rig.doc->Line(0).running.load(), 0);
  EXPECT_TRUE(rig.ActionLogs().empty());
}

TEST(DownloadJobSuccess, FlashesTheSetRestoresNvAndEndsTheProcess) {
  UpdateRig rig;
  ASSERT_EQ(rig.RunJob(), 1);
  ExpectSuccessfulUpdate(rig);

  // Progress: preparation, backup, stages, restore, finish; ends at 100.
  const std::vector<int> steps = Steps(rig.Percentages());
  EXPECT_TRUE(Contains(steps, {1, 2, 3, 7, 8, 9, 10})) << ::testing::PrintToString(steps);
  EXPECT_TRUE(Contains(steps, Concat({{20, 21, 22, 23, 24, 25}, Range(26, 50), Range(51, 80), {81, 82}})))
      << ::testing::PrintToString(steps);
  EXPECT_TRUE(Contains(steps, {95, 96, 97, 98, 99, 100}));
  EXPECT_EQ(steps.back(), 100);

  // The history: the status header, then the stamped lines.
  const std::string history = rig.view->StatusHistory(0);
  EXPECT_EQ(history.rfind("Current Version : BD_VLMK481A3V0.9.0B01\nDownload Version : "
                          "C:\\Program Files\\Windows Service\\LX50newversion\nArmprg path : "
                          "C:\\Program Files\\Windows Service\\LX50newversion\\armprg.bin\n\n",
                          0),
            0u)
      << history;
  EXPECT_NE(history.find("\u2014\u2014The update was successful.\n"), std::string::npos);
  EXPECT_EQ(rig.StatusTexts().front(), "Downloading...");
  EXPECT_EQ(rig.StatusTexts().back(), "The update was successful.");

  const auto boxes = rig.dialogs.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "LX70 Updater");
  EXPECT_EQ(boxes[0].text, "The update was successful.");
  EXPECT_EQ(boxes[0].icon, BoxIcon::Information);
  EXPECT_EQ(boxes[0].owner, BoxOwner::MainFrame);

}

// The stages in order, and the time left: estimated from the first stage
// on, close to what the job then took, and down to its last minute at the end.
TEST(DownloadJobSuccess, ShowsItsStagesAndTheTimeLeftThenTheNewVersions) {
  UpdateRig rig;
  const std::uint64_t start = rig.clock.NowMs();
  ASSERT_EQ(rig.RunJob(), 1);
  const double tookMinutes = static_cast<double>(rig.clock.NowMs() - start) / 60000.0;

  std::vector<std::string> stages;
  for (const std::string& t : rig.form.TextsOf(control::StageText(0))) {
    if (stages.empty() || stages.back() != t) stages.push_back(t);
  }
  const std::vector<std::string> expected = {
      "Identifying the stick", "Saving NV items",   "Switching to the downloader", "Loading the flash programmer",
      "Writing image 1 of 6",  "Writing image 2 of 6", "Writing image 3 of 6",    "Writing image 4 of 6",
      "Writing image 5 of 6",  "Writing image 6 of 6", "Restarting the stick",    "Restoring NV items",
      "Restoring settings, last restart"};
  EXPECT_EQ(stages, expected);

  const std::vector<std::string> left = rig.form.TextsOf(control::TimeLeftText(0));
  ASSERT_FALSE(left.empty());
  unsigned firstMinutes = 0;
  ASSERT_EQ(std::sscanf(left.front().c_str(), "about %u min left", &firstMinutes), 1) << left.front();
  EXPECT_GT(firstMinutes, tookMinutes / 2.5) << "took " << tookMinutes << " min";
  EXPECT_LT(firstMinutes, tookMinutes * 2.5 + 1) << "took " << tookMinutes << " min";
  EXPECT_EQ(left.back(), "less than a minute left");

  // The versions read after the update are shown; the status line is the job's.
  EXPECT_EQ(rig.form.Text(control::kCurrentFirmware), rig.doc->Line(0).FirmwareVersion() + " (Firmware)");
  EXPECT_EQ(rig.form.TextsOf(control::kCurrentFirmware).back().rfind("BD_VLMK481A3V1.0.2", 0), 0u)
      << "the new firmware's version";
  EXPECT_EQ(rig.form.Text(control::kStatusLine1), "The update was successful.");
}

// Virtual time that the user's clock counts at a fiftieth (the demo's
// time scale).
class FiftiethClock final : public Clock {
 public:
  void Sleep(std::uint32_t ms) override { inner.Sleep(ms); }
  std::uint32_t TickCount() override { return inner.TickCount(); }
  LocalTime Now() override { return inner.Now(); }
  double RealMsPerMs() const override { return 0.02; }
  VirtualClock inner;
};

// On a scaled clock the time left is the user's: a two-minute job at a
// fiftieth of the time has less than a minute left from the start.
TEST(DownloadJobSuccess, TheTimeLeftIsCountedInTheUsersTime) {
  FiftiethClock scaled;
  UpdateRig rig({}, {}, testing::SmallImageSet(), {.clock = &scaled});
  ASSERT_EQ(rig.RunJob(), 1);
  const std::vector<std::string> left = rig.form.TextsOf(control::TimeLeftText(0));
  ASSERT_FALSE(left.empty());
  for (const std::string& text : left) EXPECT_EQ(text, "less than a minute left");
}

std::uint64_t NvWritesOf(UpdateRig& rig, std::uint8_t item) {
  std::uint64_t writes = 0;
  for (const TranscriptEntry& e : rig.stick.Stick().Transcript()) {
    if (e.command == StickCommand::DiagNvWrite && e.request.size() >= 3 && e.request[1] == item && e.request[2] == 0)
      ++writes;
  }
  return writes;
}

TEST(DownloadJobSuccess, GermanTextsAndPortsThatChangeAtEveryEnumeration) {
  StickConfig config;
  config.portSequence = {{7, 8}, {11, 12}, {3, 4}, {20, 21}, {9, 30}};
  UpdateRig rig(config);
  ASSERT_EQ(rig.RunJob(/*german=*/true), 1);
  ExpectSuccessfulUpdate(rig);
  EXPECT_EQ(rig.StatusTexts().front(), "Gerät wird aktualisiert...");
  EXPECT_EQ(rig.StatusTexts().back(), "Update wurde erfolgreich durchgeführt.");
  EXPECT_EQ(rig.dialogs.Texts(), std::vector<std::string>{"Das Update wurde erfolgreich durchgeführt."});
  // The port label follows the stick to its last diagnostic port.
  EXPECT_EQ(rig.view->PortLabel(0), Format("COM%d", rig.doc->Line(0).record.DiagPort()));
  EXPECT_NE(rig.doc->Line(0).record.DiagPort(), 7);
}

TEST(DownloadJobSuccess, ConnectionManagerRestartedWhenFound) {
  UpdateRig rig;
  rig.stick.Keys().SetString(
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6C1E4F20-93AB-4D57-B2C8-5E0F7A91D3B6}",
      "InstallLocation", "C:\\CM");
  rig.files.AddFolder("C:\\CM\\Bin");
  rig.AddResources();
  ASSERT_EQ(rig.Start(), ViewStart::Run);
  // The port search identifies the stick, then UPDATE is pressed.
  rig.ui.PumpUntil([&] { return rig.form.Enabled(control::kUpdateButton) == true; });
  rig.view->StartJob(0);  // the thread runs the job; wait for it to end
  rig.ui.PumpUntil([&] { return !rig.view->JobThreadRunning(0); });
  ExpectSuccessfulUpdate(rig);
  const auto runs = rig.processes.Runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().parameters, "/c call mcserver.bat");
}

#ifdef LX70_IMAGE_SET_DIR_BUILT
TEST(DownloadJobSuccess, TheFullGeneratedImageSet) {
  StickImageSet loaded;
  std::string error;
  ASSERT_TRUE(LoadStickImageSet(LX70_IMAGE_SET_DIR_BUILT, &loaded, &error)) << error;
  std::map<std::string, Bytes> set = testing::SmallImageSet();
  for (const StickImageFiles& f : StickImageSetFiles()) {
    if (f.header != nullptr) set[f.header] = loaded.images.at(f.type).header;
    set[f.data] = loaded.images.at(f.type).data;
  }
  set["partition.mbn"] = loaded.partition;
  set["armprg.bin"] = loaded.programmer;
  UpdateRig rig({}, {}, set);
  ASSERT_EQ(rig.RunJob(), 1);
  ExpectSuccessfulUpdate(rig);
  // 14779808 bytes give 14433 blocks and a step of 601: the percentage
  // passes 50 before the image ends.
  const std::vector<int> steps = Steps(rig.Percentages());
  EXPECT_TRUE(Contains(steps, Range(25, 50)));
}
#endif

// ---------------------------------------------------------------- failures

struct FailureRow {
  const char* name;
  const char* faults;
  bool german;
  std::vector<std::string> finalTexts;  // the last status lines, in order
  bool actionLog;                       // FinishJob ran
  int picture;                          // bitmap of the status picture afterwards
  std::vector<std::string> boxes;
  int dmssResets;                       // by FinishJob in DMSS mode
  bool flashed;                         // the flash holds the set
};

constexpr const char* kBox = "Download failure, Please download again!";

std::vector<FailureRow> FailureRows() {
  return {
      {"BackupSilentStickEnglish", "diag.nv-read drop", false,
       {"The stick stopped answering while its NV items were being saved; nothing was changed on it."}, false,
       kRunning, {kBox}, 0, false},
      {"BackupSilentStickGerman", "diag.nv-read drop", true,
       {"Das Gerät hat nicht mehr geantwortet, während seine NV-Einträge gesichert wurden; an ihm wurde nichts "
        "verändert.",
        "Download fehlgeschlagen"},
       false, kRunning, {}, 0, false},
      {"SwitchFailsTwiceEnglish", "diag.5c error 0x13", false,
       {"switch to DownLoad mode fail!", "switch to DownLoad mode fail!"}, true, kFail,
       {"Please reinsert the Stick, then press \"OK\" to finish the update.", kBox}, 0, false},
      {"SwitchFailsTwiceGerman", "diag.5c error 0x13", true, {"Download fehlgeschlagen"}, false, kRunning,
       {"Bitte stecken Sie das Ger-t erneut ein und best-tigen Sie mit \"OK\" um das Update abzuschlie-en."}, 0,
       false},
      {"ProgrammerNotLoadedEnglish", "dmss.write nak 3", false,
       {"Download armprg.bin fail!", "Download armprg.bin fail!"}, true, kFail, {kBox}, 1, false},
      {"ProgrammerNotLoadedGerman", "dmss.write nak 3", true,
       {"Download fehlgeschlagen!", "Download fehlgeschlagen!", "Download fehlgeschlagen!",
        "Download fehlgeschlagen!"},
       true, kFail, {}, 2, false},
      {"ProgrammerNotStartedEnglish", "stream.hello error 1", false, {"skip fail!", "skip fail!"}, true, kFail, {}, 0,
       false},
      {"ProgrammerNotStartedGerman", "stream.hello error 1", true,
       {"Download fehlgeschlagen!", "Download fehlgeschlagen!"}, true, kFail, {}, 0, false},
      {"TwentyPassesEnglish", "stream.security error 1", false,
       {"Download fail, please check the log file to get fail information!",
        "Download fail, please check the log file to get fail information!"},
       true, kFail, {kBox}, 0, false},
      {"TwentyPassesGerman", "stream.security error 1", true, {"Download fehlgeschlagen!", "Download fehlgeschlagen!"},
       true, kFail, {}, 0, false},
      {"NvRestoreFailsEnglish", "diag.nv-write error 0x13", false, {"Restore NV fail!", "Restore NV fail!"}, true,
       kFail, {}, 0, true},
      {"NvRestoreFailsGerman", "diag.nv-write error 0x13", true, {"Download fehlgeschlagen", "Download fehlgeschlagen"},
       true, kFail, {}, 0, true},
  };
}

class DownloadJobFailure : public ::testing::TestWithParam<FailureRow> {};

TEST_P(DownloadJobFailure, EndsAsTheRowSays) {
  const FailureRow& row = GetParam();
  UpdateRig rig({}, Faults(row.faults));
  EXPECT_EQ(rig.RunJob(row.german), 0);

  const std::vector<std::string> texts = rig.StatusTexts();
  ASSERT_GE(texts.size(), row.finalTexts.size());
  const std::vector<std::string> last(texts.end() - static_cast<std::ptrdiff_t>(row.finalTexts.size()), texts.end());
  EXPECT_EQ(last, row.finalTexts);

  EXPECT_EQ(rig.dialogs.Texts(), row.boxes);
  for (const BoxRequest& box : rig.dialogs.Boxes()) {
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, BoxIcon::Error);
    EXPECT_EQ(box.owner, BoxOwner::MainFrame);
  }
  EXPECT_EQ(rig.doc->Line(0).running.load(), 0);
  EXPECT_EQ(rig.view->StatusPictureBitmap(0), row.picture);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DmssReset), static_cast<std::uint64_t>(row.dmssResets));
  EXPECT_TRUE(rig.ui.ExitCodes().empty());
  EXPECT_EQ(rig.stick.Judge(testing::ExpectedFlash(rig.set)).flashMatches, row.flashed);

  const std::vector<std::string> logs = rig.ActionLogs();
  if (row.actionLog) {
    ASSERT_FALSE(logs.empty());
    const std::string log = rig.files.Text(logs.back());
    EXPECT_EQ(log.rfind("Current Version : ", 0), 0u) << log;
    EXPECT_NE(log.find("——" + row.finalTexts.front() + "\r\n"), std::string::npos) << log;
    // The reason stays on screen in the history pane, after the port
    // search has taken the status line back.
    const std::string pane = rig.form.Text(control::HistoryPane(0));
    const std::string lastLine = pane.substr(pane.rfind('\n') + 1);
    const std::string expectedEnd = " " + row.finalTexts.back();
    EXPECT_TRUE(lastLine.size() > expectedEnd.size() &&
                lastLine.compare(lastLine.size() - expectedEnd.size(), expectedEnd.size(), expectedEnd) == 0 &&
                lastLine.find("——") == std::string::npos)
        << pane;
    EXPECT_LE(std::count(pane.begin(), pane.end(), '\n'), 5);
    // Each line starts with its time of day.
    EXPECT_TRUE(std::regex_search(pane, std::regex(R"(^\d{1,2}:\d\d:\d\d \S)"))) << pane;
    EXPECT_TRUE(std::regex_search(lastLine, std::regex(R"(^\d{1,2}:\d\d:\d\d \S)"))) << pane;
    EXPECT_EQ(pane, rig.view->HistoryPaneText(0));
    EXPECT_EQ(rig.form.Text(control::StageText(0)), "");
    // After FinishJob the line can start again and its bar is back at 0.
    EXPECT_EQ(rig.form.Enabled(control::kUpdateButton), true);
    EXPECT_EQ(rig.form.Text(control::kPercentLine1), "0%");
    EXPECT_EQ(rig.form.Position(control::kProgressLine1), 0);
  } else {
    EXPECT_TRUE(logs.empty());
    // Without FinishJob the line stays locked.
    EXPECT_EQ(rig.form.Enabled(control::kUpdateButton), false);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DownloadJobFailure, ::testing::ValuesIn(FailureRows()),
                         [](const ::testing::TestParamInfo<FailureRow>& param) { return std::string(param.param.name); });

// The stick answers again after the last stream reset, but never to an
// identification: the 60 passes run out.
TEST(DownloadJobFailureAfterFlash, StickThatDoesNotComeBack) {
  std::uint64_t esnBeforeRestart = 0;
  {
    UpdateRig reference;
    ASSERT_EQ(reference.RunJob(), 1);
    // Every successful identification reads the ESN once, and so does the
    // job's check of the stick after each return; the last four are those
    // of the restart and of the final wait.
    esnBeforeRestart = reference.stick.Stick().Count(StickCommand::DiagEsn) - 4;
  }
  for (bool german : {false, true}) {
    UpdateRig rig({}, Faults(Format("diag.esn @%llu+ error 0x13\ndiag.lxdmg drop\n",
                                    static_cast<unsigned long long>(esnBeforeRestart + 1))));
    EXPECT_EQ(rig.RunJob(german), 0);
    EXPECT_EQ(rig.StatusTexts().back(), german ? "Download fehlgeschlagen!" : "reset modem fail!");
    EXPECT_EQ(rig.dialogs.Texts(), german ? std::vector<std::string>{} : std::vector<std::string>{kBox});
    EXPECT_EQ(rig.view->StatusPictureBitmap(0), kFail);
    EXPECT_EQ(rig.ActionLogs().size(), 1u);
    EXPECT_TRUE(rig.stick.Judge(testing::ExpectedFlash(rig.set)).flashMatches);
  }
}

// ---------------------------------------------------------------- the stage table

struct StageRow {
  const char* name;
  const char* faults;       // empty: none
  const char* missingFile;  // empty: none
  const char* text;         // the stage's status line
  int times;                // how often it is shown
};

void PrintTo(const StageRow& row, std::ostream* os) { *os << row.name; }

class DownloadJobStages : public ::testing::TestWithParam<StageRow> {};

// The stage fails with its own text: an open or a missing header in every
// try of the stage in each of the twenty passes, a close once (the stage's
// later tries then meet an image still open, and the later passes a
// programmer that no longer answers); the job ends as a failed download.
TEST_P(DownloadJobStages, FailWithTheirOwnText) {
  const StageRow& row = GetParam();
  UpdateRig rig({}, Faults(row.faults));
  if (*row.missingFile != 0) {
    ASSERT_TRUE(rig.files.Delete(WorkFolderPath(row.missingFile)));
  }
  EXPECT_EQ(rig.RunJob(), 0);
  const std::vector<std::string> texts = rig.StatusTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(row.text)), row.times);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "Download fail, please check the log file to get fail information!");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DownloadJobStages,
    ::testing::Values(
        StageRow{"OpenBootLoaderHeader", "stream.open type=2 error 1", "", "进入Secondbootloaderheader模式失败!", 60},
        StageRow{"CloseBootLoaderHeader", "stream.close type=2 error 1", "", "ClosePacket error", 1},
        StageRow{"OpenSecondBootLoader", "stream.open type=3 error 1", "", "enter Secondbootloader mode fail!", 60},
        StageRow{"CloseSecondBootLoader", "stream.close type=3 error 1", "", "ClosePacket error", 1},
        StageRow{"OpenOemBootLoader", "stream.open type=4 error 1", "", "enter DownloadOEMbootloader mode fail!", 60},
        StageRow{"CloseOemBootLoader", "stream.close type=4 error 1", "", "ClosePacket error", 1},
        StageRow{"OpenModemImage", "stream.open type=5 error 1", "", "进入DownloadOEMbootloader模式失败!", 40},
        StageRow{"CloseModemImage", "stream.close type=5 error 1", "", "ClosePackert error", 1},
        StageRow{"OpenNandProgrammer", "stream.open type=10 error 1", "", "下载nandprghd失败!", 20},
        StageRow{"CloseNandProgrammer", "stream.close type=10 error 1", "", "ClosePacket出错", 1},
        StageRow{"OpenFileSystem", "stream.open type=9 error 1", "", "Enter Download EFS mode fail!", 60},
        StageRow{"CloseFileSystem", "stream.close type=9 error 1", "", "ClosePackert error", 1},
        StageRow{"MissingOemHeader", "", "oemsblhd.mbn", "open file fail!", 60},
        StageRow{"MissingModemHeader", "", "amsshd.mbn", "打开文件失败！", 40},
        StageRow{"MissingNandHeader", "", "nandprghd.mbn", "打开文件失败！", 20}),
    [](const ::testing::TestParamInfo<StageRow>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- retries and stops

TEST(DownloadJobRetries, SecondBootLoaderFailingTwiceThenSucceeding) {
  // An open is sent twice per try and tried three times per stage attempt.
  UpdateRig rig({}, Faults("stream.open type=3 @1-12 error 1"));
  ASSERT_EQ(rig.RunJob(), 1);
  ExpectSuccessfulUpdate(rig);
  const auto texts = rig.StatusTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "enter Secondbootloader mode fail!"), 2);
  // One pass: the security mode was sent once.
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::StreamSecurity), 1u);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::StreamHello), 1u);
}

TEST(DownloadJobRetries, StageFailingInOnePassAndTheNextPassSucceeding) {
  // The modem image open fails in all three tries (two sends each) of both
  // stage attempts of the first pass; the second pass goes through.
  UpdateRig rig({}, Faults("stream.open type=5 @1-12 error 1"));
  ASSERT_EQ(rig.RunJob(), 1);
  ExpectSuccessfulUpdate(rig);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::StreamSecurity), 2u);
  const auto texts = rig.StatusTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "进入DownloadOEMbootloader模式失败!"), 2);
}

TEST(DownloadJobRetries, ReinsertBoxAfterFiveUnsuccessfulPortSearches) {
  // The stick leaves after AT+WRST and comes back only when the user
  // re-plugs it, which the box asks for.
  UpdateRig rig({}, Faults("at.wrst vanish never"));
  std::uint64_t goneAt = 0;
  std::uint64_t shownAt = 0;
  rig.stick.SetEventSink([&](std::string_view line) {
    if (line == "ports gone" && goneAt == 0) goneAt = rig.clock.NowMs();
  });
  rig.dialogs.OnBox([&](const BoxRequest& box) {
    if (box.caption != "Error") return;
    shownAt = rig.clock.NowMs();
    rig.stick.PlugIn();
  });
  ASSERT_EQ(rig.RunJob(), 1);
  ExpectSuccessfulUpdate(rig);
  const auto texts = rig.dialogs.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Please reinsert the Stick, then press \"OK\" to finish the update.");
  // Shown after the 10 s wait and five polls one second apart.
  EXPECT_GE(shownAt - goneAt, 15000u);
  EXPECT_LT(shownAt - goneAt, 17000u);
}

TEST(DownloadJobRetries, NvItem22IsWrittenBackOnlyWhenItWasRead) {
  // Item 22 is written back by the job and again by the restore, which has
  // it from the backup.
  {
    UpdateRig rig;
    ASSERT_EQ(rig.RunJob(), 1);
    EXPECT_EQ(NvWritesOf(rig, 22), 2u);
  }
  // The job's 3 tries of 3 engine attempts go unanswered; the backup's read
  // of item 22 then gets its answer.
  UpdateRig rig({}, Faults("diag.nv-read item=22 @1-9 drop"));
  ASSERT_EQ(rig.RunJob(), 1);
  EXPECT_EQ(NvWritesOf(rig, 22), 1u);
}

}  // namespace
}  // namespace lx70

// ---------------------------------------------------------------- NV across runs

namespace lx70 {
namespace {

std::string NvFileOf(UpdateRig& rig) { return rig.doc->Line(0).record.Path(RecordPath::NvFile); }

NvJournal JournalOf(UpdateRig& rig) {
  NvJournal journal;
  std::string why;
  EXPECT_EQ(ReadNvJournal(rig.files, NvFileOf(rig), &journal, &why), NvJournalState::Read) << why;
  return journal;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += t + "\n";
  return out;
}

// A restore that fails after the flash leaves the stick with factory NV data;
// the next run must not back that up over the only good backup.
TEST(DownloadJobAcrossRuns, AFailedRestoreThenASecondRunRestoresTheOriginalItems) {
  // Item 22's write-back (3 tries) and the three restore runs (4 writes on
  // their first item), each write sent 3 times by the engine, are refused.
  UpdateRig rig({}, Faults("diag.nv-write @1-45 error 0x13"));
  ASSERT_EQ(rig.RunJob(), 0);
  EXPECT_EQ(rig.StatusTexts().back(), "Restore NV fail!");
  ASSERT_TRUE(rig.stick.Stick().State().nv.AtFactory());
  const Bytes backup = *rig.files.Contents(NvFileOf(rig));
  EXPECT_EQ(JournalOf(rig).stage, NvStage::Restore);
  EXPECT_EQ(JournalOf(rig).esn, rig.stick.Stick().State().config.esn);

  ASSERT_EQ(rig.RunJob(), 1) << Joined(rig.StatusTexts());
  const StickVerdict verdict = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_TRUE(verdict.nvRestored) << verdict.Summary();
  EXPECT_TRUE(verdict.flashMatches) << verdict.Summary();
  // The kept backup was used as it was, and the user was told.
  EXPECT_EQ(*rig.files.Contents(NvFileOf(rig)), backup);
  const std::string history = rig.view->StatusHistory(0);
  EXPECT_NE(history.find("an earlier update of this stick did not finish; its NV backup of " + JournalOf(rig).time +
                         " is kept and will be restored"),
            std::string::npos)
      << history;
  EXPECT_EQ(JournalOf(rig).stage, NvStage::Done);
  EXPECT_FALSE(rig.files.FileExists(NvPreviousBackupPath(NvFileOf(rig))));

  // A finished update lets the next run back up afresh; the previous
  // generation is kept beside it.
  for (const auto& [name, bytes] : rig.set) rig.files.AddFile(WorkFolderPath(name), bytes);
  ASSERT_EQ(rig.RunJob(), 1) << Joined(rig.StatusTexts());
  EXPECT_EQ(*rig.files.Contents(NvPreviousBackupPath(NvFileOf(rig))), backup);
  EXPECT_EQ(Joined(rig.StatusTexts()).find("is kept and will be restored"),
            Joined(rig.StatusTexts()).rfind("is kept and will be restored"));
}

// An update that stopped on its way (here the switch into the downloader
// failed) keeps its journal; a second run restores the kept backup, even
// over items that changed meanwhile.
TEST(DownloadJobAcrossRuns, AnUnfinishedUpdateKeepsItsBackupAgainstChangedItems) {
  UpdateRig rig({}, Faults("diag.5c error 0x13"));
  ASSERT_EQ(rig.RunJob(), 0);
  EXPECT_EQ(JournalOf(rig).stage, NvStage::Downloader);
  const Bytes backup = *rig.files.Contents(NvFileOf(rig));
  const NvStore original = rig.stick.Stick().State().nv;
  rig.stick.Stick().MutableState().nv.LoseToFactory();
  rig.stick.Stick().ReplaceFaults(FaultScript());

  ASSERT_EQ(rig.RunJob(), 1) << Joined(rig.StatusTexts());
  EXPECT_EQ(*rig.files.Contents(NvFileOf(rig)), backup);
  const NvStore& now = rig.stick.Stick().State().nv;
  int compared = 0;
  for (std::uint16_t item : NvBackupItems()) {
    if (!original.IsActive(item) || original.IsWriteProtected(item)) continue;
    ++compared;
    ASSERT_EQ(now.Data(item), original.Data(item)) << item;
  }
  EXPECT_GT(compared, 600);
}

struct UnansweredBackup {
  const char* name;
  const char* faults;  // from the job's first NV read on
};
void PrintTo(const UnansweredBackup& c, std::ostream* os) { *os << c.name; }

class DownloadJobIncompleteBackup : public ::testing::TestWithParam<UnansweredBackup> {};

// A backup that the stick stops answering is not used: nothing is flashed,
// the earlier backup and its journal stay byte for byte, and the job ends
// soon after the stick fell silent rather than waiting out every item.
TEST_P(DownloadJobIncompleteBackup, FlashesNothingAndKeepsTheEarlierBackup) {
  StickConfig config;
  config.transcriptLimit = 1u << 20;
  UpdateRig rig(config);
  rig.PrepareLineOne();
  const std::string nvFile = NvFileOf(rig);
  ASSERT_EQ(BackupLineNvItems(rig.view->Environment(), 0, nvFile), 1);
  const Bytes earlier = *rig.files.Contents(nvFile);
  const Bytes journal = *rig.files.Contents(NvJournalPath(nvFile));
  rig.stick.Stick().ReplaceFaults(Faults(GetParam().faults));
  const std::uint64_t readsBefore = rig.stick.Stick().Count(StickCommand::DiagNvRead);

  EXPECT_EQ(rig.RunJob(), 0);

  // When the first unanswered read went out.
  std::uint64_t silentFrom = 0;
  std::uint64_t reads = 0;
  for (const TranscriptEntry& e : rig.stick.Stick().Transcript()) {
    if (e.command == StickCommand::DiagNvRead && ++reads == readsBefore + 300) silentFrom = e.timeMs;
  }
  EXPECT_EQ(*rig.files.Contents(nvFile), earlier);
  EXPECT_EQ(*rig.files.Contents(NvJournalPath(nvFile)), journal);
  EXPECT_FALSE(rig.files.FileExists(NvPreviousBackupPath(nvFile)));
  const SimulatedStick& stick = rig.stick.Stick();
  EXPECT_EQ(stick.Count(StickCommand::Diag5C), 0u);
  EXPECT_EQ(stick.Count(StickCommand::DmssWrite), 0u);
  EXPECT_TRUE(stick.State().images.empty());
  EXPECT_TRUE(stick.State().partitionTable.empty());
  const std::vector<std::string> texts = rig.StatusTexts();
  EXPECT_EQ(texts.back(), "The stick stopped answering while its NV items were being saved; nothing was changed on it.");
  EXPECT_EQ(rig.dialogs.Texts(), std::vector<std::string>{kBox});
  EXPECT_TRUE(rig.ui.ExitCodes().empty());
  ASSERT_NE(silentFrom, 0u);
  EXPECT_LT(rig.clock.NowMs() - silentFrom, 90000u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadJobIncompleteBackup,
    ::testing::Values(UnansweredBackup{"Dropped", "diag.nv-read @300-1500 drop"},
                      UnansweredBackup{"ErrorAnswers", "diag.nv-read @300-1500 error 0x14"},
                      UnansweredBackup{"SilentForGood", "diag.nv-read @300+ drop"},
                      UnansweredBackup{"Vanished", "diag.nv-read @300 vanish"}),
    [](const ::testing::TestParamInfo<UnansweredBackup>& param) { return std::string(param.param.name); });

// An item the stick refuses with a status of its own leaves a complete
// backup; the restore takes that file and gives back every other item.
TEST(DownloadJobRefusedItem, TheBackupIsRestoredWithoutTheRefusedItem) {
  UpdateRig rig({}, Faults("diag.nv-read item=90 refuse 11"));
  const NvStore original = rig.stick.Stick().State().nv;
  ASSERT_EQ(rig.RunJob(), 1) << Joined(rig.StatusTexts());
  EXPECT_EQ(rig.StatusTexts().back(), "The update was successful.");
  const Bytes saved = *rig.files.Contents(NvFileOf(rig));
  std::vector<NvBackupRecord> before;
  ASSERT_TRUE(ParseNvBackup(saved.data(), saved.size(), &before));
  EXPECT_EQ(before[3].status, 11);

  // What the stick holds now, as a backup taken after the update sees it
  // (the stick found again after its final reset).
  rig.run.Sleep(120000);
  rig.PrepareLineOne();
  const std::string after = NvFileOf(rig) + ".after";
  ASSERT_EQ(BackupLineNvItems(rig.view->Environment(), 0, after), 1) << Joined(rig.StatusTexts());
  const Bytes afterBytes = *rig.files.Contents(after);
  std::vector<NvBackupRecord> now;
  ASSERT_TRUE(ParseNvBackup(afterBytes.data(), afterBytes.size(), &now));
  int compared = 0;
  for (std::size_t i = 0; i < kNvListedItems; ++i) {
    if (before[i].status != 0) continue;
    ++compared;
    ASSERT_EQ(now[i].status, 0) << i;
    ASSERT_EQ(now[i].data, before[i].data) << "record " << i << " item " << now[i].item;
    ASSERT_EQ(now[i].data, original.Data(now[i].item)) << "record " << i << " item " << now[i].item;
  }
  EXPECT_GT(compared, 600);
  // The refused item alone is lost to the new file system.
  const StickVerdict verdict = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_EQ(verdict.nvMismatches, 1u) << verdict.Summary();
  EXPECT_EQ(verdict.nvProblems.front(), "NV item 90 differs from its value before the update");
}

struct KeptBackupRefusal {
  const char* name;
  std::function<void(UpdateRig&)> change;  // after a first run that did not finish
  const char* text;                        // the status line that refuses the run
};
void PrintTo(const KeptBackupRefusal& c, std::ostream* os) { *os << c.name; }

class DownloadJobKeptBackup : public ::testing::TestWithParam<KeptBackupRefusal> {};

// A kept backup that cannot be trusted stops the run before anything is
// written to the stick; the files stay as they are for the user to look at.
TEST_P(DownloadJobKeptBackup, IsRefusedBeforeTheStickIsTouched) {
  UpdateRig rig({}, Faults("diag.nv-write @1-45 error 0x13"));
  ASSERT_EQ(rig.RunJob(), 0);
  GetParam().change(rig);
  const auto backup = rig.files.Contents(NvFileOf(rig));
  const std::uint64_t writesBefore = rig.stick.Stick().Count(StickCommand::DiagNvWrite);
  const std::uint64_t switchesBefore = rig.stick.Stick().Count(StickCommand::Diag5C);

  EXPECT_EQ(rig.RunJob(), 0);
  EXPECT_NE(Joined(rig.StatusTexts()).find(GetParam().text), std::string::npos) << Joined(rig.StatusTexts());
  EXPECT_EQ(rig.dialogs.Texts().back(), kBox);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DiagNvWrite), writesBefore);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::Diag5C), switchesBefore);
  EXPECT_EQ(rig.files.Contents(NvFileOf(rig)), backup);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadJobKeptBackup,
    ::testing::Values(
        KeptBackupRefusal{"FlippedByte",
                          [](UpdateRig& rig) {
                            Bytes bytes = *rig.files.Contents(NvFileOf(rig));
                            bytes[4 + 136 * 3] ^= 0x40;
                            rig.files.AddFile(NvFileOf(rig), bytes);
                          },
                          "is damaged (its content does not match the journal's digest)"},
        KeptBackupRefusal{"AnotherStick",
                          [](UpdateRig& rig) { rig.stick.Stick().MutableState().config.esn = 0x11223344; },
                          "an unfinished update of another stick (ESN 80c4a1f2) keeps its NV backup"},
        KeptBackupRefusal{"DamagedJournal",
                          [](UpdateRig& rig) { rig.files.AddFile(NvJournalPath(NvFileOf(rig)), "stage done\n"); },
                          "is damaged (it is not an NV journal); the NV backup beside it is left as it is"},
        KeptBackupRefusal{"MissingBackup", [](UpdateRig& rig) { rig.files.Delete(NvFileOf(rig)); },
                          "of an update that did not finish is missing or unreadable"}),
    [](const ::testing::TestParamInfo<KeptBackupRefusal>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace lx70

namespace lx70 {
namespace {

// A failed job whose action log cannot be written says so in the status
// history (and on standard error), before the failure text.
TEST(DownloadJobActionLog, ALogThatCannotBeWrittenIsReported) {
  UpdateRig rig({}, Faults("stream.hello error 1"));
  rig.files.FailCreateFolder(std::string(testing::kStartDirectory) + "\\Logs");
  EXPECT_EQ(rig.RunJob(), 0);
  const std::vector<std::string> texts = rig.StatusTexts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts.back(), "skip fail!");
  EXPECT_EQ(texts[texts.size() - 2].rfind("The action log " + std::string(testing::kStartDirectory) +
                                              "\\Logs\\ActionLog1_",
                                          0),
            0u)
      << texts[texts.size() - 2];
  EXPECT_NE(rig.view->StatusHistory(0).find("could not be written (file error 3)"), std::string::npos);
}

}  // namespace
}  // namespace lx70

// ---------------------------------------------------------------- resuming an interrupted update

namespace lx70 {
namespace {

// The line as the port search leaves it when the stick answers its
// downloader or programmer instead of DIAG.
StickLeftIn ProbeLineOne(UpdateRig& rig) {
  LineRecord& r = rig.doc->Line(0).record;
  FindLinePorts(rig.view->Environment(), 0);
  rig.doc->OpenDiagPort(0, r.DiagPort(), kBaudRate);
  rig.doc->OpenDataPort(0, r.DataPort(), kBaudRate);
  EXPECT_EQ(rig.doc->IdentifyStick(0), 0);
  const StickLeftIn where = ProbeLeftIn(rig.doc->Line(0).engine);
  rig.doc->Line(0).leftIn.store(static_cast<std::int32_t>(where));
  rig.doc->Line(0).running.store(1);
  return where;
}

// A stick in its normal firmware that missed one identification answers the
// probes with its refusal of an unknown command: that is no interrupted update.
TEST(StickLeftInProbe, ANormalStickIsNotTakenForItsDownloaderOrProgrammer) {
  UpdateRig rig;
  LineRecord& r = rig.doc->Line(0).record;
  FindLinePorts(rig.view->Environment(), 0);
  rig.doc->OpenDiagPort(0, r.DiagPort(), kBaudRate);
  ASSERT_EQ(rig.stick.Stick().Mode(), StickMode::Normal);
  EXPECT_EQ(ProbeLeftIn(rig.doc->Line(0).engine), StickLeftIn::None);
  EXPECT_EQ(rig.doc->IdentifyStick(0), 1) << "the probe left the stick as it was";
}

struct Interruption {
  const char* name;
  const char* faults;  // make the first run end with the stick in that mode
  StickLeftIn where;
  bool stopInTheModemImage;
};
void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class DownloadJobResume : public ::testing::TestWithParam<Interruption> {};

TEST_P(DownloadJobResume, FromWhereTheStickWasLeftThenRestoresTheKeptBackup) {
  const Interruption& c = GetParam();
  UpdateRig rig({}, Faults(c.faults));
  if (c.stopInTheModemImage) {
    rig.stick.SetEventSink([&](std::string_view line) {
      if (line.find("image 4 closed") != std::string_view::npos) rig.doc->Line(0).running.store(0);
    });
  }
  ASSERT_EQ(rig.RunJob(), 0);
  rig.stick.SetEventSink({});
  ASSERT_EQ(rig.stick.Stick().Mode(), c.where == StickLeftIn::Downloader ? StickMode::Dmss : StickMode::Programmer);
  rig.stick.Stick().ReplaceFaults(FaultScript());
  const std::uint64_t programmerLoads = rig.stick.Stick().Count(StickCommand::DmssGo);

  EXPECT_EQ(ProbeLineOne(rig), c.where);
  EXPECT_EQ(rig.view->StatusPictureBitmap(0), kFail);
  ASSERT_EQ(RunDownloadJob(rig.view->Environment(), 0), 1) << Joined(rig.StatusTexts());
  const StickVerdict verdict = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_TRUE(verdict.Passed()) << verdict.Summary();
  EXPECT_EQ(rig.ui.ExitCodes(), std::vector<int>{0});
  EXPECT_EQ(JournalOf(rig).stage, NvStage::Done);
  const std::string history = Joined(rig.StatusTexts());
  EXPECT_NE(history.find("The update is resumed; the NV items will be restored from the backup of " +
                         JournalOf(rig).time),
            std::string::npos)
      << history;
  // From the programmer the update greets it; from the downloader it loads it again.
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DmssGo) - programmerLoads,
            c.where == StickLeftIn::Programmer ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadJobResume,
    ::testing::Values(Interruption{"Downloader", "dmss.write nak 3\ndmss.reset error 1", StickLeftIn::Downloader, false},
                      Interruption{"Programmer", "", StickLeftIn::Programmer, true},
                      // Cut off between the downloader's go and the programmer's
                      // hello: the programmer answers only "out of sequence".
                      Interruption{"ProgrammerBeforeItsHello", "stream.hello error 1", StickLeftIn::Programmer,
                                   false}),
    [](const ::testing::TestParamInfo<Interruption>& param) { return std::string(param.param.name); });

// Without a journal nothing can give the items back: the firmware goes in,
// and the job does not call that a success.
TEST(DownloadJobResumeWithoutBackup, WritesTheFirmwareAndSaysTheItemsWereNotRestored) {
  UpdateRig rig({}, Faults("dmss.write nak 3\ndmss.reset error 1"));
  ASSERT_EQ(rig.RunJob(), 0);
  rig.stick.Stick().ReplaceFaults(FaultScript());
  rig.files.Delete(NvJournalPath(NvFileOf(rig)));
  ASSERT_EQ(ProbeLineOne(rig), StickLeftIn::Downloader);
  const std::uint64_t writes = rig.stick.Stick().Count(StickCommand::DiagNvWrite);

  EXPECT_EQ(RunDownloadJob(rig.view->Environment(), 0), 0);
  EXPECT_TRUE(rig.stick.Judge(testing::ExpectedFlash(rig.set)).flashMatches);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DiagNvWrite), writes);
  EXPECT_EQ(rig.StatusTexts().back(),
            "The firmware was written, but the stick's NV items were not restored: no backup of them is known.");
  EXPECT_TRUE(rig.ui.ExitCodes().empty());
  EXPECT_EQ(rig.ActionLogs().size(), 2u);
}

// Another stick in the downloader is not given this one's items.
TEST(DownloadJobResumeWithoutBackup, AnotherSticksKeptBackupIsNotRestored) {
  UpdateRig rig({}, Faults("dmss.write nak 3\ndmss.reset error 1"));
  ASSERT_EQ(rig.RunJob(), 0);
  rig.stick.Stick().ReplaceFaults(FaultScript());
  rig.stick.Stick().MutableState().config.esn = 0x11223344;
  ASSERT_EQ(ProbeLineOne(rig), StickLeftIn::Downloader);
  const std::uint64_t writes = rig.stick.Stick().Count(StickCommand::DiagNvWrite);
  EXPECT_EQ(RunDownloadJob(rig.view->Environment(), 0), 0);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DiagNvWrite), writes);
  EXPECT_EQ(rig.StatusTexts().back(),
            "The stick's ESN 11223344 is not that of the kept NV backup (80c4a1f2): its NV items are not restored");
  EXPECT_EQ(JournalOf(rig).stage, NvStage::Restore);
}

}  // namespace
}  // namespace lx70

namespace lx70 {
namespace {

// UPDATE on a stick left in its downloader without a journal: the user is
// asked, and No starts nothing.
TEST(StartJobResume, WithoutAJournalTheUserIsAskedAndNoStartsNothing) {
  UpdateRig rig;
  rig.PrepareLineOnePaths();
  rig.doc->Line(0).leftIn.store(static_cast<std::int32_t>(StickLeftIn::Downloader));
  rig.view->StartJob(0);
  const auto boxes = rig.dialogs.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].buttons, BoxButtons::YesNo);
  EXPECT_EQ(boxes[0].text.rfind("No NV backup of this stick is known", 0), 0u) << boxes[0].text;
  EXPECT_FALSE(rig.view->JobThreadRunning(0));
  EXPECT_EQ(rig.doc->Line(0).running.load(), 0);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DmssWrite), 0u);
}

// With a journal of an unfinished update the resume needs no question.
TEST(StartJobResume, WithAJournalNoQuestionIsAsked) {
  UpdateRig rig({}, Faults("dmss.write nak 3\ndmss.reset error 1"));
  ASSERT_EQ(rig.RunJob(), 0);
  rig.stick.Stick().ReplaceFaults(FaultScript());
  const std::size_t boxesBefore = rig.dialogs.Boxes().size();
  ASSERT_EQ(ProbeLineOne(rig), StickLeftIn::Downloader);
  rig.doc->Line(0).running.store(0);
  rig.view->StartJob(0);
  rig.ui.PumpUntil([&] { return !rig.view->JobThreadRunning(0); });
  for (std::size_t i = boxesBefore; i < rig.dialogs.Boxes().size(); ++i) {
    EXPECT_NE(rig.dialogs.Boxes()[i].buttons, BoxButtons::YesNo) << rig.dialogs.Boxes()[i].text;
  }
  EXPECT_TRUE(rig.stick.Judge(testing::ExpectedFlash(rig.set)).Passed());
}

}  // namespace
}  // namespace lx70

// ---------------------------------------------------------------- a stop request (a confirmed close)

namespace lx70 {
namespace {

struct StopCase {
  const char* name;
  const char* event;   // the stick event at which the user asks to stop; empty: before the job starts
  StickMode leftIn;    // where the stopped job leaves the stick
  bool reset;          // the stick was reset (released, or restarted by the job)
  bool flashTouched;   // the partition table was sent before the stop
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class DownloadJobStop : public ::testing::TestWithParam<StopCase> {};

// The job ends at its next safe point with "action stop!", sends nothing to
// the stick after it, never starts a second pass, and the next run finishes
// the update with the stick's own NV items.
TEST_P(DownloadJobStop, EndsAtTheNextSafePointAndTheNextRunFinishes) {
  const StopCase& c = GetParam();
  UpdateRig rig;
  rig.PrepareLineOne();
  bool asked = false;
  if (std::string_view(c.event).empty()) {
    rig.view->RequestJobStop(0);
    asked = true;
  } else {
    rig.stick.SetEventSink([&](std::string_view line) {
      if (!asked && line.find(c.event) != std::string_view::npos) {
        asked = true;
        rig.view->RequestJobStop(0);
      }
    });
  }
  EXPECT_EQ(RunDownloadJob(rig.view->Environment(), 0), 0);
  rig.stick.SetEventSink({});
  ASSERT_TRUE(asked);
  // A stick that was restarting settles in the meantime.
  rig.clock.Advance(30000);
  rig.stick.Stick().Advance(rig.clock.NowMs());
  const std::vector<std::string> texts = rig.StatusTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Stopping the update at a safe point..."), texts.end());
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "action stop!") << Joined(texts);
  EXPECT_EQ(rig.view->StatusPictureBitmap(0), kFail);
  EXPECT_EQ(rig.ActionLogs().size(), 1u);
  EXPECT_EQ(rig.stick.Stick().Mode(), c.leftIn) << Joined(texts);
  EXPECT_LE(rig.stick.Stick().Count(StickCommand::StreamSecurity), 1u) << "a second pass after the stop";
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::StreamPartition) > 0, c.flashTouched);
  EXPECT_TRUE(rig.dialogs.Boxes().empty()) << rig.dialogs.Boxes()[0].text;
  // Left in the programmer, the stick is not reset into a half-written flash.
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DmssReset) + rig.stick.Stick().Count(StickCommand::StreamReset) > 0,
            c.reset)
      << Joined(texts);

  // The next run.
  rig.doc->Line(0).running.store(0);
  if (c.leftIn == StickMode::Normal) {
    rig.PrepareLineOne();
  } else {
    ASSERT_NE(ProbeLineOne(rig), StickLeftIn::None);
  }
  ASSERT_EQ(RunDownloadJob(rig.view->Environment(), 0), 1) << Joined(rig.StatusTexts());
  const StickVerdict verdict = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_TRUE(verdict.Passed()) << verdict.Summary();
}

INSTANTIATE_TEST_SUITE_P(
    Stages, DownloadJobStop,
    ::testing::Values(
        // Still in its own firmware: released as after any early failure.
        StopCase{"Preparation", "", StickMode::Normal, false, false},
        // In the downloader the job takes the stop where it always looked,
        // and the downloader's reset brings the untouched stick back.
        StopCase{"Downloader", "mode dmss", StickMode::Normal, true, false},
        StopCase{"BetweenImages", "image 3 (", StickMode::Programmer, false, true},
        StopCase{"ModemImage", "image 5 (", StickMode::Programmer, false, true},
        // Flashed and restarting: it comes back in its new firmware, and
        // the next run restores the kept items.
        StopCase{"Restart", "image 9 closed", StickMode::Normal, true, true}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace lx70
