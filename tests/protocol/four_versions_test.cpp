// The four-version answer: which text widths apply depends on the answer's
// length as it arrived on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace lx70::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Widths = std::array<std::size_t, kVersionSlotCount>;

struct VersionCase {
  std::size_t rawLength;
  Widths widths;
};

// Slot texts "AAA...", "BBB...", each of its width, each followed by a
// zero separator; a decoder with the wrong width shows it in the slot bytes.
Bytes VersionPayload(const Widths& widths) {
  Bytes p = {0x39};
  for (std::size_t slot = 0; slot < widths.size(); ++slot) {
    if (widths[slot] == 0) continue;
    p.insert(p.end(), widths[slot], static_cast<std::uint8_t>('A' + slot));
    p.push_back(0);
  }
  return p;
}

class FourVersions : public EngineTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(FourVersions, WidthsFollowRawLength) {
  const VersionCase& c = GetParam();
  peer.ExpectAny().Answer(FrameOfRawLength(VersionPayload(c.widths), c.rawLength, false));
  std::array<std::uint8_t, kVersionSlotsSize> slots;
  slots.fill(0x55);
  ASSERT_EQ(engine.GetFourVersions(slots.data()), 1) << engine.LastError();
  // Where the answer is too short for a slot's whole text (241 bytes cannot
  // carry eight texts of 30 with separators), only the slot's start is checked.
  const std::size_t payloadLength = c.rawLength - 3;
  std::size_t textEnd = 1;
  for (std::size_t slot = 0; slot < kVersionSlotCount; ++slot) {
    const auto* begin = slots.data() + slot * kVersionSlotWidth;
    const auto letter = static_cast<std::uint8_t>('A' + slot);
    textEnd += c.widths[slot];
    if (c.widths[slot] != 0 && textEnd > payloadLength) {
      EXPECT_EQ(begin[0], letter) << "slot " << slot + 1;
      continue;
    }
    textEnd += c.widths[slot] != 0 ? 1 : 0;
    // Slot 9 may hold 31 characters; its terminator then sits just after it.
    const std::size_t width = slot == 8 ? kVersionSlotWidth + 1 : kVersionSlotWidth;
    Bytes expected(width, 0);
    std::fill_n(expected.begin(), c.widths[slot], letter);
    EXPECT_EQ(Hex(Bytes(begin, begin + width)), Hex(expected)) << "slot " << slot + 1;
  }
  // Nothing beyond the nine slots.
  for (std::size_t i = 8 * kVersionSlotWidth + kVersionSlotWidth + 1; i < kVersionSlotsSize; ++i) {
    EXPECT_EQ(slots[i], 0) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    RawLengths, FourVersions,
    ::testing::Values(VersionCase{130, {22, 22, 24, 24, 0, 0, 0, 0, 0}},
                      VersionCase{131, {30, 30, 30, 30, 0, 0, 0, 0, 0}},
                      VersionCase{240, {30, 30, 30, 30, 0, 0, 0, 0, 0}},
                      VersionCase{241, {30, 30, 30, 30, 30, 30, 30, 30, 0}},
                      VersionCase{290, {30, 30, 30, 30, 30, 30, 30, 30, 0}},
                      VersionCase{291, {30, 30, 30, 30, 30, 30, 30, 30, 31}}),
    [](const ::testing::TestParamInfo<VersionCase>& p) { return "Raw" + std::to_string(p.param.rawLength); });

TEST_F(EngineTest, VersionTextsWithoutSeparatorsFollowEachOther) {
  // A separator is skipped only when it is there: no byte of a text is lost.
  Bytes p = {0x39};
  for (const auto& [count, letter] : {std::pair{22, 'a'}, {22, 'b'}, {24, 'c'}, {24, 'd'}}) {
    p.insert(p.end(), static_cast<std::size_t>(count), static_cast<std::uint8_t>(letter));
  }
  peer.ExpectAny().Answer(FrameOfRawLength(p, 120, false));
  std::array<std::uint8_t, kVersionSlotsSize> slots{};
  ASSERT_EQ(engine.GetFourVersions(slots.data()), 1);
  EXPECT_EQ(Slot(slots.data(), 0), std::string(22, 'a'));
  EXPECT_EQ(Slot(slots.data(), 1), std::string(22, 'b'));
  EXPECT_EQ(Slot(slots.data(), 2), std::string(24, 'c'));
  EXPECT_EQ(Slot(slots.data(), 3), std::string(24, 'd'));
  EXPECT_EQ(Slot(slots.data(), 4), "");
}

TEST_F(EngineTest, VersionFailureZeroesTheSlots) {
  std::array<std::uint8_t, kVersionSlotsSize> slots;
  slots.fill(0x55);
  EXPECT_EQ(engine.GetFourVersions(slots.data()), 0);
  EXPECT_EQ(engine.LastError(), "Cannot get four software version from the mobile, Since "
                                "Port Cannot Receive Desired Data from the Phone");
  EXPECT_EQ(std::count(slots.begin(), slots.end(), 0), static_cast<std::ptrdiff_t>(kVersionSlotsSize));
}

}  // namespace
}  // namespace lx70::testing
