// Bounds-checked cursors over wire bytes, with the byte order spelled out at
// every field. The writer never writes past its buffer: a field that does
// not fit marks the whole request as not built. The reader never reads past
// its bytes: a field beyond the end of a short answer reads as zero.
//
// Pure value types over caller buffers; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"

namespace lx70 {

class ByteWriter {
 public:
  ByteWriter(std::uint8_t* data, std::size_t capacity) : data_(data), capacity_(capacity) {}

  ByteWriter& U8(std::uint8_t v) { return Put(&v, 1); }
  ByteWriter& Le16(std::uint16_t v) {
    std::uint8_t b[2];
    StoreLe16(b, v);
    return Put(b, 2);
  }
  ByteWriter& Le32(std::uint32_t v) {
    std::uint8_t b[4];
    StoreLe32(b, v);
    return Put(b, 4);
  }
  ByteWriter& Be16(std::uint16_t v) {
    std::uint8_t b[2];
    StoreBe16(b, v);
    return Put(b, 2);
  }
  ByteWriter& Be32(std::uint32_t v) {
    std::uint8_t b[4];
    StoreBe32(b, v);
    return Put(b, 4);
  }
  ByteWriter& Put(const std::uint8_t* bytes, std::size_t count) {
    if (!ok_ || count > capacity_ - length_) {
      ok_ = false;
      return *this;
    }
    std::copy_n(bytes, count, data_ + length_);
    length_ += count;
    return *this;
  }
  ByteWriter& Put(std::string_view text) {
    return Put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  // False once a field did not fit.
  bool Ok() const { return ok_; }
  std::size_t Length() const { return length_; }

 private:
  std::uint8_t* data_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool ok_ = true;
};

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

  // The byte at offset from the start; zero past the end.
  std::uint8_t At(std::size_t offset) const { return offset < length_ ? data_[offset] : 0; }

  std::uint8_t U8() { return At(position_++); }
  std::uint16_t Le16() {
    std::uint8_t b[2];
    Take(b, 2);
    return LoadLe16(b);
  }
  std::uint32_t Le32() {
    std::uint8_t b[4];
    Take(b, 4);
    return LoadLe32(b);
  }
  std::uint16_t Be16() {
    std::uint8_t b[2];
    Take(b, 2);
    return LoadBe16(b);
  }
  // count bytes into out; those past the end as zero.
  void Take(std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = At(position_ + i);
    position_ += count;
  }
  void Skip(std::size_t count) { position_ += count; }
  void Seek(std::size_t offset) { position_ = offset; }

  std::size_t Position() const { return position_; }
  std::size_t Length() const { return length_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  std::size_t position_ = 0;
};

}  // namespace lx70
