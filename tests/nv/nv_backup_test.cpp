#include "nv/nv_backup.h"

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
using testing::NvTestPeer;
using testing::StatusLine;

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

std::vector<NvBackupRecord> FileRecords(const NvRig& rig) {
  const Bytes bytes = FileBytes(rig);
  std::vector<NvBackupRecord> records;
  EXPECT_TRUE(ParseNvBackup(bytes.data(), bytes.size(), &records)) << bytes.size();
  return records;
}

class NvBackup : public ::testing::Test {
 protected:
  NvRig rig;
};

TEST_F(NvBackup, SavesEveryListedItemInAFullFile) {
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);

  ASSERT_EQ(FileBytes(rig).size(), 153000u);
  EXPECT_EQ(rig.files.List(testing::kNvFolder), (std::vector<std::string>{kNvPath}));
  const std::vector<NvBackupRecord> records = FileRecords(rig);
  const auto& items = NvBackupItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(records[i].item, items[i]) << i;
    EXPECT_EQ(records[i].status, 0) << i;
    EXPECT_EQ(records[i].data[0] | records[i].data[1] << 8, items[i]) << i;
  }
  EXPECT_EQ(records[646].item, kNvEndItem);
  EXPECT_EQ(records[646].status, 0);
  EXPECT_TRUE(std::all_of(records[646].data.begin(), records[646].data.end(),
                          [](std::uint8_t b) { return b == 0; }));
  const Bytes bytes = FileBytes(rig);
  EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(647 * kNvRecordSize), bytes.end(), [](std::uint8_t b) { return b == 0; }));

  // One read per item, in list order, each sent with zero data.
  const std::vector<std::uint16_t> reads = rig.peer.Values(0x26);
  EXPECT_TRUE(std::equal(reads.begin(), reads.end(), items.begin(), items.end()));
  for (const auto& request : rig.peer.Of(0x26)) {
    ASSERT_EQ(request.data, (std::array<std::uint8_t, 128>{})) << request.value;
  }
  EXPECT_TRUE(rig.notify.status.empty());
  EXPECT_TRUE(rig.dialogs.fileErrors.empty());
}

TEST_F(NvBackup, ItemsListedTwiceAreReadTwice) {
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  const std::vector<NvBackupRecord> records = FileRecords(rig);
  const std::vector<std::uint16_t> reads = rig.peer.Values(0x26);
  for (std::uint16_t item : {2724, 2725, 2726, 2727, 2728, 2729, 4965, 4970, 4975}) {
    EXPECT_EQ(std::count(reads.begin(), reads.end(), item), 2) << item;
    std::vector<int> readNumbers;
    for (const NvBackupRecord& record : records) {
      if (record.item == item) readNumbers.push_back(record.data[2]);
    }
    // The peer numbers its answers per item: the two records hold the first
    // and the second read, not one read stored twice.
    EXPECT_EQ(readNumbers, (std::vector<int>{1, 2})) << item;
  }
}

TEST_F(NvBackup, ProgressRunsFromTenOverTheListAndStopsAtTheEndRecord) {
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  std::vector<int> expected;
  for (int i = 0; i <= 646; ++i) expected.push_back(10 + i * 10 / 1125);
  EXPECT_EQ(rig.notify.progress, expected);
  EXPECT_EQ(rig.notify.progress.back(), 15);
}

struct ItemCase {
  const char* name;
  std::deque<std::uint16_t> answers;  // successive answers to reads of item 90
  std::uint16_t status;               // what the record keeps
  bool hasData;
  int wireReads;                      // read requests of item 90 on the wire
};
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class NvBackupItem : public ::testing::TestWithParam<ItemCase> {};

TEST_P(NvBackupItem, RecordKeepsWhatTheLastAttemptLeft) {
  const ItemCase& c = GetParam();
  NvRig rig;
  rig.peer.readScript[90] = c.answers;
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);

  const std::vector<NvBackupRecord> records = FileRecords(rig);
  const NvBackupRecord& record = records[3];
  ASSERT_EQ(record.item, 90);
  EXPECT_EQ(record.status, c.status);
  const bool anyData = std::any_of(record.data.begin(), record.data.end(),
                                   [](std::uint8_t b) { return b != 0; });
  EXPECT_EQ(anyData, c.hasData);
  const std::vector<std::uint16_t> reads = rig.peer.Values(0x26);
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
        ItemCase{"RefusedNotActive", {5, 5, 5}, 5, false, 3},
        // The engine tries 3 times per read, and the read is tried 3 times.
        ItemCase{"NoValidAnswer",
                 {kPeerSilent, kPeerSilent, kPeerSilent, kPeerSilent, kPeerSilent, kPeerSilent,
                  kPeerSilent, kPeerSilent, kPeerSilent},
                 0xFFFF, false, 9},
        ItemCase{"RefusedOnceThenRead", {8}, 0, true, 2},
        ItemCase{"LastOfThreeAttemptsRead", {5, 5}, 0, true, 3}),
    [](const ::testing::TestParamInfo<ItemCase>& param) { return std::string(param.param.name); });

TEST_F(NvBackup, PausesAHundredMillisecondsAfterEveryFailedRead) {
  rig.peer.readScript[90] = {5, 5, 5};
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  std::vector<std::uint64_t> times;
  for (const auto& request : rig.peer.Of(0x26)) {
    if (request.value == 90 || request.value == 141) times.push_back(request.atMs);
  }
  ASSERT_EQ(times.size(), 4u);
  // Every exchange costs the same engine time; the rest is the pause.
  const std::uint64_t exchange = times[1] - times[0] - 100;
  EXPECT_EQ(times[2] - times[1], exchange + 100);
  EXPECT_EQ(times[3] - times[2], exchange + 100);  // the third failure is followed by one too
}

TEST_F(NvBackup, DownloadCheckGoesFirstAndARefusalIsSentOnceMore) {
  rig.peer.checkStatus = 2;  // main version error
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  // The check is a raw packet, which the engine sends on all of its 3
  // attempts; the refused check goes out once more after 100 ms.
  const auto checks = rig.peer.Of(0x4B);
  ASSERT_EQ(checks.size(), 6u);
  for (std::size_t i = 0; i < checks.size(); ++i) {
    EXPECT_EQ(rig.peer.requests[i].code, 0x4B) << i;
    EXPECT_EQ(checks[i].value, 0xA3);
    EXPECT_EQ(checks[i].data, testing::CheckBlock());
  }
  EXPECT_EQ(checks[3].atMs - checks[2].atMs, checks[2].atMs - checks[1].atMs + 100);
  EXPECT_EQ(FileBytes(rig).size(), 153000u);
}

TEST_F(NvBackup, CheckBlockIsSentAsZerosWhenNoSearchIsGiven) {
  rig.context.readDownloadCheckBlock = nullptr;
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  const auto checks = rig.peer.Of(0x4B);
  ASSERT_EQ(checks.size(), 3u);  // one check, the engine's 3 raw attempts
  EXPECT_EQ(checks[0].data, (std::array<std::uint8_t, 128>{}));
}

struct SilentCase {
  bool german;
  const char* text;
};
void PrintTo(const SilentCase& c, std::ostream* os) { *os << (c.german ? "German" : "English"); }

class NvBackupSilentStick : public ::testing::TestWithParam<SilentCase> {};

TEST_P(NvBackupSilentStick, FailsAndKeepsTheEarlierFile) {
  NvRig rig;
  rig.context.german = GetParam().german;
  rig.context.line = 1;
  rig.peer.silent = true;
  rig.files.AddFile("C:\\nv\\Channel2.nvm", "earlier backup");

  EXPECT_EQ(BackupNvItems(rig.context, "C:\\nv\\Channel2.nvm"), 0);

  EXPECT_EQ(rig.files.Text("C:\\nv\\Channel2.nvm"), "earlier backup");
  EXPECT_FALSE(AnythingOpenedForWriting(rig));
  EXPECT_EQ(rig.notify.status, (std::vector<StatusLine>{{1, GetParam().text, true}}));
  EXPECT_TRUE(rig.dialogs.fileErrors.empty());
  // Every item was tried: 646 reads of 3 attempts, each of 3 engine attempts.
  EXPECT_EQ(rig.peer.Values(0x26).size(), 646u * 9);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, NvBackupSilentStick,
    ::testing::Values(
        SilentCase{false, "Line 2: No NV item could be read from the stick, the NV backup was not saved"},
        SilentCase{true, "Linie 2: Kein NV-Eintrag konnte vom Gerät gelesen werden, die "
                         "NV-Sicherung wurde nicht gespeichert"}),
    [](const ::testing::TestParamInfo<SilentCase>& param) {
      return std::string(param.param.german ? "German" : "English");
    });

TEST_F(NvBackup, AStickThatRefusesEveryItemIsNoBackupEither) {
  for (std::uint16_t item : NvBackupItems()) rig.peer.readScript[item] = {5, 5, 5, 5, 5, 5};
  EXPECT_EQ(BackupNvItems(rig.context, kNvPath), 0);
  EXPECT_FALSE(rig.files.FileExists(kNvPath));
  EXPECT_FALSE(AnythingOpenedForWriting(rig));
  ASSERT_EQ(rig.notify.status.size(), 1u);
}

TEST_F(NvBackup, OneReadItemIsEnoughToSave) {
  for (std::uint16_t item : NvBackupItems()) {
    if (item != 550) rig.peer.readScript[item] = {5, 5, 5, 5, 5, 5};
  }
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  const auto records = FileRecords(rig);
  EXPECT_EQ(records[645].item, 550);
  EXPECT_EQ(records[645].status, 0);
  EXPECT_EQ(records[644].status, 5);
}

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
  c.setUp(rig.files);

  EXPECT_EQ(BackupNvItems(rig.context, c.path), 0);

  ASSERT_EQ(rig.dialogs.fileErrors.size(), 1u);
  EXPECT_EQ(rig.dialogs.fileErrors[0].first, c.cause);
  EXPECT_EQ(rig.dialogs.fileErrors[0].second, c.path);
  EXPECT_EQ(rig.notify.status, (std::vector<StatusLine>{{c.line, c.status, true}}));
  // No temporary file is left behind and the earlier file is as it was.
  EXPECT_EQ(rig.files.List(testing::kNvFolder), (std::vector<std::string>{kNvPath}));
  EXPECT_EQ(rig.files.Text(kNvPath), "earlier backup");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NvBackupFileError,
    ::testing::Values(
        FileErrorCase{"ReadOnlyFile",
                      [](MemoryFileSystem& files) { files.SetReadOnly(kNvPath); }, kNvPath,
                      0, FileErrorCause::AccessDenied,
                      "线路 1 失败,保存数据到 C:\\nv\\Channel1.nvm (5)"},
        FileErrorCase{"VanishedFolder", [](MemoryFileSystem&) {}, "C:\\gone\\Channel3.nvm", 2,
                      FileErrorCause::BadPath, "线路 3 失败,保存数据到 C:\\gone\\Channel3.nvm (3)"},
        FileErrorCase{"DiskFullWhileWriting",
                      [](MemoryFileSystem& files) {
                        files.FailWrite(std::string(kNvPath) + ".tmp", 1000, FileErrorCause::DiskFull);
                      },
                      kNvPath, 0, FileErrorCause::DiskFull,
                      "线路 1 失败,保存数据到 C:\\nv\\Channel1.nvm (13)"}),
    [](const ::testing::TestParamInfo<FileErrorCase>& param) { return std::string(param.param.name); });

TEST_F(NvBackup, ReplacesAnEarlierBackup) {
  rig.files.AddFile(kNvPath, "earlier backup");
  ASSERT_EQ(BackupNvItems(rig.context, kNvPath), 1);
  EXPECT_EQ(FileBytes(rig).size(), 153000u);
  EXPECT_EQ(rig.files.List(testing::kNvFolder), (std::vector<std::string>{kNvPath}));
}

}  // namespace
}  // namespace lx70
