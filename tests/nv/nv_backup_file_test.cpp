/*
 * Pins down the NV backup format from three sides: the item list, the table built from it, and the
 * bytes that table becomes. MakeNvBackupTable puts the listed items first, then an end record,
 * then empty records up to 1125. SerializeNvBackup turns that into 1125 records of 136 bytes,
 * 153000 in all, and ParseNvBackup reads it back. Expected values are written out as literals, so
 * a change to the list or layout shows up here.
 */
#include "nv/nv_backup_file.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>

#include "support/bytes.h"

namespace lx70 {
namespace {

using testing::Hex;

TEST(NvBackupItems, ListIsTheHundredAndTwoRunsInRecordOrder) {
  const auto& items = NvBackupItems();
  ASSERT_EQ(items.size(), 646u);
  // A run is a maximal stretch of numbers ascending by one; the list is made
  // of 102 of them, and none of them touches its neighbour.
  int runs = 1;
  // The first item already opens run 1, so the loop starts at index 1. There 22 is not 0 + 1,
  // which opens run 2.
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (items[i] != items[i - 1] + 1) ++runs;
  }
  EXPECT_EQ(runs, 102);
  EXPECT_EQ(items.front(), 0);
  EXPECT_EQ(items[1], 22);
  EXPECT_EQ(items[615], 8000);
  EXPECT_EQ(items[644], 8029);
  EXPECT_EQ(items.back(), 550);
  // Catches a single mistyped bound anywhere in the table.
  EXPECT_EQ(std::accumulate(items.begin(), items.end(), 0L), 1584137L);
  // An item equal to the end marker could not be told from the end of the list in a saved file.
  for (std::uint16_t item : items) EXPECT_LT(item, kNvEndItem);
}

TEST(NvBackupItems, ExactlyTheKnownItemsAppearTwice) {
  std::map<std::uint16_t, int> seen;
  for (std::uint16_t item : NvBackupItems()) ++seen[item];
  std::set<std::uint16_t> twice;
  for (const auto& [item, count] : seen) {
    EXPECT_LE(count, 2) << item;
    if (count == 2) twice.insert(item);
  }
  EXPECT_EQ(twice, (std::set<std::uint16_t>{2724, 2725, 2726, 2727, 2728, 2729, 4965, 4970, 4975}));
  // The first 2724 to 2729 run comes right after 2009 to 2020.
  EXPECT_EQ(NvBackupItems()[281], 2020);
  // The six items 2724 to 2729 fill indexes 282 to 287, so 2030 follows at 288.
  EXPECT_EQ(NvBackupItems()[282], 2724);
  EXPECT_EQ(NvBackupItems()[288], 2030);
}

TEST(NvBackupTable, ListThenEndRecordThenZeros) {
  const std::vector<NvBackupRecord> table = MakeNvBackupTable();
  ASSERT_EQ(table.size(), 1125u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::uint16_t expected =
        i < 646 ? NvBackupItems()[i] : (i == 646 ? kNvEndItem : std::uint16_t{0});
    EXPECT_EQ(table[i].item, expected) << "record " << i;
    EXPECT_EQ(table[i].status, 0) << "record " << i;
    for (std::uint8_t byte : table[i].data) ASSERT_EQ(byte, 0) << "record " << i;
  }
}

TEST(NvBackupFile, RecordLayoutIsLittleEndianWithZeroPadding) {
  std::vector<NvBackupRecord> table = MakeNvBackupTable();
  NvBackupRecord& record = table[3];
  record.item = 0x1234;
  for (std::size_t i = 0; i < record.data.size(); ++i) record.data[i] = static_cast<std::uint8_t>(i + 1);
  record.status = 0xBEEF;

  const Bytes bytes = SerializeNvBackup(table);
  ASSERT_EQ(bytes.size(), 153000u);
  // Record 3 starts at 3 * 136 = 408. Within a record the item is at 0, the data at 4 to 131 and
  // the status at 132, each number followed by two padding bytes. Offset 128 is therefore
  // data[124], which holds 125 = 0x7D.
  const std::uint8_t* at = bytes.data() + 3 * kNvRecordSize;
  EXPECT_EQ(Hex({at, at + 8}), "34 12 00 00 01 02 03 04");
  EXPECT_EQ(Hex({at + 128, at + 136}), "7D 7E 7F 80 EF BE 00 00");
  // Record 646 is the end record: 10000 = 0x2710.
  const std::uint8_t* end = bytes.data() + 646 * kNvRecordSize;
  EXPECT_EQ(Hex({end, end + 4}), "10 27 00 00");
  for (std::size_t i = 647 * kNvRecordSize; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << "offset " << i;
}

TEST(NvBackupFile, ParseRoundTripsAndIgnoresPadding) {
  std::vector<NvBackupRecord> table = MakeNvBackupTable();
  table[0].data.fill(0xA5);
  table[10].status = kNvNoAnswer;
  table[1124].item = 42;  // beyond the end record: kept as it stands
  Bytes bytes = SerializeNvBackup(table);
  bytes[2] = 0xFF;  // padding after the item number
  // Offset 10 * 136 + 135 = 1495 is the last byte of record 10.
  bytes[10 * kNvRecordSize + 135] = 0xFF;  // padding after the status

  std::vector<NvBackupRecord> parsed;
  ASSERT_TRUE(ParseNvBackup(bytes.data(), bytes.size(), &parsed));
  ASSERT_EQ(parsed.size(), 1125u);
  EXPECT_EQ(parsed[0].item, 0);
  EXPECT_EQ(parsed[0].data, table[0].data);
  EXPECT_EQ(parsed[10].status, kNvNoAnswer);
  EXPECT_EQ(parsed[646].item, kNvEndItem);
  EXPECT_EQ(parsed[1124].item, 42);
  // The comparison is with a fresh serialization of the table, because the edited bytes still hold
  // 0xFF where the serializer writes zero padding.
  EXPECT_EQ(SerializeNvBackup(parsed), SerializeNvBackup(table));
}

TEST(NvBackupFile, ParseRefusesAnyOtherLengthAndLeavesOutputAlone) {
  const Bytes good = SerializeNvBackup(MakeNvBackupTable());
  Bytes longer = good;
  longer.push_back(0);
  for (std::size_t length : {std::size_t{0}, std::size_t{136}, std::size_t{152999}, std::size_t{153001}}) {
    std::vector<NvBackupRecord> out(1);
    out[0].item = 7;
    // Only 153001 exceeds the good buffer. Taking the longer one there keeps the length passed
    // within the memory behind the pointer.
    const std::uint8_t* data = length <= good.size() ? good.data() : longer.data();
    EXPECT_FALSE(ParseNvBackup(data, length, &out)) << length;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].item, 7);
  }
}

TEST(NvBackupFile, SerializeAlwaysGivesTheFullFile) {
  std::vector<NvBackupRecord> few(2);
  few[1].item = 9;
  const Bytes bytes = SerializeNvBackup(few);
  ASSERT_EQ(bytes.size(), 153000u);
  EXPECT_EQ(bytes[136], 9);
  for (std::size_t i = 2 * kNvRecordSize; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0);

  std::vector<NvBackupRecord> many(1200);
  // Index 1124 is the last of the 1125 records that fit.
  many[1124].item = 3;
  many[1125].item = 4;  // one too many: dropped
  const Bytes cut = SerializeNvBackup(many);
  ASSERT_EQ(cut.size(), 153000u);
  EXPECT_EQ(cut[1124 * kNvRecordSize], 3);
}

}  // namespace
}  // namespace lx70
