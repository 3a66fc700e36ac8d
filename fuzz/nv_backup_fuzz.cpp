// Fuzzes the NV backup file reader and writer. Inputs of any length are tried
// as they are (only the exact file size is accepted) and laid over a file at
// a record chosen by their first two bytes: that file must parse, and its
// records serialize back to it with the padding zeroed. Laying a window over
// one file, instead of tiling the input to the file size, keeps each run to
// a few passes over the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "nv/nv_backup_file.h"

namespace {

constexpr std::size_t kWindowRecords = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<lx70::NvBackupRecord> records(3);
  records[0].item = 77;
  const bool accepted = lx70::ParseNvBackup(data, size, &records);
  LX70_FUZZ_CHECK(accepted == (size == lx70::kNvFileSize));
  if (!accepted) LX70_FUZZ_CHECK(records.size() == 3 && records[0].item == 77);
  if (size < 2) return 0;

  // All zero outside the window, between runs.
  static std::vector<std::uint8_t> file(lx70::kNvFileSize, 0);
  const std::size_t first = (std::size_t{data[0]} | std::size_t{data[1]} << 8) % lx70::kNvRecordCount;
  const std::size_t at = first * lx70::kNvRecordSize;
  const std::size_t length = std::min({size - 2, kWindowRecords * lx70::kNvRecordSize, file.size() - at});
  std::copy_n(data + 2, length, file.begin() + static_cast<std::ptrdiff_t>(at));

  LX70_FUZZ_CHECK(lx70::ParseNvBackup(file.data(), file.size(), &records));
  LX70_FUZZ_CHECK(records.size() == lx70::kNvRecordCount);
  const lx70::Bytes written = lx70::SerializeNvBackup(records);
  LX70_FUZZ_CHECK(written.size() == file.size());
  // Written back, the file is the one read with its padding zeroed.
  for (std::size_t r = 0; r < lx70::kNvRecordCount; ++r) {
    const std::uint8_t* in = file.data() + r * lx70::kNvRecordSize;
    const std::uint8_t* out = written.data() + r * lx70::kNvRecordSize;
    LX70_FUZZ_CHECK(std::memcmp(in, out, 2) == 0 && std::memcmp(in + 4, out + 4, 130) == 0);
    LX70_FUZZ_CHECK(out[2] == 0 && out[3] == 0 && out[134] == 0 && out[135] == 0);
  }
  std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at), length, 0);
  return 0;
}
