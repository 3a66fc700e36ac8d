// The fault matrix: every fault the simulated stick can inject against every
// stage of the download job. Whatever the row, the job may report success
// only when the stick's verdict passes; and whatever the row, nothing of the
// stick's NV data is lost: the backup and its journal stay consistent, and a
// second run of the updater (the fault gone, the stick plugged in again if
// it vanished) finishes the update with the stick's original NV items.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jobs/download_job.h"
#include "jobs/line_operations.h"
#include "nv/nv_backup_file.h"
#include "nv/nv_journal.h"
#include "platform/md5.h"
#include "update_rig.h"

namespace lx70 {
namespace {

using testing::UpdateRig;

struct Stage {
  const char* name;
  const char* command;  // the fault script's command and selector
  bool nv;              // refuse applies
  bool dmss;            // nak applies
};

// The first request of each stage (or every one, where a stage's command
// occurs only there).
constexpr Stage kStages[] = {
    {"Quieting", "diag.flag-aa @1-3", false, false},
    {"Backup", "diag.nv-read", true, false},
    {"Switch", "diag.5c", false, false},
    {"Programmer", "dmss.write", false, true},
    {"ProgrammerStart", "dmss.go", false, true},
    {"BootLoaderHeader", "stream.open type=2", false, false},
    {"SecondBootLoader", "stream.open type=3", false, false},
    {"OemBootLoader", "stream.open type=4", false, false},
    {"ModemImage", "stream.write type=5", false, false},
    {"NandProgrammer", "stream.open type=10", false, false},
    {"FileSystem", "stream.write type=9", false, false},
    {"Restart", "stream.reset", false, false},
    {"Restore", "diag.nv-write", true, false},
    {"Final", "at.wcdrun-f", false, false},
};

struct Fault {
  const char* name;
  const char* action;
  bool needsNv;
  bool needsDmss;
};

constexpr Fault kFaults[] = {
    {"Drop", "drop", false, false},
    {"BadFcs", "corrupt-fcs", false, false},
    {"Nak", "nak 3", false, true},
    {"ErrorCode", "error 0x13", false, false},
    {"DelayPastTimeOut", "delay 60000", false, false},
    {"Vanish", "vanish", false, false},
    {"NeverReturn", "vanish never", false, false},
    {"NvStatus", "refuse 8", true, false},
};

struct Row {
  std::string name;
  std::string faults;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const Stage& stage : kStages) {
    for (const Fault& fault : kFaults) {
      if ((fault.needsNv && !stage.nv) || (fault.needsDmss && !stage.dmss)) continue;
      rows.push_back({std::string(stage.name) + fault.name, std::string(stage.command) + " " + fault.action + "\n"});
    }
  }
  // The stick stops answering NV reads part way through the backup.
  rows.push_back({"BackupFromItemKDrop", "diag.nv-read @300+ drop\n"});
  rows.push_back({"BackupFromItemKError", "diag.nv-read @300-1500 error 0x14\n"});
  rows.push_back({"BackupFromItemKVanish", "diag.nv-read @300 vanish\n"});
  return rows;
}

// A job that waits for a stick that never comes back is given up after this
// much clock time, as the user would close the program.
constexpr std::uint64_t kGiveUpMs = 4ull * 3600 * 1000;
// Between the end of one run and the start of the next: the reset that a
// failed run's end sends, and answers that a delay fault held back, are over
// by then, as they are before a user has started the program again.
constexpr std::uint32_t kBetweenRunsMs = 120000;

// One run of the updater: a fresh document and view over the same machine
// (files, stick, clock), line 1 prepared as the port search would leave it.
struct UpdaterRun {
  explicit UpdaterRun(UpdateRig& rig) : rig_(rig) {}

  int Job() {
    rig_.view->SetGermanUi(false);
    rig_.PrepareLineOnePaths();
    LineContext& line = rig_.doc->Line(0);
    JobEnvironment& env = rig_.view->Environment();
    FindLinePorts(env, 0);
    rig_.doc->OpenDiagPort(0, line.record.DiagPort(), kBaudRate);
    rig_.doc->OpenDataPort(0, line.record.DataPort(), kBaudRate);
    if (!rig_.doc->IdentifyStick(0)) line.leftIn.store(static_cast<std::int32_t>(ProbeLeftIn(line.engine)));
    line.running.store(1);
    std::atomic<bool> done{false};
    int result = -1;
    std::thread job([&] {
      result = RunDownloadJob(env, 0);
      done = true;
    });
    const std::uint64_t start = rig_.clock.NowMs();
    while (!done) {
      if (rig_.clock.NowMs() - start > kGiveUpMs) {
        gaveUp = true;
        rig_.doc->StopWorkers();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    job.join();
    return result;
  }

  bool gaveUp = false;

 private:
  UpdateRig& rig_;
};

// The program started again: a new document and view; the image set written
// out again as start-up does.
// files, when given, stand for the machine's own.
void Restart(UpdateRig& rig, FileSystem* files = nullptr) {
  rig.view.reset();
  rig.doc = std::make_unique<CLumardDoc>(rig.stick, rig.run, DocumentSettings{});
  rig.doc->NewDocument(testing::kProgramFile);
  Platform platform = rig.MakePlatform();
  if (files != nullptr) platform.files = files;
  rig.view = std::make_unique<CLumardView>(*rig.doc, platform, rig.form, rig.dialogs, rig.dispatcher);
  for (const auto& [name, bytes] : rig.set) rig.files.AddFile(WorkFolderPath(name), bytes);
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, NoFalseSuccessAndNothingOfTheNvDataIsLost) {
  std::string error;
  FaultScript faults;
  ASSERT_TRUE(FaultScript::Parse(GetParam().faults, &faults, &error)) << error;
  UpdateRig rig({}, faults);
  const NvStore original = rig.stick.Stick().State().nv;
  const std::string nvFile = rig.doc->Line(0).record.Path(RecordPath::NvFile);

  UpdaterRun first(rig);
  const int result = first.Job();
  const StickVerdict verdict = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  if (result == 1) {
    EXPECT_TRUE(verdict.Passed()) << verdict.Summary();
    EXPECT_EQ(rig.ui.ExitCodes(), std::vector<int>{0});
    return;
  }
  EXPECT_TRUE(rig.ui.ExitCodes().empty());
  EXPECT_NE(rig.StatusTexts().back(), "The update was successful.");

  // The backup and its journal agree: an unfinished update keeps a file
  // whose digest the journal holds.
  NvJournal journal;
  std::string why;
  const NvJournalState state = ReadNvJournal(rig.files, nvFile, &journal, &why);
  ASSERT_NE(state, NvJournalState::Broken) << why;
  if (state == NvJournalState::Read) {
    EXPECT_TRUE(journal.Unfinished());
    const auto bytes = rig.files.Contents(nvFile);
    ASSERT_TRUE(bytes.has_value());
    Md5Digest digest{};
    ComputeMd5(bytes->data(), bytes->size(), &digest);
    EXPECT_EQ(digest, journal.digest);
    EXPECT_TRUE(CheckNvBackup(bytes->data(), bytes->size()).Ok());
  }

  // The user runs the updater again, the stick plugged in. A reset that the
  // first run's end sent (and late answers) take their time meanwhile.
  rig.stick.Stick().ReplaceFaults(FaultScript());
  rig.run.Sleep(kBetweenRunsMs);
  if (first.gaveUp || !rig.stick.Stick().Presence().present) rig.stick.PlugIn();
  Restart(rig);
  UpdaterRun second(rig);
  ASSERT_EQ(second.Job(), 1) << ::testing::PrintToString(rig.StatusTexts());
  const StickVerdict after = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_TRUE(after.flashMatches) << after.Summary();
  const NvStore& now = rig.stick.Stick().State().nv;
  for (std::uint16_t item : NvBackupItems()) {
    if (!original.IsActive(item) || original.IsWriteProtected(item)) continue;
    ASSERT_EQ(now.Data(item), original.Data(item)) << "item " << item;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& param) { return param.param.name; });

// The machine's files, with the update journal's writes failing from the
// n-th on (as on a disk that has room for the backup, not for the journal's
// next stage).
class JournalFailingFiles final : public FileSystem {
 public:
  JournalFailingFiles(FileSystem& files, int failFrom) : files_(files), failFrom_(failFrom) {}

  std::unique_ptr<File> Open(std::string_view path, FileAccess access, FileShare share,
                             FileErrorCause* why) override {
    constexpr std::string_view kJournalTemp = ".journal.tmp";
    const bool journal = path.size() > kJournalTemp.size() &&
                         path.substr(path.size() - kJournalTemp.size()) == kJournalTemp;
    if (journal && access != FileAccess::Read && ++journalWrites_ >= failFrom_) {
      if (why != nullptr) *why = FileErrorCause::DiskFull;
      return nullptr;
    }
    return files_.Open(path, access, share, why);
  }
  bool Delete(std::string_view path) override { return files_.Delete(path); }
  bool Rename(std::string_view source, std::string_view target) override { return files_.Rename(source, target); }
  bool SyncFolder(std::string_view folder) override { return files_.SyncFolder(folder); }
  bool FindEntry(std::string_view path) override { return files_.FindEntry(path); }
  bool CreateFolder(std::string_view path) override { return files_.CreateFolder(path); }
  std::string CurrentDirectory() override { return files_.CurrentDirectory(); }
  std::string ProgramFilePath() override { return files_.ProgramFilePath(); }

 private:
  FileSystem& files_;
  int failFrom_;
  int journalWrites_ = 0;
};

struct JournalRow {
  const char* name;
  int failFrom;  // the journal writes of one update: backup, downloader,
                 // programmer, restart, restore, done
  // What the failed run must not have done.
  bool switched, flashed, restarted, restored;
  // The second run restores the first run's backup instead of taking one:
  // only once the stick may have been changed.
  bool kept;
};
void PrintTo(const JournalRow& row, std::ostream* os) { *os << row.name; }

class JournalFaultMatrix : public ::testing::TestWithParam<JournalRow> {};

// A journal write that fails stops the job before its next step that changes
// the stick, and no success is reported while the journal does not say done;
// a second run, with room on the disk, finishes the update with the stick's
// own items.
TEST_P(JournalFaultMatrix, StopsBeforeTheNextChangeAndASecondRunFinishes) {
  const JournalRow& row = GetParam();
  UpdateRig rig;
  const NvStore original = rig.stick.Stick().State().nv;
  JournalFailingFiles failing(rig.files, row.failFrom);
  Restart(rig, &failing);

  UpdaterRun first(rig);
  EXPECT_EQ(first.Job(), 0);
  EXPECT_TRUE(rig.ui.ExitCodes().empty());
  const std::vector<std::string> texts = rig.StatusTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "The update was successful."), 0);
  const std::string nvFile = rig.doc->Line(0).record.Path(RecordPath::NvFile);
  const std::string unwritten = "the update journal " + NvJournalPath(nvFile) + " cannot be written (file error 13). The disk is full";
  EXPECT_NE(std::find(texts.begin(), texts.end(), unwritten), texts.end()) << ::testing::PrintToString(texts);
  const SimulatedStick& stick = rig.stick.Stick();
  EXPECT_EQ(stick.Count(StickCommand::Diag5C) > 0, row.switched);
  EXPECT_EQ(!stick.State().partitionTable.empty(), row.flashed);
  EXPECT_EQ(stick.Count(StickCommand::StreamReset) > 0, row.restarted);
  EXPECT_EQ(stick.Count(StickCommand::DiagNvWrite) > 0, row.restored);

  rig.run.Sleep(kBetweenRunsMs);
  Restart(rig);
  UpdaterRun second(rig);
  ASSERT_EQ(second.Job(), 1) << ::testing::PrintToString(rig.StatusTexts());
  const std::string history = rig.view->StatusHistory(0);
  const bool kept = history.find("is kept and will be restored") != std::string::npos ||
                    history.find("will be restored from the backup of") != std::string::npos;
  EXPECT_EQ(kept, row.kept) << history;
  const StickVerdict after = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_TRUE(after.Passed()) << after.Summary();
  const NvStore& now = rig.stick.Stick().State().nv;
  for (std::uint16_t item : NvBackupItems()) {
    if (!original.IsActive(item) || original.IsWriteProtected(item)) continue;
    ASSERT_EQ(now.Data(item), original.Data(item)) << "item " << item;
  }
  NvJournal journal;
  std::string why;
  ASSERT_EQ(ReadNvJournal(rig.files, nvFile, &journal, &why), NvJournalState::Read) << why;
  EXPECT_EQ(journal.stage, NvStage::Done);
}

INSTANTIATE_TEST_SUITE_P(Stages, JournalFaultMatrix,
                         ::testing::Values(JournalRow{"Backup", 1, false, false, false, false, false},
                                           JournalRow{"Downloader", 2, false, false, false, false, false},
                                           JournalRow{"Programmer", 3, true, false, false, false, true},
                                           JournalRow{"Restart", 4, true, true, false, false, true},
                                           JournalRow{"Restore", 5, true, true, true, false, true},
                                           JournalRow{"Done", 6, true, true, true, true, true}),
                         [](const ::testing::TestParamInfo<JournalRow>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace lx70
