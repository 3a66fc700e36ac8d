/*
 * Gives typed access to the raw bytes of a line record through two offset tables, and turns eight
 * records into a document file image and back. The byte layout is the file format, so memory and
 * disk hold the same bytes. Records enter from outside only through FromBytes, which checks that
 * the paths are terminated.
 */
#include "jobs/line_record.h"

#include <cstring>

#include "base/bytes.h"

namespace lx70 {
namespace {

// Indexed by the RecordPath value, so rows must stay in enumeration order. Moving an offset makes
// existing document files read wrongly.
constexpr std::array<RecordFieldLayout, kRecordPathCount> kPathLayout = {{
    {0, 256},     // partition.mbn
    {256, 256},   // pbl.mbn
    {512, 256},   // lxsblhd_cfgdata.mbn
    {768, 256},   // lxsbl.mbn
    {1024, 256},  // oemsblhd.mbn
    {1280, 256},  // oemsbl.mbn
    {1536, 256},  // amsshd.mbn
    {1792, 256},  // amss.mbn
    {2048, 256},  // ImageFolder
    {2304, 260},  // efs.mbn
    {2564, 260},  // nandprghd.mbn
    {2824, 260},  // nandprgcombined.mbn
    {3084, 260},  // NVApp.ini
    {3344, 256},  // reserved
    {3600, 256},  // NvFolder
    {3856, 260},  // UpgradeFile
    {4116, 260},  // BootFile
    {4376, 260},  // armprg.bin
    {4636, 260},  // NvFile
    {4908, 260},  // DefaultNvFile
    {5168, 516},  // MediaFolder, to the end of the record
}};

// The numbers fill the gap between two paths: NvFile ends at 4636 + 260 = 4896, and DefaultNvFile
// starts at 4908.
constexpr std::array<RecordFieldLayout, 3> kNumberLayout = {{{4896, 4}, {4900, 4}, {4904, 4}}};

// Checks only the end of the last row, 5168 + 516 = 5684; gaps or overlaps between earlier rows
// pass unnoticed.
static_assert(kPathLayout.back().offset + kPathLayout.back().width == kLineRecordSize);

}  // namespace

RecordFieldLayout LayoutOf(RecordPath field) { return kPathLayout[static_cast<std::size_t>(field)]; }
RecordFieldLayout LayoutOf(RecordNumber field) { return kNumberLayout[static_cast<std::size_t>(field)]; }

// The scan stops at the field's width, so a field without a zero yields its full width and never
// runs into the next one.
std::string LineRecord::Path(RecordPath field) const {
  const RecordFieldLayout l = LayoutOf(field);
  const std::uint8_t* p = bytes_.data() + l.offset;
  std::size_t n = 0;
  while (n < l.width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

bool LineRecord::SetPath(RecordPath field, std::string_view text) {
  const RecordFieldLayout l = LayoutOf(field);
  // One byte is kept for the terminator: a 256-byte field takes 255 characters at most.
  if (text.size() >= l.width) return false;
  std::uint8_t* p = bytes_.data() + l.offset;
  // Clearing the whole field first supplies the terminator and removes the tail of a longer
  // earlier text, which would otherwise be saved to the file.
  std::memset(p, 0, l.width);
  std::memcpy(p, text.data(), text.size());
  return true;
}

std::int32_t LineRecord::Number(RecordNumber field) const {
  return static_cast<std::int32_t>(LoadLe32(bytes_.data() + LayoutOf(field).offset));
}

void LineRecord::SetNumber(RecordNumber field, std::int32_t value) {
  StoreLe32(bytes_.data() + LayoutOf(field).offset, static_cast<std::uint32_t>(value));
}

bool LineRecord::PathsTerminated() const {
  for (int i = 0; i < kRecordPathCount; ++i) {
    const auto field = static_cast<RecordPath>(i);
    // This area may hold any bytes, so it must not cause a refusal.
    if (field == RecordPath::Reserved) continue;
    const RecordFieldLayout l = LayoutOf(field);
    if (std::memchr(bytes_.data() + l.offset, 0, l.width) == nullptr) return false;
  }
  return true;
}

// The caller guarantees kLineRecordSize readable bytes at data; ParseDocumentFile does so by its
// size check. *out changes only on success.
bool LineRecord::FromBytes(const std::uint8_t* data, LineRecord* out) {
  LineRecord record;
  std::memcpy(record.bytes_.data(), data, kLineRecordSize);
  if (!record.PathsTerminated()) return false;
  *out = record;
  return true;
}

DocumentFileStatus ParseDocumentFile(const std::vector<std::uint8_t>& bytes,
                                     std::array<LineRecord, kLineCount>* records, int* badLine) {
  // Exactly 8 * 5684 = 45472 bytes. This also keeps the record reads below within the buffer.
  if (bytes.size() != kDocumentFileSize) return DocumentFileStatus::WrongSize;
  std::array<LineRecord, kLineCount> parsed;
  for (int line = 0; line < kLineCount; ++line) {
    if (!LineRecord::FromBytes(bytes.data() + static_cast<std::size_t>(line) * kLineRecordSize, &parsed[static_cast<std::size_t>(line)])) {
      if (badLine != nullptr) *badLine = line + 1;
      return DocumentFileStatus::UnterminatedPath;
    }
  }
  *records = parsed;
  return DocumentFileStatus::Ok;
}

// Copies the records whole, the reserved area included, so a loaded file that is saved unchanged
// comes out byte for byte the same.
std::vector<std::uint8_t> SerializeDocumentFile(const std::array<LineRecord, kLineCount>& records) {
  std::vector<std::uint8_t> out;
  out.reserve(kDocumentFileSize);
  for (const LineRecord& r : records) out.insert(out.end(), r.Bytes().begin(), r.Bytes().end());
  return out;
}

}  // namespace lx70
