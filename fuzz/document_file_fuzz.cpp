// Fuzzes the document file reader. Inputs are tried as they are (only the
// size of eight records is accepted) and tiled to that size; an accepted
// file serializes back to the same bytes, and each of its text fields
// stores back into the record unchanged.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "jobs/line_record.h"

namespace {

void Check(const std::vector<std::uint8_t>& bytes) {
  std::array<lx70::LineRecord, lx70::kLineCount> records{};
  records[0].SetNumber(lx70::RecordNumber::DiagPort, 4242);
  int badLine = -1;
  const lx70::DocumentFileStatus status = lx70::ParseDocumentFile(bytes, &records, &badLine);
  if (status != lx70::DocumentFileStatus::Ok) {
    // Refused whole: nothing of the file is used.
    LX70_FUZZ_CHECK(records[0].DiagPort() == 4242);
    if (status == lx70::DocumentFileStatus::WrongSize) LX70_FUZZ_CHECK(bytes.size() != lx70::kDocumentFileSize);
    if (status == lx70::DocumentFileStatus::UnterminatedPath) LX70_FUZZ_CHECK(badLine >= 1 && badLine <= lx70::kLineCount);
    return;
  }
  LX70_FUZZ_CHECK(lx70::SerializeDocumentFile(records) == bytes);
  for (lx70::LineRecord& record : records) {
    LX70_FUZZ_CHECK(record.PathsTerminated());
    for (int f = 0; f < lx70::kRecordPathCount; ++f) {
      const auto field = static_cast<lx70::RecordPath>(f);
      if (field == lx70::RecordPath::Reserved) continue;
      const std::string text = record.Path(field);
      LX70_FUZZ_CHECK(text.size() < lx70::LayoutOf(field).width);
      LX70_FUZZ_CHECK(record.SetPath(field, text));
      LX70_FUZZ_CHECK(record.Path(field) == text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  Check(bytes);
  if (size == 0 || size == lx70::kDocumentFileSize) return 0;
  std::vector<std::uint8_t> tiled(lx70::kDocumentFileSize);
  for (std::size_t at = 0; at < tiled.size(); at += size) {
    std::copy_n(data, std::min(size, tiled.size() - at), tiled.begin() + static_cast<std::ptrdiff_t>(at));
  }
  Check(tiled);
  return 0;
}
