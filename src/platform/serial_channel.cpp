/*
 * Both parsers eat a view from the front: each helper skips leading spaces, removes what it
 * matched and reports success, so a chain of calls spells out the expected text and the first
 * mismatch ends it.
 */
#include "platform/serial_channel.h"

#include <cctype>
#include <charconv>

namespace lx70 {
namespace {

bool ConsumeInt(std::string_view& s, int* value) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(begin, end, *value);
  // A number too large for int fails here as well as a missing one.
  if (ec != std::errc() || ptr == begin) return false;
  s.remove_prefix(static_cast<std::size_t>(ptr - begin));
  return true;
}

bool ConsumeChar(std::string_view& s, char c) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  // Only the input is lowered, so callers must pass c in lower case.
  if (s.empty() || std::tolower(static_cast<unsigned char>(s.front())) != c) return false;
  s.remove_prefix(1);
  return true;
}

bool ConsumeCom(std::string_view& s) {
  return ConsumeChar(s, 'c') && ConsumeChar(s, 'o') && ConsumeChar(s, 'm');
}

}  // namespace

int ComPortNumber(std::string_view devicePath) {
  constexpr std::string_view prefix = "\\\\.\\";
  if (devicePath.substr(0, prefix.size()) != prefix) return 0;
  std::string_view rest = devicePath.substr(prefix.size());
  int number = 0;
  // "\\.\COM12" gives 12, while "\\.\COM12x" leaves "x" over and gives 0.
  if (!ConsumeCom(rest) || !ConsumeInt(rest, &number) || !rest.empty() || number <= 0) return 0;
  return number;
}

bool ParseSerialSettings(std::string_view text, SerialSettings* out) {
  std::string_view s = text;
  int port = 0;
  // Filled locally so that *out stays untouched on failure. "COM3: 9600, n, 8, 1" yields 9600,
  // 'n', 8 and 1; the port number is checked for form but not handed back.
  SerialSettings parsed;
  if (!ConsumeCom(s) || !ConsumeInt(s, &port) || !ConsumeChar(s, ':')) return false;
  if (!ConsumeInt(s, &parsed.baud) || !ConsumeChar(s, ',')) return false;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.empty()) return false;
  parsed.parity = static_cast<char>(std::tolower(static_cast<unsigned char>(s.front())));
  s.remove_prefix(1);
  if (!ConsumeChar(s, ',') || !ConsumeInt(s, &parsed.dataBits) || !ConsumeChar(s, ',') ||
      !ConsumeInt(s, &parsed.stopBits)) {
    return false;
  }
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (!s.empty() || parsed.baud <= 0) return false;
  *out = parsed;
  return true;
}

}  // namespace lx70
