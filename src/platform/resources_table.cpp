/*
 * Both lookups walk the table from its first row, pass over rows whose type pointer is null, and
 * stop at the first match.
 */
#include "platform/resources_table.h"

#include "base/text.h"

namespace lx70 {

std::optional<std::span<const std::uint8_t>> TableResources::Find(std::string_view type, int id) {
  for (const EmbeddedResource& row : table_) {
    if (row.id == id && row.type != nullptr && EqualsIgnoreCase(row.type, type)) {
      // An empty resource still counts as found: the caller gets a zero-length span, not nullopt.
      if (row.size == 0) return std::span<const std::uint8_t>();
      return std::span<const std::uint8_t>(row.data, row.size);
    }
  }
  return std::nullopt;
}

bool TableResources::HasBitmap(int id) {
  for (const EmbeddedResource& row : table_) {
    if (row.id == id && row.type != nullptr &&
        (EqualsIgnoreCase(row.type, kBitmapResourceType) || EqualsIgnoreCase(row.type, kIconResourceType))) {
      return true;
    }
  }
  return false;
}

}  // namespace lx70
