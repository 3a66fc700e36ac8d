/*
 * Stores test resources in a map keyed by folded type and id, and bitmap ids in a separate set.
 * Find lends out a view of the stored bytes rather than a copy.
 */
#include "platform/fakes/memory_resources.h"

namespace lx70 {
namespace {

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

void MemoryResources::Add(std::string_view type, int id, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  items_[{Fold(type), id}] = std::move(bytes);
}

void MemoryResources::Remove(std::string_view type, int id) {
  std::lock_guard lock(mutex_);
  items_.erase({Fold(type), id});
}

void MemoryResources::AddBitmap(int id) {
  std::lock_guard lock(mutex_);
  bitmaps_.insert(id);
}

std::optional<std::span<const std::uint8_t>> MemoryResources::Find(std::string_view type, int id) {
  std::lock_guard lock(mutex_);
  // Misses count as well; HasBitmap leaves this counter alone.
  ++finds_;
  auto it = items_.find({Fold(type), id});
  if (it == items_.end()) return std::nullopt;
  // Map nodes do not move, so adding other ids leaves this span valid.
  return std::span<const std::uint8_t>(it->second);
}

bool MemoryResources::HasBitmap(int id) {
  std::lock_guard lock(mutex_);
  return bitmaps_.count(id) != 0;
}

int MemoryResources::FindCount() const {
  std::lock_guard lock(mutex_);
  return finds_;
}

}  // namespace lx70
