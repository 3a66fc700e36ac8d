#include "nv/nv_restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>

#include "nv/nv_backup.h"
#include "nv/nv_backup_file.h"
#include "nv_test_rig.h"

namespace lx70 {
namespace {

using testing::kNvPath;
using testing::NvRig;
using testing::StatusLine;

constexpr auto kWrite = StickCommand::DiagNvWrite;

// A backup as a healthy stick leaves it: every listed item read, with data
// unlike what the stick holds now (record index and item number), so that a
// written item is visible in the stick.
std::vector<NvBackupRecord> SavedTable() {
  std::vector<NvBackupRecord> table = MakeNvBackupTable();
  for (std::size_t i = 0; i < kNvListedItems; ++i) {
    table[i].data.fill(static_cast<std::uint8_t>(i));
    table[i].data[0] = static_cast<std::uint8_t>(table[i].item);
    table[i].data[1] = static_cast<std::uint8_t>(table[i].item >> 8);
  }
  return table;
}

void Save(NvRig& rig, const std::vector<NvBackupRecord>& table) {
  rig.files.AddFile(kNvPath, SerializeNvBackup(table));
}

class NvRestore : public ::testing::Test {
 protected:
  NvRig rig;
};

TEST_F(NvRestore, WritesEveryRecordInFileOrderBetweenOfflineAndModeFour) {
  const std::vector<NvBackupRecord> table = SavedTable();
  Save(rig, table);
  const Bytes before = *rig.files.Contents(kNvPath);

  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);

  const std::vector<std::uint16_t> written = rig.Items(kWrite);
  ASSERT_EQ(written.size(), kNvListedItems);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), NvBackupItems().begin(), NvBackupItems().end()));
  // Each item holds the data of its last record: items listed twice were
  // written twice, the second record last.
  std::map<std::uint16_t, std::array<std::uint8_t, 128>> last;
  for (std::size_t i = 0; i < kNvListedItems; ++i) last[table[i].item] = table[i].data;
  for (const auto& [item, data] : last) ASSERT_EQ(rig.Stick().State().nv.Data(item), data) << item;
  for (std::uint16_t item : {2724, 2729, 4965, 4970, 4975}) {
    EXPECT_EQ(std::count(written.begin(), written.end(), item), 2) << item;
  }
  // The check first (a raw packet, sent on all 3 engine attempts), then
  // offline, the writes, and mode 4 last.
  const auto& transcript = rig.Stick().Transcript();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(transcript[i].command, StickCommand::DiagDownloadCheck);
  EXPECT_EQ(transcript[3].command, StickCommand::DiagOffline);
  EXPECT_EQ(transcript.back().command, StickCommand::DiagMode4);
  EXPECT_EQ(rig.Modes(), (std::vector<int>{1, 4}));
  // The file is only read.
  EXPECT_EQ(*rig.files.Contents(kNvPath), before);
  EXPECT_TRUE(rig.notify.status.empty());
  EXPECT_TRUE(rig.dialogs.boxes.empty());
}

TEST_F(NvRestore, ProgressRunsFromEightyTwoAndStopsAtTheEndRecord) {
  Save(rig, SavedTable());
  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);
  std::vector<int> expected;
  for (int i = 0; i <= 646; ++i) expected.push_back(82 + i * 13 / 1125);
  EXPECT_EQ(rig.notify.progress, expected);
}

TEST_F(NvRestore, NothingAfterTheEndRecordIsWritten) {
  std::vector<NvBackupRecord> table = SavedTable();
  // An end record early in the file, and live-looking records behind it
  // and behind the normal end record.
  table[10].item = kNvEndItem;
  table[700].item = 22;
  table[700].data.fill(0x11);
  table[1124].item = 550;
  Save(rig, table);

  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);

  EXPECT_EQ(rig.Items(kWrite),
            (std::vector<std::uint16_t>(NvBackupItems().begin(), NvBackupItems().begin() + 10)));
  EXPECT_EQ(rig.Modes(), (std::vector<int>{1, 4}));
}

TEST_F(NvRestore, AnyItemNumberAboveTenThousandEndsTheFile) {
  std::vector<NvBackupRecord> table = SavedTable();
  table[2].item = 0xFFFF;
  Save(rig, table);
  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);
  EXPECT_EQ(rig.Items(kWrite), (std::vector<std::uint16_t>{0, 22}));
}

struct PolicyCase {
  NvPolicy policy;
  bool imeiGroupWritten;
};
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << "policy " << static_cast<int>(c.policy); }

class NvRestorePolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(NvRestorePolicy, RfOnlyLeavesOutItems550And4051) {
  NvRig rig;
  std::vector<NvBackupRecord> table = SavedTable();
  table[5].item = 4051;  // not on the backup list, but a file may carry it
  Save(rig, table);

  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, GetParam().policy), 1);

  const std::vector<std::uint16_t> written = rig.Items(kWrite);
  const int each = GetParam().imeiGroupWritten ? 1 : 0;
  EXPECT_EQ(std::count(written.begin(), written.end(), 550), each);
  EXPECT_EQ(std::count(written.begin(), written.end(), 4051), each);
  EXPECT_EQ(written.size(), kNvListedItems - (each ? 0 : 2));
  EXPECT_EQ(rig.Stick().State().nv.Data(550) == table[645].data, GetParam().imeiGroupWritten);
}

INSTANTIATE_TEST_SUITE_P(Policies, NvRestorePolicy,
                         ::testing::Values(PolicyCase{NvPolicy::RestoreRfOnly, false},
                                           PolicyCase{NvPolicy::RestoreRfAndImei, true},
                                           PolicyCase{NvPolicy::NoBackup, true},
                                           PolicyCase{NvPolicy::LoadDefaultFile, true}),
                         [](const ::testing::TestParamInfo<PolicyCase>& param) {
                           return "Policy" + std::to_string(static_cast<int>(param.param.policy));
                         });

TEST_F(NvRestore, RecordsNotReadAtBackupTimeAreNeverWritten) {
  std::vector<NvBackupRecord> table = SavedTable();
  table[1].status = kNvNoAnswer;  // item 22
  table[2].status = 5;            // item 23
  table[3].status = 1;            // item 90
  Save(rig, table);
  const auto untouched = rig.Stick().State().nv.Data(22);

  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);

  const std::vector<std::uint16_t> written = rig.Items(kWrite);
  EXPECT_EQ(written.size(), kNvListedItems - 3);
  for (std::uint16_t item : {22, 23, 90}) {
    EXPECT_EQ(std::count(written.begin(), written.end(), item), 0) << item;
  }
  EXPECT_EQ(rig.Stick().State().nv.Data(22), untouched);
  EXPECT_EQ(written[0], 0);
  EXPECT_EQ(written[1], 141);
}

struct WriteCase {
  const char* name;
  const char* faults;  // for writes of item 90
  int result;
  int wireWrites;      // write requests of item 90 on the wire
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class NvRestoreWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(NvRestoreWrite, RetriesAsTheStatusSays) {
  const WriteCase& c = GetParam();
  NvRig rig(c.faults);
  Save(rig, SavedTable());

  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), c.result);

  const std::vector<std::uint16_t> written = rig.Items(kWrite);
  EXPECT_EQ(std::count(written.begin(), written.end(), 90), c.wireWrites);
  if (c.result == 1) {
    EXPECT_EQ(written.size(), kNvListedItems - 1 + static_cast<std::size_t>(c.wireWrites));
    EXPECT_EQ(rig.Modes(), (std::vector<int>{1, 4}));
  } else {
    // Nothing after the failed item, and the stick stays offline.
    EXPECT_EQ(written.back(), 90);
    EXPECT_EQ(rig.Modes(), (std::vector<int>{1}));
  }
  EXPECT_TRUE(rig.notify.status.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NvRestoreWrite,
    ::testing::Values(
        WriteCase{"NotActiveIsSkipped", "diag.nv-write item=90 refuse 5", 1, 1},
        WriteCase{"WriteProtectedIsSkipped", "diag.nv-write item=90 refuse 7", 1, 1},
        WriteCase{"SecondAttemptWrites", "diag.nv-write item=90 @1 refuse 8", 1, 2},
        WriteCase{"FourthAttemptWrites", "diag.nv-write item=90 @1-3 refuse 8", 1, 4},
        // Not active only counts at the first attempt.
        WriteCase{"NotActiveLaterIsRetried",
                  "diag.nv-write item=90 @1 refuse 8\ndiag.nv-write item=90 @2 refuse 5", 1, 3},
        WriteCase{"FourFailuresFail", "diag.nv-write item=90 refuse 8", 0, 4},
        // Silence: the engine sends each write 3 times, then the next attempt follows.
        WriteCase{"SilentFirstAttemptIsRetried", "diag.nv-write item=90 @1-3 drop", 1, 4}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

TEST(NvRestoreFailure, FourFailedWritesLeaveTheWriteTextAndPauseBeforeTheLastTwo) {
  NvRig rig("diag.nv-write item=90 refuse 8");
  Save(rig, SavedTable());

  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);

  EXPECT_EQ(rig.engine.LastError(), "Cannot Write #90 NVItem, Since Item not valid for Target");
  const std::vector<std::uint64_t> times = rig.TimesOf(kWrite, 90);
  ASSERT_EQ(times.size(), 4u);
  // Attempt 2 at once, attempts 3 and 4 after 100 ms each.
  const std::uint64_t exchange = times[1] - times[0];
  EXPECT_EQ(times[2] - times[1], exchange + 100);
  EXPECT_EQ(times[3] - times[2], exchange + 100);
}

TEST(NvRestoreModes, OfflineAndModeFourFailuresDoNotStopIt) {
  NvRig rig("diag.offline drop\ndiag.mode4 drop");
  Save(rig, SavedTable());
  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);
  EXPECT_EQ(rig.Modes(), (std::vector<int>{1, 1, 1, 4, 4, 4}));
  EXPECT_EQ(rig.Items(kWrite).size(), kNvListedItems);
}

class NvRestoreFileSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(NvRestoreFileSize, AnyOtherSizeIsRefusedWithStatusAndBox) {
  NvRig rig;
  Bytes bytes = SerializeNvBackup(SavedTable());
  bytes.resize(GetParam(), 0);
  rig.files.AddFile(kNvPath, bytes);

  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);

  const char* text = "NVM file for backup NV doesn't exist or destroyed";
  EXPECT_EQ(rig.notify.status, (std::vector<StatusLine>{{0, text, true}}));
  ASSERT_EQ(rig.dialogs.boxes.size(), 1u);
  EXPECT_EQ(rig.dialogs.boxes[0].owner, BoxOwner::Plain);
  EXPECT_EQ(rig.dialogs.boxes[0].text, text);
  EXPECT_TRUE(rig.dialogs.fileErrors.empty());
  // Nothing reaches the stick beyond the download check; the file is closed.
  EXPECT_TRUE(rig.Modes().empty());
  EXPECT_EQ(rig.Stick().Count(kWrite), 0u);
  EXPECT_EQ(rig.files.OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, NvRestoreFileSize,
                         ::testing::Values(std::size_t{152999}, std::size_t{153001}, std::size_t{0}),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return "Length" + std::to_string(param.param);
                         });

TEST_F(NvRestore, MissingOrUnreadableFileShowsOnlyTheFileErrorBox) {
  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);
  ASSERT_EQ(rig.dialogs.fileErrors.size(), 1u);
  EXPECT_EQ(rig.dialogs.fileErrors[0].first, FileErrorCause::FileNotFound);
  EXPECT_EQ(rig.dialogs.fileErrors[0].second, kNvPath);

  Save(rig, SavedTable());
  rig.files.FailRead(kNvPath, FileErrorCause::HardIo);
  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);
  ASSERT_EQ(rig.dialogs.fileErrors.size(), 2u);
  EXPECT_EQ(rig.dialogs.fileErrors[1].first, FileErrorCause::HardIo);

  EXPECT_TRUE(rig.notify.status.empty());
  EXPECT_TRUE(rig.dialogs.boxes.empty());
  EXPECT_EQ(rig.Stick().Count(kWrite), 0u);
  EXPECT_TRUE(rig.Modes().empty());
  EXPECT_EQ(rig.files.OpenHandles(), 0);
}

TEST_F(NvRestore, OpensTheFileReadOnlyLettingOthersRead) {
  Save(rig, SavedTable());
  // Another line reading the same default file at the same time.
  std::unique_ptr<File> other = rig.files.Open(kNvPath, FileAccess::Read, FileShare::DenyWrite);
  ASSERT_TRUE(other);
  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);
  const auto opens = rig.files.Opens();
  EXPECT_EQ(opens.back().access, FileAccess::Read);
  EXPECT_EQ(opens.back().share, FileShare::DenyWrite);
}

TEST(NvBackupAndRestore, PutsOneSticksItemsIntoAnother) {
  // Sticks as delivered: two inactive items, one write-protected one.
  NvRig source("", StickConfig{});
  ASSERT_EQ(BackupNvItems(source.context, kNvPath), 1);
  StickConfig other;
  other.nvSeed = 0x12345678;
  NvRig target("", other);
  target.files.AddFile(kNvPath, *source.files.Contents(kNvPath));

  ASSERT_EQ(RestoreNvItems(target.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);

  const NvStore& from = source.Stick().State().nv;
  const NvStore& to = target.Stick().State().nv;
  for (std::uint16_t item : NvBackupItems()) {
    if (!from.IsActive(item)) {
      EXPECT_NE(to.Data(item), from.Data(item)) << item;
    } else if (!from.IsWriteProtected(item)) {
      ASSERT_EQ(to.Data(item), from.Data(item)) << item;
    }
  }
  // Inactive items were never read, so never written; the write-protected
  // one was tried once and skipped.
  const std::vector<std::uint16_t> written = target.Items(kWrite);
  EXPECT_EQ(std::count(written.begin(), written.end(), 2743), 0);
  EXPECT_EQ(std::count(written.begin(), written.end(), 4994), 0);
  EXPECT_EQ(std::count(written.begin(), written.end(), 1161), 1);
}

}  // namespace
}  // namespace lx70
