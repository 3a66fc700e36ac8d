// Fuzzes the frame decoders: DecodeFrame in both leading-flag modes and
// SplitFrames over arbitrary answers, and checks that what they accept is
// consistent (intact FCS, payloads inside the buffer, re-encoding round trips).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "link/framing.h"

namespace {

using lx70::fuzz::FuzzReader;

std::vector<std::uint8_t> Encode(const std::uint8_t* payload, std::size_t length, bool leadingFlag) {
  std::vector<std::uint8_t> frame(lx70::MaxFrameSize(length));
  const std::size_t n = lx70::EncodeFrame(payload, length, leadingFlag, frame.data(), frame.size());
  LX70_FUZZ_CHECK(n != 0);
  frame.resize(n);
  return frame;
}

void CheckDecode(const std::vector<std::uint8_t>& input, bool leadingFlag) {
  // Exactly the input's bytes on the heap, so any read past them is caught.
  std::vector<std::uint8_t> buffer(input);
  const lx70::DecodeResult result = lx70::DecodeFrame(buffer.data(), buffer.size(), leadingFlag);
  if (!result.ok) {
    LX70_FUZZ_CHECK(result.reason != nullptr);
    return;
  }
  LX70_FUZZ_CHECK(result.length >= 2 && result.length < input.size());
  LX70_FUZZ_CHECK(lx70::CheckCrc(buffer.data(), result.length));
  // The payload, framed again and decoded again, comes back unchanged.
  std::vector<std::uint8_t> again = Encode(buffer.data(), result.length - 2, leadingFlag);
  const lx70::DecodeResult second = lx70::DecodeFrame(again.data(), again.size(), leadingFlag);
  LX70_FUZZ_CHECK(second.ok && second.length == result.length);
  for (std::size_t i = 0; i < result.length; ++i) LX70_FUZZ_CHECK(again[i] == buffer[i]);
}

void CheckSplit(const std::vector<std::uint8_t>& input, std::size_t stopAfter) {
  std::vector<std::uint8_t> buffer(input);
  const std::uint8_t* begin = buffer.data();
  const std::uint8_t* end = begin + buffer.size();
  std::size_t seen = 0;
  std::vector<std::vector<std::uint8_t>> payloads;
  const lx70::SplitResult result =
      lx70::SplitFrames(buffer.data(), buffer.size(), [&](const std::uint8_t* payload, std::size_t length) {
        LX70_FUZZ_CHECK(payload >= begin && payload + length + 2 <= end);
        payloads.emplace_back(payload, payload + length);
        return ++seen != stopAfter;
      });
  LX70_FUZZ_CHECK(result.frames == seen);
  LX70_FUZZ_CHECK(result.ok || result.frames == stopAfter || result.reason != nullptr);
  if (!result.ok || payloads.empty()) return;
  // Every accepted frame, re-encoded back to back, splits into the same payloads.
  std::vector<std::uint8_t> joined;
  for (const auto& p : payloads) {
    const std::vector<std::uint8_t> frame = Encode(p.data(), p.size(), true);
    joined.insert(joined.end(), frame.begin(), frame.end());
  }
  std::size_t index = 0;
  const lx70::SplitResult again =
      lx70::SplitFrames(joined.data(), joined.size(), [&](const std::uint8_t* payload, std::size_t length) {
        LX70_FUZZ_CHECK(index < payloads.size() && payloads[index].size() == length);
        for (std::size_t i = 0; i < length; ++i) LX70_FUZZ_CHECK(payloads[index][i] == payload[i]);
        ++index;
        return true;
      });
  LX70_FUZZ_CHECK(again.ok && again.frames == payloads.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader reader(data, size);
  // The first byte picks when the split's handler refuses (0: never).
  const std::size_t stopAfter = reader.U8() % 4;
  const std::vector<std::uint8_t> input = reader.Rest();
  CheckDecode(input, false);
  CheckDecode(input, true);
  CheckSplit(input, stopAfter);
  return 0;
}
