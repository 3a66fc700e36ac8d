#include "nv/nv_restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>

#include "nv/nv_backup.h"
#include "nv/nv_backup_file.h"
#include "nv/nv_journal.h"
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
  // The index is cut to a byte, which still tells the two records of item 2724 apart: record 282
  // is filled with 0x1A and record 440 with 0xB8. The first two bytes then become the item number,
  // low byte first, here A4 0A.
  for (std::size_t i = 0; i < kNvListedItems; ++i) {
    table[i].data.fill(static_cast<std::uint8_t>(i));
    table[i].data[0] = static_cast<std::uint8_t>(table[i].item);
    table[i].data[1] = static_cast<std::uint8_t>(table[i].item >> 8);
  }
  return table;
}

// No journal is stored next to the file, so the tests that use this helper and succeed also show
// that a backup without a journal is accepted.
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
  // A copy taken before the call, to compare with the file afterwards.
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
  // One offline and one mode 4 request, in this order. The writes lie between them, as the first
  // and last transcript entries checked above show.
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
  // As in the backup, the scale is the whole table of 1125 records. Record 86 gives 1118 / 1125 =
  // 0 and so 82, record 87 gives 83, and the end record gives 8398 / 1125 = 7 and so 89.
  for (int i = 0; i <= 646; ++i) expected.push_back(82 + i * 13 / 1125);
  EXPECT_EQ(rig.notify.progress, expected);
}

// Files that are not a backup as ours writes it are refused before anything
// reaches the stick, with a text that says what is wrong.
struct RefusedFile {
  const char* name;
  std::function<Bytes()> bytes;
  const char* reason;
};
void PrintTo(const RefusedFile& c, std::ostream* os) { *os << c.name; }

// Starts from a table that would be accepted and applies one change, so that the refusal can only
// come from that change.
Bytes Serialized(const std::function<void(std::vector<NvBackupRecord>&)>& change) {
  std::vector<NvBackupRecord> table = SavedTable();
  change(table);
  return SerializeNvBackup(table);
}

std::vector<RefusedFile> RefusedFiles() {
  return {
      {"AllZero", [] { return Bytes(kNvFileSize, 0); }, "record 1 holds item 0 where the item list has 22"},
      {"RandomBytes",
       [] {
         Bytes bytes(kNvFileSize);
         std::uint32_t x = 0x2545F491;
         for (std::uint8_t& b : bytes) {
           x ^= x << 13;
           x ^= x >> 17;
           x ^= x << 5;
           b = static_cast<std::uint8_t>(x);
         }
         return bytes;
       },
       "record 0 holds item "},
      {"EarlyEndRecord", [] { return Serialized([](auto& t) { t[10].item = kNvEndItem; }); },
       "record 10 holds item 10000 where the item list has 522"},
      {"ItemAboveTenThousand", [] { return Serialized([](auto& t) { t[2].item = 0xFFFF; }); },
       "record 2 holds item 65535 where the item list has 23"},
      {"ForeignItem", [] { return Serialized([](auto& t) { t[5].item = 4051; }); },
       "record 5 holds item 4051 where the item list has 148"},
      {"LiveRecordAfterTheEnd",
       [] {
         return Serialized([](auto& t) {
           t[700].item = 22;
           t[700].data.fill(0x11);
         });
       },
       "record 700 after the end record is not empty"},
      {"DamagedEndRecord", [] { return Serialized([](auto& t) { t[646].status = 3; }); },
       "record 646 is not the end record (item 10000)"},
  };
}

class NvRestoreRefusedFile : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(NvRestoreRefusedFile, NothingIsWrittenAndTheTextSaysWhy) {
  NvRig rig;
  rig.files.AddFile(kNvPath, GetParam().bytes());

  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);

  const std::string prefix = "NVM file for backup NV doesn't exist or destroyed: ";
  ASSERT_EQ(rig.notify.status.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // lets RandomBytes leave out the item number, which its reason text stops short of.
  EXPECT_EQ(rig.notify.status[0].text.rfind(prefix + GetParam().reason, 0), 0u) << rig.notify.status[0].text;
  ASSERT_EQ(rig.dialogs.boxes.size(), 1u);
  EXPECT_EQ(rig.dialogs.boxes[0].text, rig.notify.status[0].text);
  // The context keeps the bare reason, without the general sentence shown in the status line and
  // the box.
  EXPECT_EQ(rig.context.failure, rig.notify.status[0].text.substr(prefix.size()));
  // Neither offline nor mode 4 was sent, so a refused file leaves the stick in the mode it was in.
  EXPECT_TRUE(rig.Modes().empty());
  EXPECT_EQ(rig.Stick().Count(kWrite), 0u);
  EXPECT_EQ(rig.files.OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, NvRestoreRefusedFile, ::testing::ValuesIn(RefusedFiles()),
                         [](const ::testing::TestParamInfo<RefusedFile>& param) {
                           return std::string(param.param.name);
                         });

// A file our backup wrote carries a journal with its digest: one flipped data
// byte, which no record rule can see, is caught by it.
TEST(NvRestoreJournal, AFlippedByteInABackupWithAJournalIsRefused) {
  // Two rigs, each with its own stick and its own files. The backup is made in the first and
  // carried to the second together with its journal.
  NvRig source;
  ASSERT_EQ(BackupNvItems(source.context, kNvPath), 1);
  NvRig rig;
  Bytes bytes = *source.files.Contents(kNvPath);
  rig.files.AddFile(NvJournalPath(kNvPath), *source.files.Contents(NvJournalPath(kNvPath)));
  // 136 * 7 + 4 + 50 = 1006 is data byte 50 of record 7. Item, status and padding stay valid, so
  // the record rules accept the file and only the digest can differ.
  bytes[136 * 7 + 4 + 50] ^= 0x01;
  rig.files.AddFile(kNvPath, bytes);

  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);
  ASSERT_EQ(rig.notify.status.size(), 1u);
  EXPECT_NE(rig.notify.status[0].text.find("does not match the digest in its journal"), std::string::npos)
      << rig.notify.status[0].text;
  EXPECT_EQ(rig.Stick().Count(kWrite), 0u);

  // The same file unflipped is restored, and its journal says so.
  bytes[136 * 7 + 4 + 50] ^= 0x01;
  rig.files.AddFile(kNvPath, bytes);
  rig.notify.status.clear();
  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);
  // A loose lower bound below the 646 listed items; the exact count is checked in the tests that
  // use a hand-made table.
  EXPECT_GT(rig.Stick().Count(kWrite), 600u);
}

TEST(NvRestoreJournal, ADamagedJournalRefusesItsFile) {
  NvRig rig;
  Save(rig, SavedTable());
  // The backup itself would be accepted on its own. A journal that is present but unreadable is
  // thus not treated like an absent one: it refuses the file.
  rig.files.AddFile(NvJournalPath(kNvPath), "LX70 NV journal 1\nesn zz\n");
  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);
  EXPECT_EQ(rig.context.failure, "its journal is damaged (it is not an NV journal)");
  EXPECT_EQ(rig.Stick().Count(kWrite), 0u);
}

// A policy and whether item 550 is to reach the stick under it.
struct PolicyCase {
  NvPolicy policy;
  bool imeiGroupWritten;
};
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << "policy " << static_cast<int>(c.policy); }

class NvRestorePolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(NvRestorePolicy, RfOnlyLeavesOutItems550And4051) {
  NvRig rig;
  const std::vector<NvBackupRecord> table = SavedTable();
  Save(rig, table);

  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, GetParam().policy), 1);

  const std::vector<std::uint16_t> written = rig.Items(kWrite);
  const int each = GetParam().imeiGroupWritten ? 1 : 0;
  // 4051 is not on the item list, so a file that passes its check never
  // carries it; 550 is its last item.
  EXPECT_EQ(std::count(written.begin(), written.end(), 550), each);
  // One write per listed item when nothing is refused: 646 in all, or 645 without item 550.
  EXPECT_EQ(written.size(), kNvListedItems - (each ? 0 : 1));
  // Comparing the two truth values covers both directions. Record 645 is item 550, and its data
  // must be in the stick when it was written and must not be there when it was left out.
  EXPECT_EQ(rig.Stick().State().nv.Data(550) == table[645].data, GetParam().imeiGroupWritten);
}

// RestoreRfOnly is the one policy here that filters. The other three write the full list when this
// function is called with them, whatever their names suggest.
INSTANTIATE_TEST_SUITE_P(Policies, NvRestorePolicy,
                         ::testing::Values(PolicyCase{NvPolicy::RestoreRfOnly, false},
                                           PolicyCase{NvPolicy::RestoreRfAndImei, true},
                                           PolicyCase{NvPolicy::NoBackup, true},
                                           PolicyCase{NvPolicy::LoadDefaultFile, true}),
                         [](const ::testing::TestParamInfo<PolicyCase>& param) {
                           return "Policy" + std::to_string(static_cast<int>(param.param.policy));
                         });

// Whatever status the stick gave at backup time, the file is accepted and
// only the records read correctly go back.
TEST_F(NvRestore, RecordsNotReadAtBackupTimeAreSkippedWhateverTheirStatus) {
  std::vector<NvBackupRecord> table = SavedTable();
  table[1].status = kNvNoAnswer;  // item 22
  table[2].status = 5;            // item 23
  table[3].status = 11;           // item 90: a status with no text of its own
  table[4].status = 0x1234;       // item 141, and it holds data
  for (int i : {1, 2, 3}) table[static_cast<std::size_t>(i)].data.fill(0);
  Save(rig, table);
  const auto untouched = rig.Stick().State().nv.Data(141);

  ASSERT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1) << rig.context.failure;

  const std::vector<std::uint16_t> written = rig.Items(kWrite);
  EXPECT_EQ(written.size(), kNvListedItems - 4);
  for (std::uint16_t item : {22, 23, 90, 141}) {
    EXPECT_EQ(std::count(written.begin(), written.end(), item), 0) << item;
  }
  EXPECT_EQ(rig.Stick().State().nv.Data(141), untouched);
  EXPECT_EQ(written[0], 0);
  EXPECT_EQ(written[1], 148);
  EXPECT_TRUE(rig.notify.status.empty());
}

struct NothingToRestore {
  const char* name;
  NvPolicy policy;
  std::size_t readRecord;  // the one record read correctly; kNvListedItems: none
};
void PrintTo(const NothingToRestore& c, std::ostream* os) { *os << c.name; }

class NvRestoreNothingToWrite : public ::testing::TestWithParam<NothingToRestore> {};

// A file that would write nothing is no restore: calling it one would
// report the stick's items back while none went back.
TEST_P(NvRestoreNothingToWrite, IsRefusedBeforeTheStickIsTouched) {
  NvRig rig;
  std::vector<NvBackupRecord> table = SavedTable();
  for (std::size_t i = 0; i < kNvListedItems; ++i) {
    if (i == GetParam().readRecord) continue;
    table[i].status = kNvNoAnswer;
    table[i].data.fill(0);
  }
  Save(rig, table);

  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, GetParam().policy), 0);

  const std::string text =
      "the NV file C:\\nv\\Channel1.nvm holds no item that can be restored; nothing is written to the stick";
  EXPECT_EQ(rig.notify.status, (std::vector<StatusLine>{{0, text, true}}));
  ASSERT_EQ(rig.dialogs.boxes.size(), 1u);
  EXPECT_EQ(rig.dialogs.boxes[0].text, text);
  EXPECT_EQ(rig.context.failure, text);
  EXPECT_TRUE(rig.Modes().empty());
  EXPECT_EQ(rig.Stick().Count(kWrite), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NvRestoreNothingToWrite,
    ::testing::Values(NothingToRestore{"NoRecordRead", NvPolicy::RestoreRfAndImei, kNvListedItems},
                      // 550, the last record, is left out under this policy.
                      NothingToRestore{"OnlyTheImeiItemUnderRfOnly", NvPolicy::RestoreRfOnly, 645}),
    [](const ::testing::TestParamInfo<NothingToRestore>& param) { return std::string(param.param.name); });

// One way for the writes of item 90 to go, with the result of the whole restore and the number of
// requests it takes.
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
    // The other 645 items take one request each and item 90 adds its own: 645 + 1 = 646 when it is
    // skipped, 645 + 4 = 649 when its fourth request succeeds.
    EXPECT_EQ(written.size(), kNvListedItems - 1 + static_cast<std::size_t>(c.wireWrites));
    EXPECT_EQ(rig.Modes(), (std::vector<int>{1, 4}));
  } else {
    // Nothing after the failed item, and the stick stays offline.
    EXPECT_EQ(written.back(), 90);
    EXPECT_EQ(rig.Modes(), (std::vector<int>{1}));
  }
  // Holds for the failing case too: a write that fails for good puts no line in the status. The
  // text is left in the engine, as the next test shows.
  EXPECT_TRUE(rig.notify.status.empty());
}

// A refusal uses up one attempt per request, and the fourth failed attempt ends the restore.
// Status 5 or 7 on the first attempt skips the item and still counts as success. After a refusal
// with 8, a 5 on the second attempt is an ordinary failure, so a third request follows. Three
// dropped requests are a single attempt, so SilentFirstAttemptIsRetried needs four requests but
// only two attempts.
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

  // The text names the item that stopped the restore and can still be read from the engine after
  // the call has returned.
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
  // Both requests go unanswered, so the engine sends each three times. The restore ignores both
  // failures and still returns 1 with the full list written.
  EXPECT_EQ(rig.Modes(), (std::vector<int>{1, 1, 1, 4, 4, 4}));
  EXPECT_EQ(rig.Items(kWrite).size(), kNvListedItems);
}

class NvRestoreFileSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(NvRestoreFileSize, AnyOtherSizeIsRefusedWithStatusAndBox) {
  NvRig rig;
  Bytes bytes = SerializeNvBackup(SavedTable());
  // Shrinking cuts the file and growing adds a zero byte, so the content stays good as far as it
  // goes and only the length is wrong. Length 0 stands for a file that exists but is empty.
  bytes.resize(GetParam(), 0);
  rig.files.AddFile(kNvPath, bytes);

  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);

  const char* text = "NVM file for backup NV doesn't exist or destroyed";
  // A wrong size gives the general sentence alone, with no colon and reason after it, unlike the
  // content errors above.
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

  // The file now exists, so the second call gets past opening it and fails while reading. The
  // handle count at the end shows that this path closes the file too.
  Save(rig, SavedTable());
  rig.files.FailRead(kNvPath, FileErrorCause::HardIo);
  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);
  ASSERT_EQ(rig.dialogs.fileErrors.size(), 2u);
  EXPECT_EQ(rig.dialogs.fileErrors[1].first, FileErrorCause::HardIo);

  // Checked once for both calls: the file error box is the whole report, without a status line or
  // a second box.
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
  // A different seed gives the target other item data than the source. Without it the comparisons
  // below could pass with nothing written.
  other.nvSeed = 0x12345678;
  NvRig target("", other);
  // Only the backup is carried over, not its journal, so this restore works from the record rules
  // alone.
  target.files.AddFile(kNvPath, *source.files.Contents(kNvPath));

  ASSERT_EQ(RestoreNvItems(target.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);

  const NvStore& from = source.Stick().State().nv;
  const NvStore& to = target.Stick().State().nv;
  for (std::uint16_t item : NvBackupItems()) {
    // Items inactive in the source must keep the target's own data, and active ones must arrive
    // unchanged. The write-protected one is left out of both comparisons, and its single write
    // attempt is counted below.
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

namespace lx70 {
namespace {

// The restore of an unfinished update is done only once its journal says so;
// a journal that cannot be written fails it, so that nobody reports it done.
TEST(NvRestoreJournal, AJournalThatCannotBeMarkedDoneFailsTheRestore) {
  NvRig rig;
  ASSERT_EQ(SaveNvForUpdate(rig.context, kNvPath), 1) << rig.context.failure;
  ASSERT_TRUE(MarkNvUpdateStage(rig.files, kNvPath, NvStage::Restore));
  const std::string journal = rig.files.Text(NvJournalPath(kNvPath));
  rig.files.FailOpen(NvJournalPath(kNvPath) + ".tmp", FileErrorCause::DiskFull);
  rig.notify.status.clear();

  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 0);

  const std::string text =
      "the update journal C:\\nv\\Channel1.nvm.journal cannot be written (file error 13). The disk is full";
  EXPECT_EQ(rig.notify.status, (std::vector<StatusLine>{{0, text, true}}));
  EXPECT_EQ(rig.context.failure, text);
  EXPECT_EQ(rig.files.Text(NvJournalPath(kNvPath)), journal);
  EXPECT_GT(rig.Stick().Count(kWrite), 600u);  // the items themselves went back

  // With room again the same restore finishes and says so.
  rig.files.ClearFailures();
  EXPECT_EQ(RestoreNvItems(rig.context, kNvPath, NvPolicy::RestoreRfAndImei), 1);
  NvJournal read;
  std::string why;
  ASSERT_EQ(ReadNvJournal(rig.files, kNvPath, &read, &why), NvJournalState::Read) << why;
  EXPECT_EQ(read.stage, NvStage::Done);
}

}  // namespace
}  // namespace lx70
