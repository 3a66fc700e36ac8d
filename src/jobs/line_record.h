// The stored part of a line: one 5684-byte record of fixed-width,
// zero-terminated path fields and 32-bit little-endian numbers. The document
// file is eight of them, raw, in line order.
//
// A LineRecord is a plain value; the document owns eight and the line's
// current thread (search or job) is the only one touching a line's record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/record_paths.h"

namespace lx70 {

inline constexpr std::size_t kLineRecordSize = 5684;
inline constexpr int kLineCount = 8;
inline constexpr std::size_t kDocumentFileSize = kLineRecordSize * kLineCount;

// RecordPath, the text fields in record order, comes from the image set,
// whose files name the fields that point at them.

enum class RecordNumber : int { DiagPort, DataPort, BaudRate };

struct RecordFieldLayout {
  std::size_t offset;
  std::size_t width;
};

RecordFieldLayout LayoutOf(RecordPath field);
RecordFieldLayout LayoutOf(RecordNumber field);

class LineRecord {
 public:
  LineRecord() { bytes_.fill(0); }

  std::string Path(RecordPath field) const;
  // Stores text zero-terminated and zero-padded; false (and the field left
  // unchanged) when it does not fit its width.
  bool SetPath(RecordPath field, std::string_view text);

  std::int32_t Number(RecordNumber field) const;
  void SetNumber(RecordNumber field, std::int32_t value);
  // Direct access for callers that hand the field to an operation that
  // updates it in place (the port search).
  std::int32_t DiagPort() const { return Number(RecordNumber::DiagPort); }
  std::int32_t DataPort() const { return Number(RecordNumber::DataPort); }

  const std::array<std::uint8_t, kLineRecordSize>& Bytes() const { return bytes_; }
  // Every path field (the reserved area excepted) holds a zero within its
  // width.
  bool PathsTerminated() const;
  static bool FromBytes(const std::uint8_t* data, LineRecord* out);

 private:
  std::array<std::uint8_t, kLineRecordSize> bytes_;
};

enum class DocumentFileStatus { Ok, WrongSize, UnterminatedPath };

// Parses a document file: exactly eight records whose path fields are all
// zero-terminated within their widths; anything else is refused whole and
// *records is left untouched. *badLine is the 1-based line of an
// unterminated field.
DocumentFileStatus ParseDocumentFile(const std::vector<std::uint8_t>& bytes,
                                     std::array<LineRecord, kLineCount>* records, int* badLine);
std::vector<std::uint8_t> SerializeDocumentFile(const std::array<LineRecord, kLineCount>& records);

}  // namespace lx70
