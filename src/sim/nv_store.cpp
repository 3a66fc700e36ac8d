/*
 * Models the contents of a stick's NV items without storing the untouched ones. An item that was
 * written returns its stored bytes; otherwise its bytes are computed from a seed and the item
 * number, so repeated reads agree. Activity and write protection are checked before data is read
 * or changed, and falling back to the factory state means switching the seed and dropping the
 * writes.
 */
#include "sim/nv_store.h"

#include <algorithm>

namespace lx70 {

namespace {

// Both ends are included: {519, 525} stands for seven items.
struct HeldRun {
  std::uint16_t first;
  std::uint16_t last;
};

// Ascending; the stick's own list, not the order an updater reads them in.
constexpr HeldRun kHeldRuns[] = {
    {0, 0},       {22, 23},     {90, 90},     {141, 141},   {148, 148},   {453, 453},   {519, 525},
    {529, 545},   {550, 550},   {569, 573},   {724, 735},   {740, 816},   {819, 822},   {856, 876},
    {878, 878},   {916, 917},   {1058, 1097}, {1102, 1105}, {1143, 1144}, {1152, 1158}, {1161, 1161},
    {1168, 1169}, {1173, 1176}, {1181, 1184}, {1186, 1188}, {1196, 1200}, {1284, 1284}, {1297, 1298},
    {1323, 1323}, {1336, 1337}, {1345, 1348}, {1795, 1798}, {1801, 1802}, {1814, 1815}, {1823, 1829},
    {1832, 1832}, {1839, 1840}, {1844, 1847}, {1861, 1864}, {1866, 1868}, {1971, 1976}, {2009, 2020},
    {2030, 2041}, {2055, 2066}, {2521, 2648}, {2724, 2741}, {2743, 2743}, {2745, 2745}, {2749, 2749},
    {2770, 2777}, {3059, 3062}, {3502, 3505}, {3650, 3651}, {3659, 3665}, {3675, 3676}, {3680, 3683},
    {3688, 3689}, {3691, 3691}, {3693, 3695}, {3706, 3709}, {3714, 3717}, {3746, 3751}, {3759, 3759},
    {3765, 3767}, {3778, 3783}, {3789, 3790}, {3804, 3812}, {3815, 3817}, {3819, 3848}, {3969, 3984},
    {4161, 4164}, {4169, 4172}, {4179, 4182}, {4401, 4401}, {4403, 4403}, {4406, 4406}, {4408, 4408},
    {4411, 4411}, {4413, 4413}, {4421, 4421}, {4423, 4423}, {4871, 4872}, {4965, 4965}, {4969, 4970},
    {4974, 4975}, {4979, 4979}, {4990, 4990}, {4994, 4994}, {8000, 8029},
};

}  // namespace

const std::set<std::uint16_t>& DefaultHeldNvItems() {
  static const std::set<std::uint16_t> held = [] {
    std::set<std::uint16_t> out;
    for (const HeldRun& run : kHeldRuns) {
      // The counter is wider than the item number, so a run ending at 65535 would still end
      // instead of wrapping to 0.
      for (std::uint32_t item = run.first; item <= run.last; ++item) out.insert(static_cast<std::uint16_t>(item));
    }
    return out;
  }();
  return held;
}

NvStore::NvStore(std::uint32_t seed, std::uint32_t factorySeed, std::set<std::uint16_t> held,
                 std::set<std::uint16_t> inactive, std::set<std::uint16_t> writeProtected)
    : seed_(seed), factorySeed_(factorySeed), held_(std::move(held)), inactive_(std::move(inactive)),
      writeProtected_(std::move(writeProtected)) {}

// The shift leaves the low 16 bits to the item, so no two pairs share a starting state: seed 1
// with item 5 gives 0x10005 before the constant is mixed in.
StickNvData NvStore::Derived(std::uint16_t item, std::uint32_t seed) {
  // splitmix64 over (seed, item): every item and seed gets its own bytes.
  std::uint64_t state = (static_cast<std::uint64_t>(seed) << 16) ^ item ^ 0x9E3779B97F4A7C15ull;
  StickNvData data{};
  // Each round fills 8 bytes, so the data size must be a multiple of 8 or the inner loop would
  // write past the end.
  for (std::size_t i = 0; i < data.size(); i += 8) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Lowest byte first, by shifting, so the bytes do not depend on the host's byte order.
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
  // *data is left untouched for an inactive item.
  if (!IsActive(item)) return kNvNotActive;
  *data = Data(item);
  return kNvDone;
}

std::uint16_t NvStore::Write(std::uint16_t item, const std::uint8_t* data) {
  if (!IsActive(item)) return kNvNotActive;
  // Checked after activity, so an item that is both inactive and protected answers kNvNotActive.
  if (IsWriteProtected(item)) return kNvReadOnly;
  // The lookup creates the entry, so it must follow both checks; a refused write would otherwise
  // leave an entry that hides the derived bytes. data must hold a full item.
  StickNvData& slot = written_[item];
  std::copy_n(data, slot.size(), slot.begin());
  return kNvDone;
}

void NvStore::LoseToFactory() {
  // Both steps are needed: the seed changes unwritten items, the clear removes written ones.
  // Protected items already use the factory seed and read the same afterwards.
  seed_ = factorySeed_;
  written_.clear();
}

}  // namespace lx70
