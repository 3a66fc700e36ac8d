// Fuzzes the NV backup file reader. Inputs of any length are tried as they
// are (only the exact file size is accepted) and, tiled to the file size, as
// a whole file, whose records must serialize and parse back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "nv/nv_backup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<lx70::NvBackupRecord> records(3);
  records[0].item = 77;
  const bool accepted = lx70::ParseNvBackup(data, size, &records);
  LX70_FUZZ_CHECK(accepted == (size == lx70::kNvFileSize));
  if (!accepted) LX70_FUZZ_CHECK(records.size() == 3 && records[0].item == 77);
  if (size == 0) return 0;

  std::vector<std::uint8_t> file(lx70::kNvFileSize);
  for (std::size_t at = 0; at < file.size(); at += size) {
    std::copy_n(data, std::min(size, file.size() - at), file.begin() + static_cast<std::ptrdiff_t>(at));
  }
  LX70_FUZZ_CHECK(lx70::ParseNvBackup(file.data(), file.size(), &records));
  LX70_FUZZ_CHECK(records.size() == lx70::kNvRecordCount);
  // Written back, the file is the one read with its padding zeroed.
  const lx70::Bytes written = lx70::SerializeNvBackup(records);
  std::vector<std::uint8_t> expected = file;
  for (std::size_t at = 0; at < expected.size(); at += lx70::kNvRecordSize) {
    expected[at + 2] = expected[at + 3] = expected[at + 134] = expected[at + 135] = 0;
  }
  LX70_FUZZ_CHECK(written == expected);
  std::vector<lx70::NvBackupRecord> again;
  LX70_FUZZ_CHECK(lx70::ParseNvBackup(written.data(), written.size(), &again));
  LX70_FUZZ_CHECK(again.size() == records.size());
  for (std::size_t r = 0; r < records.size(); ++r) {
    LX70_FUZZ_CHECK(again[r].item == records[r].item && again[r].status == records[r].status &&
                    again[r].data == records[r].data);
  }
  return 0;
}
