// Embedded files carried inside the program (type "SOURCEMBN") and the form's
// bitmaps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lx70 {

inline constexpr std::string_view kEmbeddedFileType = "SOURCEMBN";

class Resources {
 public:
  virtual ~Resources() = default;
  // The bytes of resource id of the given type, or nothing when the program
  // carries none. The bytes live as long as the Resources object.
  virtual std::optional<std::span<const std::uint8_t>> Find(std::string_view type, int id) = 0;
  // Whether the bitmap resource id can be loaded.
  virtual bool HasBitmap(int id) = 0;
};

}  // namespace lx70
