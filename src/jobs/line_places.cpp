#include "jobs/line_places.h"

#include <algorithm>

namespace lx70 {

void LinePlaces::SetLinesInUse(int count) {
  std::lock_guard lock(mutex_);
  linesInUse_ = std::clamp(count, 1, kLineCount);
}

int LinePlaces::LinesInUse() const {
  std::lock_guard lock(mutex_);
  return linesInUse_;
}

LinePlaces::Look LinePlaces::LookFor(Registry& registry, int line) {
  // Listed under the lock, so that no look applies a listing older than
  // one already applied.
  std::lock_guard lock(mutex_);
  const std::vector<ListedStick> listed = ListStickPlaces(registry);
  return ApplyLocked(listed, line);
}

LinePlaces::Look LinePlaces::Apply(const std::vector<ListedStick>& listed, int line) {
  std::lock_guard lock(mutex_);
  return ApplyLocked(listed, line);
}

LinePlaces::Look LinePlaces::ApplyLocked(const std::vector<ListedStick>& listed, int line) {
  auto listedAt = [&listed](const std::string& place) -> const ListedStick* {
    for (const ListedStick& stick : listed) {
      if (stick.place == place) return &stick;
    }
    return nullptr;
  };
  for (Slot& slot : slots_) {
    if (slot.assigned && !slot.held && listedAt(slot.place) == nullptr) slot = Slot{};
  }
  waiting_.clear();
  for (const ListedStick& stick : listed) {
    const bool hasLine = std::any_of(slots_.begin(), slots_.end(),
                                     [&](const Slot& s) { return s.assigned && s.place == stick.place; });
    if (hasLine) continue;
    const auto inUse = slots_.begin() + linesInUse_;
    const auto free = std::find_if(slots_.begin(), inUse, [](const Slot& s) { return !s.assigned; });
    if (free == inUse) {
      waiting_.push_back(stick.place);
      continue;
    }
    free->assigned = true;
    free->place = stick.place;
  }
  Look look;
  if (line < 0 || line >= kLineCount) return look;
  const Slot& slot = slots_[static_cast<std::size_t>(line)];
  if (!slot.assigned) return look;
  // A stick is there to talk to once its diagnostic port is listed; one
  // whose instances are half listed (the groups are read one after the
  // other while it appears) is found at the next look.
  if (const ListedStick* stick = listedAt(slot.place); stick != nullptr && stick->diagPort != 0) {
    look = Look{true, stick->diagPort, stick->dataPort};
  }
  return look;
}

void LinePlaces::Hold(int line, bool held) {
  if (line < 0 || line >= kLineCount) return;
  std::lock_guard lock(mutex_);
  slots_[static_cast<std::size_t>(line)].held = held;
}

std::optional<std::string> LinePlaces::PlaceOf(int line) const {
  if (line < 0 || line >= kLineCount) return std::nullopt;
  std::lock_guard lock(mutex_);
  const Slot& slot = slots_[static_cast<std::size_t>(line)];
  if (!slot.assigned) return std::nullopt;
  return slot.place;
}

int LinePlaces::LineOf(const std::string& place) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].assigned && slots_[i].place == place) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> LinePlaces::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace lx70
