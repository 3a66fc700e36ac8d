// Resources from the program's own module: the embedded files (custom type
// "SOURCEMBN", compiled in from a .rc file) and the form's bitmaps.
//
// Threads: any. Resource memory stays mapped for the life of the module, so
// the spans Find returns need no release.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/resources.h"

namespace lx70 {

class Win32Resources final : public Resources {
 public:
  // module is an HMODULE; null means the program file itself.
  explicit Win32Resources(void* module = nullptr) : module_(module) {}

  std::optional<std::span<const std::uint8_t>> Find(std::string_view type, int id) override;
  // Loads the bitmap and frees it again.
  bool HasBitmap(int id) override;

 private:
  void* module_;
};

}  // namespace lx70
