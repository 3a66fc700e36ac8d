#include "base/text.h"

#include "base/base_texts.h"
#include "base/dialogs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace lx70 {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up a va_list, so that pass gets a copy and args stays fresh for the writing
  // pass.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  // A formatting error (negative) and an empty result both return an empty string.
  if (needed > 0) {
    out.resize(static_cast<std::size_t>(needed));
    // The extra byte is the string's own terminator; without it the last character would be cut.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  }
  va_end(args);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Folds ASCII letters only, whatever the locale; bytes of multi-byte UTF-8 characters must
    // match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string HexString(const std::uint8_t* data, std::size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 3);
  for (std::size_t i = 0; i < length; ++i) {
    if (i != 0) out.push_back(' ');
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0F]);
  }
  return out;
}

std::string FieldText(const std::uint8_t* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

bool StoreFieldText(std::uint8_t* field, std::size_t width, std::string_view text) {
  // Leaves early because width - 1 below would wrap around.
  if (width == 0) return text.empty();
  std::memset(field, 0, width);
  // Strictly less, to keep room for the zero: width 4 takes "abc", while "abcd" is stored as "abc"
  // and returns false.
  const bool fits = text.size() < width;
  const std::size_t n = fits ? text.size() : width - 1;
  std::memcpy(field, text.data(), n);
  return fits;
}

std::string WriteFailureCauseText(FileErrorCause cause, bool german) {
  switch (cause) {
    case FileErrorCause::DiskFull:
      return TextIn(BaseText::DiskFull, german);
    case FileErrorCause::ReadOnlyDisk:
      return TextIn(BaseText::DiskReadOnly, german);
    default:
      return {};
  }
}

}  // namespace lx70
