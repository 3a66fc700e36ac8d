// The simulated stick's NV items: 128 data bytes for each item number it
// holds; any other number answers "not active" like an inactive item. Items
// hold data derived from their number and a seed until they are written;
// losing the file system (a rewritten file-system image) brings every item
// back to the data derived from the factory seed.
//
// Not thread-safe; owned by the stick's state. Copyable, so a snapshot is a
// copy.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>

namespace lx70 {

inline constexpr std::size_t kStickNvItemSize = 128;
using StickNvData = std::array<std::uint8_t, kStickNvItemSize>;

// NV status words as the stick answers them.
inline constexpr std::uint16_t kNvDone = 0;
inline constexpr std::uint16_t kNvNotActive = 5;
inline constexpr std::uint16_t kNvReadOnly = 7;

// The items a stick of the delivered kind holds: its calibration and
// configuration, the items its updater is meant to keep.
const std::set<std::uint16_t>& DefaultHeldNvItems();

class NvStore {
 public:
  NvStore() = default;
  NvStore(std::uint32_t seed, std::uint32_t factorySeed, std::set<std::uint16_t> held,
          std::set<std::uint16_t> inactive, std::set<std::uint16_t> writeProtected);

  // The status the stick answers; on kNvDone *data holds the item.
  std::uint16_t Read(std::uint16_t item, StickNvData* data) const;
  std::uint16_t Write(std::uint16_t item, const std::uint8_t* data);
  // The item's data as stored now, whatever a read would answer.
  StickNvData Data(std::uint16_t item) const;
  bool IsActive(std::uint16_t item) const { return held_.count(item) != 0 && inactive_.count(item) == 0; }
  // Every item number the stick holds, the inactive ones included.
  const std::set<std::uint16_t>& Held() const { return held_; }
  bool IsWriteProtected(std::uint16_t item) const { return writeProtected_.count(item) != 0; }

  // Every item returns to its factory data.
  void LoseToFactory();
  bool AtFactory() const { return seed_ == factorySeed_ && written_.empty(); }

  // The data an item derives from a seed (deterministic, item-specific).
  static StickNvData Derived(std::uint16_t item, std::uint32_t seed);

 private:
  std::uint32_t seed_ = 0;
  std::uint32_t factorySeed_ = 0;
  std::set<std::uint16_t> held_;
  std::set<std::uint16_t> inactive_;
  std::set<std::uint16_t> writeProtected_;
  std::map<std::uint16_t, StickNvData> written_;
};

}  // namespace lx70
