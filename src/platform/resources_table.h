// Resources served from a table in the program's own memory: the posix build
// links a table generated at build time (the embedded files placed with
// .incbin), tests hand in small synthetic tables. Pure: no OS headers.
//
// Threads: any; the table is read-only. The table and the bytes it points
// at must outlive the TableResources object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/resources.h"

namespace lx70 {

struct EmbeddedResource {
  const char* type;  // "SOURCEMBN" for the embedded files; "BITMAP" or "ICON" for the form's pictures
  int id;
  const std::uint8_t* data;
  std::size_t size;
};

inline constexpr std::string_view kBitmapResourceType = "BITMAP";
inline constexpr std::string_view kIconResourceType = "ICON";

class TableResources final : public Resources {
 public:
  explicit TableResources(std::span<const EmbeddedResource> table) : table_(table) {}

  // Types match ignoring case, as resource type names do on Windows. The
  // first row of a type and id wins.
  std::optional<std::span<const std::uint8_t>> Find(std::string_view type, int id) override;
  // True when the table has a BITMAP or ICON row of that id.
  bool HasBitmap(int id) override;

 private:
  std::span<const EmbeddedResource> table_;
};

}  // namespace lx70
