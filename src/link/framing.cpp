#include "link/framing.h"

namespace lx70 {
namespace {

constexpr std::array<std::uint16_t, 256> MakeFcsTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
    table[i] = static_cast<std::uint16_t>(v);
  }
  return table;
}

inline bool NeedsEscape(std::uint8_t b) { return b == kFlagByte || b == kEscapeByte; }

// Unstuffs [begin, end) into begin; returns the unstuffed length. A trailing
// lone escape byte is dropped.
std::size_t UnstuffInPlace(std::uint8_t* begin, std::size_t length) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (begin[i] == kEscapeByte) {
      if (++i >= length) break;
      begin[out++] = static_cast<std::uint8_t>(begin[i] ^ kEscapeXor);
    } else {
      begin[out++] = begin[i];
    }
  }
  return out;
}

}  // namespace

const std::array<std::uint16_t, 256> kFcsTable = MakeFcsTable();
static_assert(MakeFcsTable()[1] == 0x1189, "RFC 1662 FCS-16 table");

std::size_t AppendCrc(std::uint8_t* buffer, std::size_t length) {
  const std::uint16_t fcs = static_cast<std::uint16_t>(~FcsUpdate(kFcsInit, buffer, length));
  buffer[length] = static_cast<std::uint8_t>(fcs & 0xFF);
  buffer[length + 1] = static_cast<std::uint8_t>(fcs >> 8);
  return length + 2;
}

bool CheckCrc(const std::uint8_t* data, std::size_t length) {
  return length != 0 && FcsUpdate(kFcsInit, data, length) == kFcsGood;
}

std::size_t EncodeFrame(const std::uint8_t* payload, std::size_t length, bool leadingFlag,
                        std::uint8_t* out, std::size_t capacity) {
  const std::uint16_t fcs = static_cast<std::uint16_t>(~FcsUpdate(kFcsInit, payload, length));
  const std::uint8_t check[2] = {static_cast<std::uint8_t>(fcs & 0xFF),
                                 static_cast<std::uint8_t>(fcs >> 8)};
  std::size_t n = 0;
  // Fast path: the worst case fits, so no per-byte capacity test is needed.
  const bool roomy = capacity >= MaxFrameSize(length);
  auto put = [&](std::uint8_t b) -> bool {
    if (NeedsEscape(b)) {
      if (!roomy && n + 2 > capacity) return false;
      out[n++] = kEscapeByte;
      out[n++] = static_cast<std::uint8_t>(b ^ kEscapeXor);
    } else {
      if (!roomy && n + 1 > capacity) return false;
      out[n++] = b;
    }
    return true;
  };
  if (leadingFlag) {
    if (capacity < 1) return 0;
    out[n++] = kFlagByte;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (!put(payload[i])) return 0;
  }
  if (!put(check[0]) || !put(check[1])) return 0;
  if (n + 1 > capacity) return 0;
  out[n++] = kFlagByte;
  return n;
}

DecodeResult DecodeFrame(std::uint8_t* buffer, std::size_t length, bool leadingFlagExpected) {
  DecodeResult result;
  // A missing leading flag is tolerated: decoding then starts at byte 0,
  // exactly as if the flag had been inserted in front.
  std::size_t start = 0;
  if (leadingFlagExpected && length > 0 && buffer[0] == kFlagByte) start = 1;
  std::uint8_t* body = buffer + start;
  std::size_t unstuffed = UnstuffInPlace(body, length - start);
  if (unstuffed == 0 || body[unstuffed - 1] != kFlagByte) {
    result.reason = kTextNoEndFlag;
    return result;
  }
  --unstuffed;
  if (start != 0) {
    for (std::size_t i = 0; i < unstuffed; ++i) buffer[i] = body[i];
  }
  if (!CheckCrc(buffer, unstuffed)) {
    result.reason = kTextBadCrcSingle;
    return result;
  }
  result.ok = true;
  result.length = unstuffed;
  return result;
}

SplitResult SplitFrames(std::uint8_t* buffer, std::size_t length, const FrameHandler& handler) {
  SplitResult result;
  if (length == 0) return result;
  // A first byte that is not a flag counts as if a flag stood in front.
  bool open = buffer[0] != kFlagByte;
  std::size_t frameStart = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (buffer[i] != kFlagByte) continue;
    if (!open) {
      // A closing flag is never reused as the next opening flag.
      open = true;
      frameStart = i + 1;
      continue;
    }
    // The bytes strictly between the two flags are the frame.
    std::uint8_t* frame = buffer + frameStart;
    const std::size_t n = UnstuffInPlace(frame, i - frameStart);
    open = false;
    if (n < 2 || !CheckCrc(frame, n)) {
      result.ok = false;
      result.reason = kTextBadCrcMulti;
      return result;
    }
    ++result.frames;
    if (!handler(frame, n - 2)) {
      result.ok = false;
      return result;
    }
  }
  return result;
}

}  // namespace lx70
