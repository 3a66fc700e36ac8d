#include "nv/nv_backup_file.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "nv/nv_texts.h"

namespace lx70 {
namespace {

// Writing, parsing and checking share these offsets. The data ends at 4 + 128 = 132, where the
// status starts; the two padding gaps are written as zero and not read.
constexpr std::size_t kItemOffset = 0;
constexpr std::size_t kDataOffset = 4;
constexpr std::size_t kStatusOffset = 132;

// Both ends are included: {22, 23} stands for two items and {90, 90} for one. first must not be
// greater than last, or ListedCount goes wrong.
struct ItemRun {
  std::uint16_t first;
  std::uint16_t last;
};

// The backup list as runs of ascending item numbers, in record order. The
// order matters: items are read, stored and written back in it.
constexpr ItemRun kItemRuns[] = {
    {0, 0},       {22, 23},     {90, 90},     {141, 141},   {148, 148},   {453, 453},
    {519, 525},   {529, 545},   {569, 573},   {724, 735},   {740, 816},   {819, 822},
    {856, 876},   {878, 878},   {916, 917},   {1058, 1097}, {1102, 1105}, {1143, 1144},
    {1152, 1158}, {1161, 1161}, {1168, 1169}, {1173, 1176}, {1181, 1184}, {1186, 1188},
    {1196, 1200}, {1284, 1284}, {1297, 1298}, {1323, 1323}, {1336, 1337}, {1345, 1348},
    {1795, 1798}, {1801, 1802}, {1814, 1815}, {1823, 1829}, {1832, 1832}, {1839, 1840},
    {1844, 1847}, {1861, 1864}, {1866, 1868}, {1971, 1976}, {2009, 2020}, {2724, 2729},
    {2030, 2041}, {2055, 2066}, {2521, 2552}, {2585, 2592}, {2553, 2584}, {2593, 2648},
    {2724, 2741}, {2743, 2743}, {2745, 2745}, {2749, 2749}, {2770, 2777}, {3059, 3062},
    {3502, 3505}, {3650, 3651}, {3675, 3675}, {3659, 3665}, {3676, 3676}, {3680, 3683},
    {3688, 3689}, {3691, 3691}, {3693, 3695}, {3706, 3709}, {3714, 3717}, {3746, 3751},
    {3759, 3759}, {3767, 3767}, {3765, 3765}, {3778, 3780}, {3766, 3766}, {3781, 3783},
    {3789, 3790}, {3804, 3812}, {3815, 3817}, {3819, 3848}, {3969, 3984}, {4179, 4182},
    {4161, 4164}, {4169, 4172}, {4994, 4994}, {4403, 4403}, {4401, 4401}, {4408, 4408},
    {4406, 4406}, {4423, 4423}, {4421, 4421}, {4413, 4413}, {4411, 4411}, {4965, 4965},
    {4970, 4970}, {4975, 4975}, {4969, 4969}, {4974, 4974}, {4979, 4979}, {4871, 4872},
    {4965, 4965}, {4970, 4970}, {4975, 4975}, {4990, 4990}, {8000, 8029}, {550, 550},
};

// The + 1 counts the included last item: the first three runs give 1 + 2 + 1 = 4 records.
constexpr std::size_t ListedCount() {
  std::size_t count = 0;
  for (const ItemRun& run : kItemRuns) count += static_cast<std::size_t>(run.last - run.first) + 1;
  return count;
}
// Catches an edit that adds or drops items without changing kNvListedItems. With too few items
// ExpandRuns would leave zeros at the end of the list. An item swapped for another keeps the count
// and is not noticed here.
static_assert(ListedCount() == kNvListedItems, "the item runs must expand to the listed items");

// The position in the result is the record number: records 0 to 3 get items 0, 22, 23 and 90. Any
// change of order or content makes files written earlier fail CheckNvBackup with ItemOrder.
constexpr std::array<std::uint16_t, kNvListedItems> ExpandRuns() {
  std::array<std::uint16_t, kNvListedItems> items{};
  std::size_t next = 0;
  for (const ItemRun& run : kItemRuns) {
    // The counter is wider than the item numbers, so a run ending at 65535 would still end the
    // loop instead of wrapping to 0.
    for (std::uint32_t item = run.first; item <= run.last; ++item) {
      items[next++] = static_cast<std::uint16_t>(item);
    }
  }
  return items;
}

constexpr std::array<std::uint16_t, kNvListedItems> kItems = ExpandRuns();

}  // namespace

const std::array<std::uint16_t, kNvListedItems>& NvBackupItems() { return kItems; }

std::vector<NvBackupRecord> MakeNvBackupTable() {
  std::vector<NvBackupRecord> records(kNvRecordCount);
  for (std::size_t i = 0; i < kNvListedItems; ++i) records[i].item = kItems[i];
  // This marker ends the read loop in ReadBackup, and CheckNvBackup demands it at the same place.
  records[kNvListedItems].item = kNvEndItem;
  return records;
}

Bytes SerializeNvBackup(const std::vector<NvBackupRecord>& records) {
  // The zero fill supplies the padding and any records the caller did not pass, as the loop writes
  // only item, data and status.
  Bytes bytes(kNvFileSize, 0);
  const std::size_t count = std::min(records.size(), kNvRecordCount);
  for (std::size_t i = 0; i < count; ++i) {
    // Record 1 starts at byte 136, so its item 22 is stored at 136 as 16 00 in hex, its data
    // starts at 140 and its status at 268.
    std::uint8_t* out = bytes.data() + i * kNvRecordSize;
    StoreLe16(out + kItemOffset, records[i].item);
    std::copy(records[i].data.begin(), records[i].data.end(), out + kDataOffset);
    StoreLe16(out + kStatusOffset, records[i].status);
  }
  return bytes;
}

bool ParseNvBackup(const std::uint8_t* bytes, std::size_t length,
                   std::vector<NvBackupRecord>* records) {
  if (bytes == nullptr || length != kNvFileSize) return false;
  // Parsed into a local vector and moved out at the end. Only the length is judged here; whether
  // the contents make sense is for CheckNvBackup.
  std::vector<NvBackupRecord> parsed(kNvRecordCount);
  for (std::size_t i = 0; i < kNvRecordCount; ++i) {
    const std::uint8_t* in = bytes + i * kNvRecordSize;
    parsed[i].item = LoadLe16(in + kItemOffset);
    std::copy(in + kDataOffset, in + kDataOffset + kNvItemDataSize, parsed[i].data.begin());
    parsed[i].status = LoadLe16(in + kStatusOffset);
  }
  *records = std::move(parsed);
  return true;
}

NvFileCheck CheckNvBackup(const std::uint8_t* bytes, std::size_t length) {
  NvFileCheck check;
  check.length = length;
  if (bytes == nullptr || length != kNvFileSize) {
    check.fault = NvFileFault::Length;
    return check;
  }
  auto fault = [&check](NvFileFault kind, std::size_t record, std::uint16_t found, std::uint16_t expected) {
    check.fault = kind;
    check.record = record;
    check.found = found;
    check.expected = expected;
    return check;
  };
  auto dataIsZero = [](const std::uint8_t* in) {
    return std::all_of(in + kDataOffset, in + kDataOffset + kNvItemDataSize, [](std::uint8_t b) { return b == 0; });
  };
  for (std::size_t i = 0; i < kNvRecordCount; ++i) {
    const std::uint8_t* in = bytes + i * kNvRecordSize;
    const std::uint16_t item = LoadLe16(in + kItemOffset);
    const std::uint16_t status = LoadLe16(in + kStatusOffset);
    if (i < kNvListedItems) {
      // Any read status is the stick's word on the item: a record not read
      // correctly is skipped by the restore, whatever it holds.
      if (item != kItems[i]) return fault(NvFileFault::ItemOrder, i, item, kItems[i]);
    } else if (i == kNvListedItems) {
      if (item != kNvEndItem || status != 0 || !dataIsZero(in)) return fault(NvFileFault::EndRecord, i, item, kNvEndItem);
    } else if (item != 0 || status != 0 || !dataIsZero(in)) {
      return fault(NvFileFault::AfterEnd, i, item, 0);
    }
  }
  return check;
}

std::string NvFileFaultText(const NvFileCheck& c, bool german) {
  const int record = static_cast<int>(c.record);
  switch (c.fault) {
    case NvFileFault::None:
      return {};
    case NvFileFault::Length:
      return FormatIn(NvText::FileLength, german, c.length, kNvFileSize);
    case NvFileFault::ItemOrder:
      return FormatIn(NvText::FileItemOrder, german, record, c.found, c.expected);
    case NvFileFault::EndRecord:
      return FormatIn(NvText::FileEndRecord, german, record, c.expected);
    case NvFileFault::AfterEnd:
      return FormatIn(NvText::FileAfterEnd, german, record);
  }
  return {};
}

}  // namespace lx70
