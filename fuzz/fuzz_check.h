// Shared helpers of the fuzz targets: a property check that aborts (so that
// libFuzzer keeps the input as a crash) and a cursor over the fuzz input.
//
// Each target is a single-threaded program; nothing here is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// A broken property is a crash: the input is saved as an artifact.
#define LX70_FUZZ_CHECK(condition)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace lx70::fuzz {

// Reads the input front to back; past the end every read yields zeros or
// nothing, so any input drives the target to completion.
class FuzzReader {
 public:
  FuzzReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return offset_ >= size_; }
  std::size_t Remaining() const { return size_ - offset_; }

  std::uint8_t U8() { return Empty() ? 0 : data_[offset_++]; }
  std::uint16_t U16() {
    const std::uint16_t low = U8();
    return static_cast<std::uint16_t>(low | (U8() << 8));
  }
  // At most n bytes (fewer at the end of the input).
  std::vector<std::uint8_t> Take(std::size_t n) {
    if (n > Remaining()) n = Remaining();
    std::vector<std::uint8_t> out(data_ + offset_, data_ + offset_ + n);
    offset_ += n;
    return out;
  }
  std::vector<std::uint8_t> Rest() { return Take(Remaining()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace lx70::fuzz
