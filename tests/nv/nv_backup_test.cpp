#include "nv/nv_backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>

#include "nv/nv_backup_file.h"
#include "nv/nv_journal.h"
#include "nv_test_rig.h"

namespace lx70 {
namespace {

using testing::kNvPath;
using testing::NvRig;
using testing::StatusLine;

constexpr auto kRead = StickCommand::DiagNvRead;

// A missing file gives empty bytes, so a caller's size check fails with a plain message and no
// empty optional is dereferenced.
Bytes FileBytes(const NvRig& rig, const char* path = kNvPath) {
  return rig.files.Contents(path).value_or(Bytes{});
}

// Whether anything was opened for writing, under any name.
bool AnythingOpenedForWriting(const NvRig& rig) {
  for (const auto& open : rig.files.Opens()) {
    if (open.access != FileAccess::Read) return true;
  }
  return false;
}

// The length is printed when parsing fails, because a wrong length is what the parser refuses.
std::vector<NvBackupRecord> FileRecords(const NvRig& rig) {
  const Bytes bytes = FileBytes(rig);
  std::vector<NvBackupRecord> records;
  EXPECT_TRUE(ParseNvBackup(bytes.data(), bytes.size(), &records)) << bytes.size();
  return records;
}

bool AllZero(const std::array<std::uint8_t, 128>& data) {
  return std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; });
}

class NvBackup : public ::testing::Test {
 protected:
  NvRig rig;
};

TEST_F(NvBackup, SavesEveryListedItemInAFullFile) {
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);

  ASSERT_EQ(FileBytes(rig).size(), 153000u);
  // The folder holds exactly the backup and its journal, so the temporary file is gone after a
  // successful save.
  EXPECT_EQ(rig.files.List(testing::kNvFolder), (std::vector<std::string>{kNvPath, NvJournalPath(kNvPath)}));
  const std::vector<NvBackupRecord> records = FileRecords(rig);
  const auto& items = NvBackupItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(records[i].item, items[i]) << i;
    EXPECT_EQ(records[i].status, 0) << i;
    ASSERT_EQ(records[i].data, rig.Stick().State().nv.Data(items[i])) << i;
  }
  EXPECT_EQ(records[646].item, kNvEndItem);
  EXPECT_EQ(records[646].status, 0);
  EXPECT_TRUE(AllZero(records[646].data));
  const Bytes bytes = FileBytes(rig);
  // Record 646 is the end record, so the empty tail starts at 647 * 136 = 87992 and runs to byte
  // 153000.
  EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(647 * kNvRecordSize),
                          bytes.end(), [](std::uint8_t b) { return b == 0; }));

  // One read per item, in list order, each sent with zero data.
  const std::vector<std::uint16_t> reads = rig.Items(kRead);
  // The form of std::equal with both end iterators also compares the lengths, so a missing or an
  // extra read fails as well.
  EXPECT_TRUE(std::equal(reads.begin(), reads.end(), items.begin(), items.end()));
  for (const TranscriptEntry& request : rig.Requests(kRead)) {
    // The first three bytes of a request are left out of the zero check; the rest must not carry
    // data left over from an earlier read.
    ASSERT_TRUE(std::all_of(request.request.begin() + 3, request.request.end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
  EXPECT_TRUE(rig.notify.status.empty());
  EXPECT_TRUE(rig.dialogs.fileErrors.empty());
}

TEST(NvBackupTwice, ItemsListedTwiceAreReadTwice) {
  // The second read of 2724 is refused: its record must show that, while the
  // first record of 2724 holds the item.
  NvRig rig("diag.nv-read item=2724 @2-4 refuse 5");
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);

  const std::vector<std::uint16_t> reads = rig.Items(kRead);
  for (std::uint16_t item : {2725, 2726, 2727, 2728, 2729, 4965, 4970, 4975}) {
    EXPECT_EQ(std::count(reads.begin(), reads.end(), item), 2) << item;
  }
  EXPECT_EQ(std::count(reads.begin(), reads.end(), 2724), 4);  // 1 + 3 refused attempts
  const std::vector<NvBackupRecord> records = FileRecords(rig);
  EXPECT_EQ(records[282].item, 2724);
  EXPECT_EQ(records[282].status, 0);
  EXPECT_EQ(records[282].data, rig.Stick().State().nv.Data(2724));
  // Index 440 is the second listing of 2724. Its refusal leaves record 282 untouched, as results
  // are kept per record and not per item number.
  EXPECT_EQ(records[440].item, 2724);
  EXPECT_EQ(records[440].status, 5);
  EXPECT_TRUE(AllZero(records[440].data));
}

TEST_F(NvBackup, ProgressRunsFromTenOverTheListAndStopsAtTheEndRecord) {
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  std::vector<int> expected;
  // The division is by the 1125 records of the table, not by the 646 items, and it truncates.
  // Record 112 gives 1120 / 1125 = 0 and so 10, record 113 gives 11, and the end record gives 6460
  // / 1125 = 5 and so 15. A value is reported for each record even when it repeats the one before.
  for (int i = 0; i <= 646; ++i) expected.push_back(10 + i * 10 / 1125);
  EXPECT_EQ(rig.notify.progress, expected);
  EXPECT_EQ(rig.notify.progress.back(), 15);
}

// One way for the reads of item 90 to go, with the record and the number of wire requests it must
// lead to. An attempt that is refused costs one request, while an attempt met with silence costs
// three.
struct ItemCase {
  const char* name;
  const char* faults;   // for reads of item 90
  std::uint16_t status; // what the record keeps
  bool hasData;
  int wireReads;        // read requests of item 90 on the wire
};
// GoogleTest finds this overload by its name and uses it to print the parameter in messages, where
// it would otherwise dump the raw bytes of the struct.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class NvBackupItem : public ::testing::TestWithParam<ItemCase> {};

TEST_P(NvBackupItem, RecordKeepsWhatTheLastAttemptLeft) {
  const ItemCase& c = GetParam();
  NvRig rig(c.faults);
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);

  const std::vector<NvBackupRecord> records = FileRecords(rig);
  // The list begins 0, 22, 23, 90, 141, so item 90 is record 3 and its untouched neighbour is
  // record 4.
  const NvBackupRecord& record = records[3];
  ASSERT_EQ(record.item, 90);
  EXPECT_EQ(record.status, c.status);
  EXPECT_EQ(!AllZero(record.data), c.hasData);
  if (c.hasData) {
    EXPECT_EQ(record.data, rig.Stick().State().nv.Data(90));
  }
  const std::vector<std::uint16_t> reads = rig.Items(kRead);
  EXPECT_EQ(std::count(reads.begin(), reads.end(), 90), c.wireReads);
  // The failed item does not stop the backup, and is not reported.
  EXPECT_EQ(records[4].item, 141);
  EXPECT_EQ(records[4].status, 0);
  EXPECT_TRUE(rig.notify.status.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NvBackupItem,
    ::testing::Values(
        // Refused three times: three reads, the stick's status, zero data.
        ItemCase{"RefusedNotActive", "diag.nv-read item=90 refuse 5", 5, false, 3},
        // The engine sends each read 3 times, and the read is tried 3 times.
        // An answer, then none: the record keeps what the stick did say.
        ItemCase{"RefusedThenUnanswered", "diag.nv-read item=90 @1 refuse 8\ndiag.nv-read item=90 @2+ drop", 8,
                 false, 7},
        ItemCase{"RefusedOnceThenRead", "diag.nv-read item=90 @1 refuse 8", 0, true, 2},
        ItemCase{"LastOfThreeAttemptsRead", "diag.nv-read item=90 @1-2 refuse 5", 0, true, 3}),
    [](const ::testing::TestParamInfo<ItemCase>& param) { return std::string(param.param.name); });

TEST(NvBackupItemRefusedByTheStick, InactiveItemsOfADefaultStickKeepStatusFive) {
  NvRig rig("", StickConfig{});  // items 2743 and 4994 are not active
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  for (const NvBackupRecord& record : FileRecords(rig)) {
    if (record.item == 2743 || record.item == 4994) {
      EXPECT_EQ(record.status, 5) << record.item;
      EXPECT_TRUE(AllZero(record.data)) << record.item;
    }
  }
}

TEST(NvBackupPauses, AHundredMillisecondsAfterEveryFailedRead) {
  NvRig rig("diag.nv-read item=90 refuse 5");
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  std::vector<std::uint64_t> times = rig.TimesOf(kRead, 90);
  // After the third failure item 90 is not read again, so the first read of the next item, 141,
  // closes the third gap.
  times.push_back(rig.TimesOf(kRead, 141).at(0));
  ASSERT_EQ(times.size(), 4u);
  // Every exchange costs the same engine time; the rest is the pause.
  const std::uint64_t exchange = times[1] - times[0] - 100;
  EXPECT_EQ(times[2] - times[1], exchange + 100);
  EXPECT_EQ(times[3] - times[2], exchange + 100);  // the third failure is followed by one too
}

TEST_F(NvBackup, DownloadCheckGoesFirstWithTheFoundBlock) {
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  // A raw packet goes out on every one of the engine's 3 attempts.
  const auto checks = rig.Requests(StickCommand::DiagDownloadCheck);
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(rig.Stick().Transcript().front().command, StickCommand::DiagDownloadCheck);
  const auto block = testing::CheckBlock();
  // The stick keeps the block it was sent, which must be the one the rig's search supplied.
  EXPECT_EQ(rig.Stick().State().downloadCheckBlock, Bytes(block.begin(), block.end()));
  EXPECT_EQ(checks[0].request[1], 0xA3);
}

TEST_F(NvBackup, ARefusedCheckIsSentOnceMoreAndTheBackupGoesOn) {
  // Without a search the block is all zeros, which the stick refuses.
  rig.context.readDownloadCheckBlock = nullptr;
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  const auto checks = rig.Requests(StickCommand::DiagDownloadCheck);
  // Two sendings of three raw packets each make six. The second refusal is not fatal either, as
  // the result is still 1.
  ASSERT_EQ(checks.size(), 6u);
  EXPECT_EQ(rig.Stick().State().downloadCheckBlock, Bytes(128, 0));
  // Packet 3 is the first of the second sending. Its gap is the usual one between two engine
  // attempts plus a pause of 100 ms.
  EXPECT_EQ(checks[3].timeMs - checks[2].timeMs, checks[2].timeMs - checks[1].timeMs + 100);
  EXPECT_EQ(FileBytes(rig).size(), 153000u);
}

// The same failure in each language; the flag picks the text that the status line must show.
struct SilentCase {
  bool german;
  const char* text;
};
void PrintTo(const SilentCase& c, std::ostream* os) { *os << (c.german ? "German" : "English"); }

class NvBackupSilentStick : public ::testing::TestWithParam<SilentCase> {};

TEST_P(NvBackupSilentStick, StopsAfterThreeItemsAndKeepsTheEarlierFile) {
  NvRig rig("diag.nv-read drop");
  rig.context.german = GetParam().german;
  rig.context.line = 1;
  rig.files.AddFile("C:\\nv\\Channel2.nvm", "earlier backup");

  EXPECT_EQ(BackupNvItems(rig.context, "C:\\nv\\Channel2.nvm"), 0);

  EXPECT_EQ(rig.files.Text("C:\\nv\\Channel2.nvm"), "earlier backup");
  EXPECT_FALSE(AnythingOpenedForWriting(rig));
  EXPECT_EQ(rig.notify.status, (std::vector<StatusLine>{{1, GetParam().text, true}}));
  EXPECT_EQ(rig.context.failure, GetParam().text);
  EXPECT_TRUE(rig.dialogs.fileErrors.empty());
  // Three items of 3 attempts, each of 3 engine attempts; the rest is not asked.
  std::vector<std::uint16_t> expected;
  for (std::uint16_t item : {0, 22, 23}) expected.insert(expected.end(), 9, item);
  EXPECT_EQ(rig.Items(kRead), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, NvBackupSilentStick,
    ::testing::Values(
        SilentCase{false, "The stick stopped answering while its NV items were being saved; nothing was changed on it."},
        SilentCase{true, "Das Gerät hat nicht mehr geantwortet, während seine NV-Einträge gesichert wurden; an ihm "
                         "wurde nichts verändert."}),
    [](const ::testing::TestParamInfo<SilentCase>& param) {
      return std::string(param.param.german ? "German" : "English");
    });

struct IncompleteCase {
  const char* name;
  const char* faults;
  std::size_t recordsLookedAt;  // the end record counts when reached
};
void PrintTo(const IncompleteCase& c, std::ostream* os) { *os << c.name; }

class NvBackupIncomplete : public ::testing::TestWithParam<IncompleteCase> {};

// A record without any answer makes the whole backup unusable: neither the
// file nor the journal changes, whatever the other records hold.
TEST_P(NvBackupIncomplete, ReplacesNothing) {
  const IncompleteCase& c = GetParam();
  NvRig rig(c.faults);
  rig.files.AddFile(kNvPath, "earlier backup");
  rig.files.AddFile(NvJournalPath(kNvPath), "earlier journal");

  EXPECT_EQ(BackupNvItems(rig.context, kNvPath), 0);

  EXPECT_EQ(rig.files.Text(kNvPath), "earlier backup");
  EXPECT_EQ(rig.files.Text(NvJournalPath(kNvPath)), "earlier journal");
  EXPECT_EQ(rig.files.List(testing::kNvFolder), (std::vector<std::string>{kNvPath, NvJournalPath(kNvPath)}));
  EXPECT_FALSE(AnythingOpenedForWriting(rig));
  ASSERT_EQ(rig.notify.status.size(), 1u);
  EXPECT_EQ(rig.notify.status[0].text,
            "The stick stopped answering while its NV items were being saved; nothing was changed on it.");
  // Progress is set before each record's reads.
  EXPECT_EQ(rig.notify.progress.size(), c.recordsLookedAt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NvBackupIncomplete,
    ::testing::Values(
        // One silent item alone does not end the reading, but spoils the file.
        IncompleteCase{"OneItemUnanswered", "diag.nv-read item=90 drop", 647},
        // Silent from the 300th request on: records 299 to 301 get nothing.
        IncompleteCase{"DroppedFromItemK", "diag.nv-read @300+ drop", 302},
        IncompleteCase{"ErrorAnswersFromItemK", "diag.nv-read @300-1500 error 0x14", 302},
        IncompleteCase{"VanishedAtItemK", "diag.nv-read @300 vanish never", 302},
        // Two silent items, an answer, a silent one: three, but not in a row.
        IncompleteCase{"ThreeSilentButNotInARow",
                       "diag.nv-read item=90 drop\ndiag.nv-read item=141 drop\ndiag.nv-read item=453 drop", 647}),
    [](const ::testing::TestParamInfo<IncompleteCase>& param) { return std::string(param.param.name); });

TEST(NvBackupRefusingStick, AStickThatRefusesEveryItemIsNoBackupEither) {
  NvRig rig("diag.nv-read refuse 5");
  EXPECT_EQ(BackupNvItems(rig.context, kNvPath), 0);
  EXPECT_FALSE(rig.files.FileExists(kNvPath));
  EXPECT_FALSE(AnythingOpenedForWriting(rig));
  ASSERT_EQ(rig.notify.status.size(), 1u);
  EXPECT_EQ(rig.notify.status[0].text, "Line 1: No NV item could be read from the stick, the NV backup was not saved");
}

TEST(NvBackupRefusingStick, OneReadItemIsEnoughToSave) {
  // Every item inactive but the last one, 550, which comes 646th.
  StickConfig config = testing::PlainStick();
  for (std::uint16_t item : NvBackupItems()) {
    if (item != 550) config.inactiveItems.insert(item);
  }
  NvRig rig("", config);
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  // The first 645 records hold refusals and only index 645 holds data. The decision to save
  // therefore has to wait until the whole list has been read.
  const auto records = FileRecords(rig);
  EXPECT_EQ(records[645].item, 550);
  EXPECT_EQ(records[645].status, 0);
  EXPECT_EQ(records[645].data, rig.Stick().State().nv.Data(550));
  EXPECT_EQ(records[644].status, 5);
}

// One way for the save to fail. The setUp member is a plain function pointer, so the lambdas used
// for it must not capture anything.
struct FileErrorCase {
  const char* name;
  void (*setUp)(MemoryFileSystem&);
  const char* path;
  int line;
  FileErrorCause cause;
  const char* status;
};
void PrintTo(const FileErrorCase& c, std::ostream* os) { *os << c.name; }

class NvBackupFileError : public ::testing::TestWithParam<FileErrorCase> {};

TEST_P(NvBackupFileError, ShowsTheBoxAndTheCauseAndKeepsTheEarlierFile) {
  const FileErrorCase& c = GetParam();
  NvRig rig;
  rig.context.line = c.line;
  rig.files.AddFile(kNvPath, "earlier backup");
  // The faults are set after the earlier file was added, so that they can act on a file that
  // exists.
  c.setUp(rig.files);

  EXPECT_EQ(BackupNvItems(rig.context, c.path), 0);

  ASSERT_EQ(rig.dialogs.fileErrors.size(), 1u);
  EXPECT_EQ(rig.dialogs.fileErrors[0].first, c.cause);
  // The box names the file the user asked for, even in the disk full case, where the write that
  // fails is the one to the temporary file.
  EXPECT_EQ(rig.dialogs.fileErrors[0].second, c.path);
  EXPECT_EQ(rig.notify.status, (std::vector<StatusLine>{{c.line, c.status, true}}));
  // No temporary file is left behind and the earlier file is as it was.
  EXPECT_EQ(rig.files.List(testing::kNvFolder), (std::vector<std::string>{kNvPath}));
  EXPECT_EQ(rig.files.Text(kNvPath), "earlier backup");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NvBackupFileError,
    ::testing::Values(
        FileErrorCase{"ReadOnlyFile", [](MemoryFileSystem& files) { files.SetReadOnly(kNvPath); },
                      kNvPath, 0, FileErrorCause::AccessDenied,
                      "线路 1 失败,保存数据到 C:\\nv\\Channel1.nvm (5)"},
        FileErrorCase{"VanishedFolder", [](MemoryFileSystem&) {}, "C:\\gone\\Channel3.nvm", 2,
                      FileErrorCause::BadPath, "线路 3 失败,保存数据到 C:\\gone\\Channel3.nvm (3)"},
        FileErrorCase{"DiskFullWhileWriting",
                      [](MemoryFileSystem& files) {
                        // The fault sits on the temporary name, because that is where the new
                        // bytes go before the rename.
                        files.FailWrite(std::string(kNvPath) + ".tmp", 1000, FileErrorCause::DiskFull);
                      },
                      kNvPath, 0, FileErrorCause::DiskFull,
                      "线路 1 失败,保存数据到 C:\\nv\\Channel1.nvm (13)"}),
    [](const ::testing::TestParamInfo<FileErrorCase>& param) { return std::string(param.param.name); });

// A journal left behind with the old digest would make a later restore
// refuse the new file: a backup whose journal cannot be written failed.
TEST_F(NvBackup, AJournalThatCannotBeWrittenFailsTheBackup) {
  rig.files.FailOpen(NvJournalPath(kNvPath) + ".tmp", FileErrorCause::DiskFull);
  EXPECT_EQ(BackupNvItems(rig.context, kNvPath), 0);
  EXPECT_EQ(rig.notify.status,
            (std::vector<StatusLine>{
                {0, "the update journal C:\\nv\\Channel1.nvm.journal cannot be written (file error 13). The disk is full",
                 true}}));
}

TEST_F(NvBackup, ReplacesAnEarlierBackup) {
  rig.files.AddFile(kNvPath, "earlier backup");
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  EXPECT_EQ(FileBytes(rig).size(), 153000u);
  EXPECT_EQ(rig.files.List(testing::kNvFolder), (std::vector<std::string>{kNvPath, NvJournalPath(kNvPath)}));
  EXPECT_EQ(rig.files.OpenHandles(), 0);
  // The new bytes are on the disk before they replace the old ones, and the
  // rename is made durable by a sync of the folder.
  const std::string temp = std::string(kNvPath) + ".tmp";
  const std::vector<std::string> events = rig.files.DurabilityEvents();
  // Guards the three indexes below. More events may follow, since a journal is saved as well, so
  // only the start of the sequence is compared.
  ASSERT_GE(events.size(), 3u);
  // If the rename came before the sync, a power loss could leave the final name pointing at
  // incomplete data, with the old backup already gone.
  EXPECT_EQ(events[0], "sync " + temp);
  EXPECT_EQ(events[1], "rename " + temp + " -> " + kNvPath);
  EXPECT_EQ(events[2], std::string("sync folder ") + testing::kNvFolder);
}

}  // namespace
}  // namespace lx70

namespace lx70 {
namespace {

struct JournalStageCase {
  NvStage stage;  // where the first update's journal was left
  bool kept;      // the second update keeps the first backup
};
void PrintTo(const JournalStageCase& c, std::ostream* os) { *os << NvStageName(c.stage); }

class NvSaveForUpdateAfterAnEarlierRun : public ::testing::TestWithParam<JournalStageCase> {};

// A backup is the stick's only copy of its items only once the update may
// have changed the stick; before the switch into the downloader a new run
// backs up what the stick holds now.
TEST_P(NvSaveForUpdateAfterAnEarlierRun, KeepsTheBackupOnlyFromTheSwitchOn) {
  testing::NvRig rig;
  ASSERT_EQ(SaveNvForUpdate(rig.context, kNvPath), 1) << rig.context.failure;
  const Bytes first = FileBytes(rig);
  ASSERT_TRUE(MarkNvUpdateStage(rig.files, kNvPath, GetParam().stage));
  // The stick's item 90 changes before the second run.
  std::array<std::uint8_t, 128> changed{};
  changed.fill(0x5A);
  rig.Stick().MutableState().nv.Write(90, changed.data());

  ASSERT_EQ(SaveNvForUpdate(rig.context, kNvPath), 1) << rig.context.failure;

  const std::vector<NvBackupRecord> records = FileRecords(rig);
  if (GetParam().kept) {
    EXPECT_EQ(FileBytes(rig), first);
    EXPECT_FALSE(rig.files.FileExists(NvPreviousBackupPath(kNvPath)));
  } else {
    EXPECT_EQ(records[3].data, changed);
    EXPECT_EQ(rig.files.Contents(NvPreviousBackupPath(kNvPath)), first);
    NvJournal journal;
    std::string why;
    ASSERT_EQ(ReadNvJournal(rig.files, kNvPath, &journal, &why), NvJournalState::Read) << why;
    EXPECT_EQ(journal.stage, NvStage::Backup);
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, NvSaveForUpdateAfterAnEarlierRun,
                         ::testing::Values(JournalStageCase{NvStage::Backup, false},
                                           JournalStageCase{NvStage::Downloader, true},
                                           JournalStageCase{NvStage::Restore, true}),
                         [](const ::testing::TestParamInfo<JournalStageCase>& param) {
                           return std::string(NvStageName(param.param.stage));
                         });

}  // namespace
}  // namespace lx70

namespace lx70 {
namespace {

// The simulated stick holds what the backup saves, no more and no less:
// its verdict compares every item it holds, so an item only one side knew
// would either fail every update or never be looked at.
TEST(NvBackupItemsAndTheSimulatedStick, TheStickHoldsExactlyTheListedItems) {
  const std::set<std::uint16_t> listed(NvBackupItems().begin(), NvBackupItems().end());
  EXPECT_EQ(DefaultHeldNvItems(), listed);
}

}  // namespace
}  // namespace lx70
