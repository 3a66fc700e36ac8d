// Fuzzes the NV file check and the restore planning that follows it. The
// input is tried as a whole file (any length but the file size is refused
// for its length) and laid over a valid backup at a record chosen by its
// first two bytes, so that every record position and field is reached
// without building a 153000-byte input. A file that passes the check holds
// the item list in order and the end record; its plan writes only read
// records of the list, in file order, nothing after the end record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "nv/nv_backup_file.h"
#include "nv/nv_restore.h"

namespace {

constexpr std::size_t kWindowRecords = 4;

// A backup as a healthy stick leaves it; built once.
const std::vector<std::uint8_t>& ValidFile() {
  static const std::vector<std::uint8_t> file = [] {
    std::vector<lx70::NvBackupRecord> table = lx70::MakeNvBackupTable();
    for (std::size_t i = 0; i < lx70::kNvListedItems; ++i) table[i].data.fill(static_cast<std::uint8_t>(i | 1));
    return lx70::SerializeNvBackup(table);
  }();
  return file;
}

void CheckPlan(const std::uint8_t* bytes) {
  std::vector<lx70::NvBackupRecord> records;
  LX70_FUZZ_CHECK(lx70::ParseNvBackup(bytes, lx70::kNvFileSize, &records));
  const auto& items = lx70::NvBackupItems();
  for (std::size_t i = 0; i < lx70::kNvListedItems; ++i) LX70_FUZZ_CHECK(records[i].item == items[i]);
  LX70_FUZZ_CHECK(records[lx70::kNvListedItems].item == lx70::kNvEndItem);
  for (lx70::NvPolicy policy : {lx70::NvPolicy::RestoreRfAndImei, lx70::NvPolicy::RestoreRfOnly}) {
    const std::vector<std::size_t> plan = lx70::PlanNvRestore(records, policy);
    LX70_FUZZ_CHECK(std::is_sorted(plan.begin(), plan.end()));
    for (std::size_t index : plan) {
      LX70_FUZZ_CHECK(index < lx70::kNvListedItems);
      LX70_FUZZ_CHECK(records[index].status == 0);
      if (policy == lx70::NvPolicy::RestoreRfOnly) LX70_FUZZ_CHECK(records[index].item != 550);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const lx70::NvFileCheck whole = lx70::CheckNvBackup(data, size);
  LX70_FUZZ_CHECK((whole.fault == lx70::NvFileFault::Length) == (size != lx70::kNvFileSize));
  LX70_FUZZ_CHECK(!lx70::NvFileFaultText(whole, false).empty() == !whole.Ok());
  if (whole.Ok()) CheckPlan(data);
  if (size < 2) return 0;

  static std::vector<std::uint8_t> file = ValidFile();
  const std::size_t record = (std::size_t{data[0]} | std::size_t{data[1]} << 8) % lx70::kNvRecordCount;
  const std::size_t at = record * lx70::kNvRecordSize;
  const std::size_t length = std::min({size - 2, kWindowRecords * lx70::kNvRecordSize, file.size() - at});
  std::copy_n(data + 2, length, file.begin() + static_cast<std::ptrdiff_t>(at));

  const lx70::NvFileCheck check = lx70::CheckNvBackup(file.data(), file.size());
  if (check.Ok()) {
    CheckPlan(file.data());
  } else {
    // The first fault lies in the window: the rest of the file is valid.
    LX70_FUZZ_CHECK(check.record >= record && check.record < record + kWindowRecords);
    LX70_FUZZ_CHECK(!lx70::NvFileFaultText(check, true).empty());
  }
  std::copy_n(ValidFile().begin() + static_cast<std::ptrdiff_t>(at), length, file.begin() + static_cast<std::ptrdiff_t>(at));
  return 0;
}
