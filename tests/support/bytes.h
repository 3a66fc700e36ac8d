// Test helpers for byte vectors: B("01 F1 E1 7E") and readable mismatches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace lx70::testing {

// Converts hex digits or plain text to bytes, and bytes back to hex; the parser skips every other
// character, so digits pair up even across spaces.
inline std::vector<std::uint8_t> B(std::string_view hex) {
  std::vector<std::uint8_t> out;
  int nibble = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      // The first digit is the high half: "7E" gives 7 << 4 | 14, 0x7E.
      out.push_back(static_cast<std::uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  // An unpaired last digit adds no byte.
  return out;
}

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  return lx70::HexString(bytes.data(), bytes.size());
}

// No terminating zero is added.
inline std::vector<std::uint8_t> Text(std::string_view s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

}  // namespace lx70::testing
