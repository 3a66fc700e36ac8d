// Resources for tests: bytes by type and id, filled by the test. Types match
// ignoring case, as resource type names do. Bytes handed out by Find stay
// valid until that id is replaced or removed.
//
// Threads: any; fill it before handing it out.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/resources.h"

namespace lx70 {

class MemoryResources final : public Resources {
 public:
  void Add(std::string_view type, int id, std::vector<std::uint8_t> bytes);
  // An embedded file (type "SOURCEMBN").
  void AddEmbedded(int id, std::vector<std::uint8_t> bytes) { Add(kEmbeddedFileType, id, std::move(bytes)); }
  void AddEmbedded(int id, std::string_view text) {
    AddEmbedded(id, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  void Remove(std::string_view type, int id);
  void AddBitmap(int id);

  std::optional<std::span<const std::uint8_t>> Find(std::string_view type, int id) override;
  bool HasBitmap(int id) override;

  int FindCount() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int>, std::vector<std::uint8_t>> items_;
  std::set<int> bitmaps_;
  int finds_ = 0;
};

}  // namespace lx70
