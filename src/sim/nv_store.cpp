/*
 * Stores only the items that were written and computes the others on demand from their number and
 * a seed. Reads and writes check the item's status first, and a return to factory drops the
 * written items and switches the seed.
 */
#include "sim/nv_store.h"

#include <algorithm>

namespace lx70 {

NvStore::NvStore(std::uint32_t seed, std::uint32_t factorySeed, std::set<std::uint16_t> inactive,
                 std::set<std::uint16_t> writeProtected)
    : seed_(seed), factorySeed_(factorySeed), inactive_(std::move(inactive)),
      writeProtected_(std::move(writeProtected)) {}

StickNvData NvStore::Derived(std::uint16_t item, std::uint32_t seed) {
  // splitmix64 over (seed, item): every item and seed gets its own bytes.
  std::uint64_t state = (static_cast<std::uint64_t>(seed) << 16) ^ item ^ 0x9E3779B97F4A7C15ull;
  StickNvData data{};
  for (std::size_t i = 0; i < data.size(); i += 8) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Taken low byte first by shifting, so the data is the same on hosts of either byte order.
    for (std::size_t b = 0; b < 8; ++b) data[i + b] = static_cast<std::uint8_t>(z >> (8 * b));
  }
  return data;
}

StickNvData NvStore::Data(std::uint16_t item) const {
  auto it = written_.find(item);
  if (it != written_.end()) return it->second;
  // Read-only items keep what the factory put there.
  return Derived(item, IsWriteProtected(item) ? factorySeed_ : seed_);
}

std::uint16_t NvStore::Read(std::uint16_t item, StickNvData* data) const {
  if (!IsActive(item)) return kNvNotActive;
  *data = Data(item);
  return kNvDone;
}

std::uint16_t NvStore::Write(std::uint16_t item, const std::uint8_t* data) {
  // Checked before the protection, so an item that is both inactive and protected answers
  // kNvNotActive.
  if (!IsActive(item)) return kNvNotActive;
  if (IsWriteProtected(item)) return kNvReadOnly;
  StickNvData& slot = written_[item];
  // The length comes from the slot, so data must point to at least 128 bytes.
  std::copy_n(data, slot.size(), slot.begin());
  return kNvDone;
}

void NvStore::LoseToFactory() {
  seed_ = factorySeed_;
  written_.clear();
}

}  // namespace lx70
