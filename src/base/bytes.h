// Explicit little- and big-endian field access on wire and file bytes.
// No pointer casts onto byte buffers anywhere in the updater: every field is
// read and written through these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lx70 {

using Bytes = std::vector<std::uint8_t>;

// Bytes 34 12 give 0x1234. p must have two readable bytes, at any alignment, since they are
// fetched singly.
constexpr std::uint16_t LoadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t LoadLe32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
  // more shifted by 24 would reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr std::uint16_t LoadBe16(const std::uint8_t* p) {
  // The first byte is the high one: 12 34 gives 0x1234.
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
constexpr std::uint32_t LoadBe32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
constexpr void StoreLe16(std::uint8_t* p, std::uint16_t v) {
  // The cast keeps the low eight bits, so 0x1234 is stored as 34 12.
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// 0x12345678 becomes 78 56 34 12, which LoadLe32 turns back into the same value.
constexpr void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
constexpr void StoreBe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
constexpr void StoreBe32(std::uint8_t* p, std::uint32_t v) {
  // Highest byte first: 0x12345678 becomes 12 34 56 78.
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace lx70
