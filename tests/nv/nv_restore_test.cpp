#include "nv/nv_restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "nv/nv_backup_file.h"
#include "nv_test_rig.h"

namespace lx70 {
namespace {

using testing::kNvPath;
using testing::kPeerSilent;
using testing::NvRig;
using testing::StatusLine;

// A backup as a healthy stick leaves it: every listed item read, its data
// carrying the item number.
std::vector<NvBackupRecord> SavedTable() {
  std::vector<NvBackupRecord> table = MakeNvBackupTable();
  for (std::size_t i = 0; i < kNvListedItems; ++i) {
    table[i].data.fill(static_cast<std::uint8_t>(i));
    table[i].data[0] = static_cast<std::uint8_t>(table[i].item);
    table[i].data[1] = static_cast<std::uint8_t>(table[i].item >> 8);
  }
  return table;
}

class NvRestore : public ::testing::Test {
 protected:
  void Save(const std::vector<NvBackupRecord>& table) {
    rig.files.AddFile(kNvPath, SerializeNvBackup(table));
  }
  std::vector<std::uint16_t> Written() const { return rig.peer.Values(0x27); }

  NvRig rig;
};

TEST_F(NvRestore, WritesEveryRecordInFileOrderBetweenOfflineAndModeFour) {
  const std::vector<NvBackupRecord> table = SavedTable();
  Save(table);
  const Bytes before = *rig.files.Contents(kNvPath);

  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);

  const auto writes = rig.peer.Of(0x27);
  ASSERT_EQ(writes.size(), kNvListedItems);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].value, table[i].item) << i;
    EXPECT_EQ(writes[i].data, table[i].data) << i;
  }
  // Items listed twice go back twice, in file order.
  const std::vector<std::uint16_t> written = Written();
  for (std::uint16_t item : {2724, 2729, 4965, 4970, 4975}) {
    EXPECT_EQ(std::count(written.begin(), written.end(), item), 2) << item;
  }
  // Check first, then offline, the writes, and mode 4 last.
  // (a raw check goes out on each of the engine's 3 attempts)
  ASSERT_GE(rig.peer.requests.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rig.peer.requests[i].code, 0x4B);
    EXPECT_EQ(rig.peer.requests[i].data, testing::CheckBlock());
  }
  EXPECT_EQ(rig.peer.requests[3].code, 0x29);
  EXPECT_EQ(rig.peer.requests[3].value, 1);
  EXPECT_EQ(rig.peer.requests.back().code, 0x29);
  EXPECT_EQ(rig.peer.requests.back().value, 4);
  EXPECT_EQ(rig.peer.Values(0x29), (std::vector<std::uint16_t>{1, 4}));
  // The file is only read.
  EXPECT_EQ(*rig.files.Contents(kNvPath), before);
  EXPECT_TRUE(rig.notify.status.empty());
  EXPECT_TRUE(rig.dialogs.boxes.empty());
}

TEST_F(NvRestore, ProgressRunsFromEightyTwoAndStopsAtTheEndRecord) {
  Save(SavedTable());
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
  Save(table);

  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);

  const std::vector<std::uint16_t> written = Written();
  EXPECT_EQ(written, (std::vector<std::uint16_t>(NvBackupItems().begin(), NvBackupItems().begin() + 10)));
  EXPECT_EQ(rig.peer.Values(0x29).back(), 4);
}

TEST_F(NvRestore, AnEndItemAboveTenThousandAlsoEndsTheFile) {
  std::vector<NvBackupRecord> table = SavedTable();
  table[2].item = 0xFFFF;
  Save(table);
  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);
  EXPECT_EQ(Written(), (std::vector<std::uint16_t>{0, 22}));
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
  rig.files.AddFile(kNvPath, SerializeNvBackup(table));

  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, GetParam().policy), 1);

  const std::vector<std::uint16_t> written = rig.peer.Values(0x27);
  const int each = GetParam().imeiGroupWritten ? 1 : 0;
  EXPECT_EQ(std::count(written.begin(), written.end(), 550), each);
  EXPECT_EQ(std::count(written.begin(), written.end(), 4051), each);
  EXPECT_EQ(written.size(), kNvListedItems - (each ? 0 : 2));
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
  Save(table);

  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);

  const std::vector<std::uint16_t> written = Written();
  EXPECT_EQ(written.size(), kNvListedItems - 3);
  for (std::uint16_t item : {22, 23, 90}) {
    EXPECT_EQ(std::count(written.begin(), written.end(), item), 0) << item;
  }
  EXPECT_EQ(written[0], 0);
  EXPECT_EQ(written[1], 141);
}

struct WriteCase {
  const char* name;
  std::deque<std::uint16_t> answers;  // successive answers to writes of item 90
  int result;
  int wireWrites;  // write requests of item 90 on the wire
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class NvRestoreWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(NvRestoreWrite, RetriesAsTheStatusSays) {
  const WriteCase& c = GetParam();
  NvRig rig;
  rig.files.AddFile(kNvPath, SerializeNvBackup(SavedTable()));
  rig.peer.writeScript[90] = c.answers;

  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), c.result);

  const std::vector<std::uint16_t> written = rig.peer.Values(0x27);
  EXPECT_EQ(std::count(written.begin(), written.end(), 90), c.wireWrites);
  if (c.result == 1) {
    EXPECT_EQ(written.size(), kNvListedItems - 1 + static_cast<std::size_t>(c.wireWrites));
    EXPECT_EQ(rig.peer.Values(0x29).back(), 4);
  } else {
    // Nothing after the failed item, and the stick stays offline.
    EXPECT_EQ(written.back(), 90);
    EXPECT_EQ(rig.peer.Values(0x29), (std::vector<std::uint16_t>{1}));
  }
  EXPECT_TRUE(rig.notify.status.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NvRestoreWrite,
    ::testing::Values(
        WriteCase{"NotActiveIsSkipped", {5}, 1, 1},
        WriteCase{"WriteProtectedIsSkipped", {7}, 1, 1},
        WriteCase{"SecondAttemptWrites", {8}, 1, 2},
        WriteCase{"FourthAttemptWrites", {8, 8, 8}, 1, 4},
        // Not active only counts at the first attempt.
        WriteCase{"NotActiveLaterIsRetried", {8, 5, 0}, 1, 3},
        WriteCase{"FourFailuresFail", {8, 8, 8, 8, 0}, 0, 4},
        // Silence: the engine sends each write 3 times, then the next attempt follows.
        WriteCase{"SilentFirstAttemptIsRetried", {kPeerSilent, kPeerSilent, kPeerSilent}, 1, 4}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

TEST_F(NvRestore, FourFailedWritesLeaveTheWriteTextAndPauseBetweenTheLastThree) {
  Save(SavedTable());
  rig.peer.writeScript[90] = {8, 8, 8, 8};

  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);

  EXPECT_EQ(rig.engine.LastError(), "Cannot Write #90 NVItem, Since Item not valid for Target");
  std::vector<std::uint64_t> times;
  for (const auto& request : rig.peer.Of(0x27)) {
    if (request.value == 90) times.push_back(request.atMs);
  }
  ASSERT_EQ(times.size(), 4u);
  // Attempt 2 at once, attempts 3 and 4 after 100 ms each.
  const std::uint64_t exchange = times[1] - times[0];
  EXPECT_EQ(times[2] - times[1], exchange + 100);
  EXPECT_EQ(times[3] - times[2], exchange + 100);
}

TEST_F(NvRestore, OfflineAndModeFourFailuresDoNotStopIt) {
  Save(SavedTable());
  rig.peer.modeChanges = false;
  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);
  // Three tries of each, and the items in between all the same.
  EXPECT_EQ(rig.peer.Values(0x29), (std::vector<std::uint16_t>{1, 1, 1, 4, 4, 4}));
  EXPECT_EQ(Written().size(), kNvListedItems);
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
  EXPECT_TRUE(rig.peer.Values(0x29).empty());
  EXPECT_TRUE(rig.peer.Values(0x27).empty());
  EXPECT_EQ(rig.files.OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, NvRestoreFileSize,
                         ::testing::Values(std::size_t{152999}, std::size_t{153001}, std::size_t{0}),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return "Length" + std::to_string(param.param);
                         });

TEST_F(NvRestore, MissingOrLockedFileShowsOnlyTheFileErrorBox) {
  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);
  ASSERT_EQ(rig.dialogs.fileErrors.size(), 1u);
  EXPECT_EQ(rig.dialogs.fileErrors[0].first, FileErrorCause::FileNotFound);
  EXPECT_EQ(rig.dialogs.fileErrors[0].second, kNvPath);

  Save(SavedTable());
  rig.files.FailRead(kNvPath, FileErrorCause::HardIo);
  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);
  ASSERT_EQ(rig.dialogs.fileErrors.size(), 2u);
  EXPECT_EQ(rig.dialogs.fileErrors[1].first, FileErrorCause::HardIo);

  EXPECT_TRUE(rig.notify.status.empty());
  EXPECT_TRUE(rig.dialogs.boxes.empty());
  EXPECT_TRUE(rig.peer.Values(0x27).empty());
  EXPECT_EQ(rig.files.OpenHandles(), 0);
}

TEST_F(NvRestore, OpensTheFileReadOnlyLettingOthersRead) {
  Save(SavedTable());
  // Another line reading the same default file at the same time.
  std::unique_ptr<File> other = rig.files.Open(kNvPath, FileAccess::Read, FileShare::DenyWrite);
  ASSERT_TRUE(other);
  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);
  const auto opens = rig.files.Opens();
  EXPECT_EQ(opens.back().access, FileAccess::Read);
  EXPECT_EQ(opens.back().share, FileShare::DenyWrite);
}

}  // namespace
}  // namespace lx70
