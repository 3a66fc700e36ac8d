#include "app/run_summary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/auto_session.h"
#include "app_rig.h"
#include "nv/nv_journal.h"
#include "sim/fault_script.h"
#include "ui/user_texts.h"

namespace lx70 {
namespace {

using testing::AppRig;
using testing::Transcript;

FaultScript Faults(std::string_view text) {
  FaultScript script;
  std::string error;
  EXPECT_TRUE(FaultScript::Parse(text, &script, &error)) << error;
  return script;
}

// How a row ends its run.
enum class Trigger { None, TwoSignalsAtPartitionTable, Unplugged };

struct EndingRow {
  const char* name;
  const char* faults;
  Trigger trigger;
  bool german;
  int exitCode;
  RunOutcome outcome;
  StickPlace stick;
  NvStage stage;  // the journal's after the run
  // Texts the summary must hold, each on a line of its own (in order).
  std::vector<std::string> lines;
};

std::vector<std::string> SummaryOf(const std::string& transcript) {
  // The summary starts at its first line and runs to the end.
  const std::size_t start = transcript.rfind("lx70-updater: ");
  std::vector<std::string> lines;
  if (start == std::string::npos) return lines;
  std::size_t at = start;
  while (at < transcript.size()) {
    const std::size_t end = transcript.find('\n', at);
    lines.push_back(transcript.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Each expected text in turn, each on a later line than the one before.
void ExpectLinesInOrder(const std::vector<std::string>& summary, const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const std::string& text : expected) {
    while (at < summary.size() && summary[at].find(text) == std::string::npos) ++at;
    ASSERT_LT(at, summary.size()) << "missing or out of order: " << text;
    ++at;
  }
}

class RunEndingTest : public ::testing::TestWithParam<EndingRow> {};

TEST_P(RunEndingTest, TheSummarySaysWhatHappenedWhereTheStickIsAndWhatToDo) {
  const EndingRow& row = GetParam();
  AppRig rig(Faults(row.faults), row.german ? kLangGermanGermany : kLangEnglishUs);
  if (row.trigger == Trigger::Unplugged) rig.stick.Unplug();

  std::atomic<bool> raise{false};
  bool taken = false;
  InterruptHooks hooks;
  if (row.trigger == Trigger::TwoSignalsAtPartitionTable) {
    rig.stick.SetEventSink([&](std::string_view line) {
      if (line.find("partition table") != std::string_view::npos) raise = true;
    });
    hooks = {[](bool) {}, [&]() -> unsigned {
               if (taken || !raise.load()) return 0;
               taken = true;
               return 2;
             }};
  }
  Transcript transcript;
  Transcript summary;
  AutoSession session(rig.MakePlatform(), "000000", transcript.Stream(), {}, false, hooks);
  session.SetSummary(summary.Stream(), {});
  if (row.trigger == Trigger::Unplugged) session.SetSearchBound(20000);
  EXPECT_EQ(session.Run({}), row.exitCode);

  ASSERT_TRUE(session.Ending().has_value());
  const RunEnding& ending = *session.Ending();
  EXPECT_EQ(ending.outcome, row.outcome);
  EXPECT_EQ(ending.exitCode, row.exitCode);
  EXPECT_EQ(ending.stick, row.stick);
  if (row.outcome != RunOutcome::NoStick) {
    // The summary's journal is the one on disk.
    NvJournal journal;
    std::string why;
    ASSERT_EQ(ReadNvJournal(rig.files, testing::kRigNvFile, &journal, &why), NvJournalState::Read) << why;
    EXPECT_EQ(journal.stage, row.stage);
    EXPECT_EQ(ending.stage, row.stage);
    EXPECT_EQ(ending.backupTime, journal.time);
    // The log it names is the one written.
    const std::vector<std::string> logs = rig.files.List(std::string(testing::kStartDirectory) + "\\Logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(ending.logPath, logs[0]);
  }
  const std::vector<std::string> lines = SummaryOf(summary.Text());
  ASSERT_FALSE(lines.empty()) << summary.Text();
  ExpectLinesInOrder(lines, row.lines);
  EXPECT_EQ(RunSummaryText(ending, row.german), summary.Text());
}

const std::string kBackup = testing::kRigNvFile;

INSTANTIATE_TEST_SUITE_P(
    Endings, RunEndingTest,
    ::testing::Values(
        EndingRow{"PulledDuringFlash",
                  "stream.write @30 vanish never",
                  Trigger::None,
                  false,
                  1,
                  RunOutcome::Failed,
                  StickPlace::Programmer,
                  NvStage::Programmer,
                  {"lx70-updater: The update failed: Download fail, please check the log file to get fail information!",
                   "  The stick: in its flash programmer",
                   "  NV items: not restored yet; their backup is kept in " + kBackup + " (taken ",
                   "  Action log: C:\\work\\Logs\\ActionLog1_",
                   "  Next: run lx70-updater again to finish the update."}},
        EndingRow{"PulledDuringFlashGerman",
                  "stream.write @30 vanish never",
                  Trigger::None,
                  true,
                  1,
                  RunOutcome::Failed,
                  StickPlace::Programmer,
                  NvStage::Programmer,
                  {"lx70-updater: Das Update ist fehlgeschlagen: Download fehlgeschlagen!",
                   "  Das Gerät: in seinem Flash-Programmierer",
                   "  NV-Einträge: noch nicht zurückgeschrieben; ihre Sicherung liegt in " + kBackup + " (vom ",
                   "  Aktionsprotokoll: C:\\work\\Logs\\ActionLog1_",
                   "  Nächster Schritt: lx70-updater erneut starten, um das Update abzuschließen."}},
        EndingRow{"RestoreFailed",
                  "diag.nv-write error 0x13",
                  Trigger::None,
                  false,
                  1,
                  RunOutcome::Failed,
                  StickPlace::Firmware,
                  NvStage::Restore,
                  {"lx70-updater: The update failed: Restore NV fail!",
                   "  The stick: in its normal firmware; the new firmware is written.",
                   "  NV items: not restored yet; their backup is kept in " + kBackup,
                   "  Action log: C:\\work\\Logs\\ActionLog1_",
                   "  Next: run lx70-updater again to finish the update."}},
        EndingRow{"RestoreFailedGerman",
                  "diag.nv-write error 0x13",
                  Trigger::None,
                  true,
                  1,
                  RunOutcome::Failed,
                  StickPlace::Firmware,
                  NvStage::Restore,
                  {"lx70-updater: Das Update ist fehlgeschlagen: Download fehlgeschlagen",
                   "  Das Gerät: in seiner normalen Firmware; die neue Firmware ist geschrieben.",
                   "  NV-Einträge: noch nicht zurückgeschrieben",
                   "  Nächster Schritt: lx70-updater erneut starten, um das Update abzuschließen."}},
        EndingRow{"StoppedByTheUser",
                  "",
                  Trigger::TwoSignalsAtPartitionTable,
                  false,
                  1,
                  RunOutcome::Stopped,
                  StickPlace::Programmer,
                  NvStage::Programmer,
                  {"lx70-updater: The update was stopped",
                   "  The stick: in its flash programmer",
                   "  NV items: not restored yet; their backup is kept in " + kBackup,
                   "  Action log: C:\\work\\Logs\\ActionLog1_",
                   "  Next: run lx70-updater again to finish the update."}},
        EndingRow{"StoppedByTheUserGerman",
                  "",
                  Trigger::TwoSignalsAtPartitionTable,
                  true,
                  1,
                  RunOutcome::Stopped,
                  StickPlace::Programmer,
                  NvStage::Programmer,
                  {"lx70-updater: Das Update wurde angehalten",
                   "  Das Gerät: in seinem Flash-Programmierer",
                   "  Nächster Schritt: lx70-updater erneut starten, um das Update abzuschließen."}},
        EndingRow{"NoStick",
                  "",
                  Trigger::Unplugged,
                  false,
                  kExitNoStick,
                  RunOutcome::NoStick,
                  StickPlace::Unknown,
                  NvStage::Done,
                  {"lx70-updater: No stick found.", "vendor 2F3C", "udev rule 70-lx70-updater.rules", "dialout"}},
        EndingRow{"NoStickGerman",
                  "",
                  Trigger::Unplugged,
                  true,
                  kExitNoStick,
                  RunOutcome::NoStick,
                  StickPlace::Unknown,
                  NvStage::Done,
                  {"lx70-updater: Kein Gerät gefunden.", "2F3C", "udev-Regel", "dialout"}}),
    [](const ::testing::TestParamInfo<EndingRow>& row) { return std::string(row.param.name); });

// The words for endings the job table above does not reach.
TEST(RunSummary, EndingsWithoutAJournalOrWithABrokenOneSayWhatIsLeft) {
  RunEnding resumed;
  resumed.reason = "The firmware was written, but the stick's NV items were not restored: no backup of them is known.";
  resumed.stick = StickPlace::Firmware;
  resumed.resumedWithoutBackup = true;
  resumed.logPath = "/home/u/Logs/ActionLog1_1.txt";
  ExpectLinesInOrder(RunSummaryLines(resumed, false),
                     {"The stick: in its normal firmware; the new firmware is written.",
                      "NV items: not restored: no backup of them is known.", "Action log: /home/u/Logs/ActionLog1_1.txt",
                      "Next: write the NV items back from a backup of your own with lx70-updater nv-restore FILE."});

  RunEnding broken;
  broken.reason = "Download fail";
  broken.stick = StickPlace::Firmware;
  broken.journal = JournalState::Broken;
  broken.journalProblem = "line 2: not an ESN";
  broken.backupPath = "/p/Channel1.nvm";
  const std::vector<std::string> lines = RunSummaryLines(broken, false);
  ExpectLinesInOrder(lines, {"NV items: their backup /p/Channel1.nvm stays as it is; its journal cannot be read: line "
                             "2: not an ESN.",
                             "Action log: none was written.", "Next: check the backup and its journal"});
  for (const std::string& line : lines) EXPECT_EQ(line.find("finish the update"), std::string::npos) << line;

  // A plain failure without an action log points to no log.
  RunEnding unlogged;
  unlogged.reason = "Download fail";
  unlogged.stick = StickPlace::Firmware;
  unlogged.stickReset = true;
  ExpectLinesInOrder(RunSummaryLines(unlogged, false),
                     {"Action log: none was written.", "Next: run lx70-updater again to try once more."});
  unlogged.logPath = "/home/u/Logs/ActionLog1_2.txt";
  ExpectLinesInOrder(RunSummaryLines(unlogged, false),
                     {"Action log: /home/u/Logs/ActionLog1_2.txt", "Next: see the action log; then run"});

  RunEnding busy;
  busy.outcome = RunOutcome::Busy;
  busy.exitCode = 4;
  busy.busyPort = "COM7 (/dev/ttyUSB2)";
  busy.busyHolder = "ModemManager (pid 812)";
  ExpectLinesInOrder(RunSummaryLines(busy, false),
                     {"lx70-updater: The stick is busy: COM7 (/dev/ttyUSB2) is held by ModemManager (pid 812).",
                      "Next: end that program"});
}

}  // namespace
}  // namespace lx70

namespace lx70 {
namespace {

TEST(RunSummary, TheNoStickHintsFitAnEightyColumnTerminalIndented) {
  for (const bool german : {false, true}) {
    for (const std::string& line : NoStickHints(german)) {
      std::size_t columns = 2;  // the summary's indent
      for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
      EXPECT_LE(columns, 80u) << line;
    }
  }
}

}  // namespace
}  // namespace lx70

namespace lx70 {
namespace {

TEST(RunSummary, ChineseTextsOfTheUpdaterAreSaidInTheUsersLanguage) {
  RunEnding ending;
  ending.reason = "Download fail, please check the log file to get fail information!";
  ending.cause = "进入DownloadOEMbootloader模式失败!";
  ending.stick = StickPlace::Programmer;
  for (const bool german : {false, true}) {
    const std::string text = RunSummaryText(ending, german);
    EXPECT_EQ(text.find("进入"), std::string::npos) << text;
    EXPECT_NE(text.find(UserMeaning(ending.cause, german)), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace lx70
