// The HDLC-like byte framing shared by the DIAG, DMSS download and streaming
// download protocols: payload, 16-bit FCS (RFC 1662, CRC-16/X-25), stuffing
// of 0x7E and 0x7D, and the 0x7E flag.
//
// Pure functions over caller buffers; nothing is kept between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace lx70 {

inline constexpr std::uint8_t kFlagByte = 0x7E;
inline constexpr std::uint8_t kEscapeByte = 0x7D;
inline constexpr std::uint8_t kEscapeXor = 0x20;
// The register value after running over an intact payload plus its FCS.
inline constexpr std::uint16_t kFcsGood = 0xF0B8;
inline constexpr std::uint16_t kFcsInit = 0xFFFF;

inline constexpr const char* kTextNoEndFlag = "the Received Data is Wrong without End Flag(0x7e)";
inline constexpr const char* kTextBadCrcSingle = "the Received Data is Wrong with Wrong CRC Checksum";
inline constexpr const char* kTextBadCrcMulti = "the Received Data is Wrong with CRC Checksum";

// The RFC 1662 FCS-16 table (reflected polynomial 0x8408).
extern const std::array<std::uint16_t, 256> kFcsTable;

// Runs the FCS register over data (no final complement).
inline std::uint16_t FcsUpdate(std::uint16_t fcs, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    fcs = static_cast<std::uint16_t>((fcs >> 8) ^ kFcsTable[(fcs ^ data[i]) & 0xFF]);
  }
  return fcs;
}

// Computes the FCS over the first length bytes and writes its two bytes
// after them, low byte first; returns length + 2. The buffer must hold
// length + 2 bytes.
std::size_t AppendCrc(std::uint8_t* buffer, std::size_t length);

// True exactly when the register over all bytes (check bytes included) ends
// at 0xF0B8; a length of 0 is false.
bool CheckCrc(const std::uint8_t* data, std::size_t length);

// The largest frame a payload of this length can become (every byte of
// payload and FCS escaped, both flags).
constexpr std::size_t MaxFrameSize(std::size_t payloadLength) {
  return 2 * (payloadLength + 2) + 2;
}

// Frames payload into out: optional leading flag, stuffed payload and FCS,
// closing flag. Returns the frame length, or 0 when out is too small.
std::size_t EncodeFrame(const std::uint8_t* payload, std::size_t length, bool leadingFlag,
                        std::uint8_t* out, std::size_t capacity);

struct DecodeResult {
  bool ok = false;
  std::size_t length = 0;         // payload plus its two check bytes
  const char* reason = nullptr;   // one of the texts above on failure
};

// Unframes a single answer in place: drops the leading flag (or tolerates
// its absence when one is expected), unstuffs, checks the end flag and the
// FCS. On success buffer holds the payload followed by its two check bytes.
DecodeResult DecodeFrame(std::uint8_t* buffer, std::size_t length, bool leadingFlagExpected);

// Receives one frame's payload (check bytes removed); false stops the split.
using FrameHandler = std::function<bool(const std::uint8_t* payload, std::size_t length)>;

struct SplitResult {
  bool ok = true;
  std::size_t frames = 0;        // frames handed to the handler
  const char* reason = nullptr;  // kTextBadCrcMulti when a frame's FCS failed
};

// Splits an answer that may hold several frames (flag, stuffed payload and
// FCS, flag; a missing first flag is tolerated) and hands each intact frame
// to the handler in order. Stops at a bad FCS or at the first handler
// failure (ok false, reason null). Unstuffs in place, so buffer changes.
SplitResult SplitFrames(std::uint8_t* buffer, std::size_t length, const FrameHandler& handler);

}  // namespace lx70
