// The NV backup file: 1125 records of 136 bytes, no header, no trailer, no
// checksum, every number little-endian.
//
//   offset   0  2 bytes  item number
//   offset   2  2 bytes  padding (0)
//   offset   4  128      item data as the stick returned it (zero when unread)
//   offset 132  2 bytes  read status: 0 read, 0xFFFF no valid answer,
//                        otherwise the NV status the stick answered
//   offset 134  2 bytes  padding (0)
//
// Records 0 to 645 hold the backup item list in list order, record 646 is the
// end record (item 10000), the rest is zero. Readers stop at the first record
// whose item number is 10000 or more.
//
// Pure functions over bytes; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace lx70 {

inline constexpr std::size_t kNvRecordSize = 136, kNvRecordCount = 1125, kNvFileSize = 153000,
                             kNvListedItems = 646;
inline constexpr std::size_t kNvItemDataSize = 128;
inline constexpr std::uint16_t kNvEndItem = 10000;
// Read status of a record whose item got no valid answer.
inline constexpr std::uint16_t kNvNoAnswer = 0xFFFF;

static_assert(kNvRecordSize * kNvRecordCount == kNvFileSize);

struct NvBackupRecord {
  std::uint16_t item = 0;
  std::array<std::uint8_t, kNvItemDataSize> data{};
  std::uint16_t status = 0;
};

// The items saved by a backup, in record order (not sorted; some items occur
// twice and are read twice).
const std::array<std::uint16_t, kNvListedItems>& NvBackupItems();

// A fresh table of kNvRecordCount records: the item list, the end record,
// zero records after it; data and status all zero.
std::vector<NvBackupRecord> MakeNvBackupTable();

// Exactly kNvFileSize bytes. Records beyond kNvRecordCount are dropped, missing
// ones written as zero records.
Bytes SerializeNvBackup(const std::vector<NvBackupRecord>& records);

// Fills *records with all kNvRecordCount records as they stand (padding
// ignored). false, with *records untouched, unless length is exactly
// kNvFileSize.
bool ParseNvBackup(const std::uint8_t* bytes, std::size_t length,
                   std::vector<NvBackupRecord>* records);

// What makes bytes fail to be an NV backup file as our backup writes it.
enum class NvFileFault {
  None,
  Length,        // not exactly kNvFileSize bytes
  ItemOrder,     // a listed record holds another item than the item list
  EndRecord,     // record 646 is not item 10000 with status 0 and zero data
  AfterEnd,      // a record after the end record is not all zero
};

struct NvFileCheck {
  NvFileFault fault = NvFileFault::None;
  std::size_t record = 0;       // the first record at fault
  std::uint16_t found = 0;      // its item number, or status
  std::uint16_t expected = 0;   // the item the list has there
  std::size_t length = 0;       // the length checked

  bool Ok() const { return fault == NvFileFault::None; }
};

// Checks every record against the item list and the record rules above,
// before anything of the file is written to a stick: what shows the file is
// whole and one our backup wrote. Any read status is accepted (the restore
// skips records whose status is not 0); padding is not looked at.
NvFileCheck CheckNvBackup(const std::uint8_t* bytes, std::size_t length);
// What is wrong, for the user ("record 1 holds item 0 where the item list has 22").
std::string NvFileFaultText(const NvFileCheck& check, bool german);

}  // namespace lx70
