// The resources of the Linux front end: the embedded files from the table
// linked into the program, and the form's status pictures and icons, which
// the terminal form draws in its own way and so always has.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "firmware/embedded_resource_table.h"
#include "platform/resources_table.h"
#include "ui/control_ids.h"

namespace lx70 {

class FrontEndResources final : public Resources {
 public:
  FrontEndResources() : table_(EmbeddedResourceTable()) {}

  std::optional<std::span<const std::uint8_t>> Find(std::string_view type, int id) override {
    return table_.Find(type, id);
  }
  bool HasBitmap(int id) override {
    for (int own : kFormPictures) {
      if (own == id) return true;
    }
    return table_.HasBitmap(id);
  }

 private:
  static constexpr std::array<int, 6> kFormPictures = {
      control::kBitmapReady, control::kBitmapRunning, control::kBitmapPass,
      control::kBitmapFail,  control::kIconArrow,     control::kIconStop};
  TableResources table_;
};

}  // namespace lx70
