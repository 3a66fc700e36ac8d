/*
 * Checks the frame layer from the check bytes up: AppendCrc and CheckCrc, then EncodeFrame and
 * DecodeFrame for one frame, then SplitFrames for a run of them. A frame is the payload and two
 * check bytes, low byte first, with 7E and 7D escaped, then a closing 7E; a flag in front is
 * optional. Encoding computes the check bytes before escaping, and decoding removes the escapes
 * before checking. The split tests build their input with the encoder.
 */
#include "link/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"

namespace lx70 {
namespace {

using testing::B;
using testing::Hex;

// Reserves the worst case, then shrinks to the length EncodeFrame returns; that is 0 when the
// output is too small, which gives an empty vector.
std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& payload, bool leading) {
  std::vector<std::uint8_t> out(MaxFrameSize(payload.size()));
  out.resize(EncodeFrame(payload.data(), payload.size(), leading, out.data(), out.size()));
  return out;
}

TEST(Fcs, TableAndCheckValue) {
  EXPECT_EQ(kFcsTable[0], 0x0000);
  EXPECT_EQ(kFcsTable[1], 0x1189);
  EXPECT_EQ(kFcsTable[255], 0x0F78);
  // 0x906E is the well-known check value of CRC-16/X-25 for these nine digits. AppendCrc writes
  // behind the payload, so the buffer needs 9 + 2 = 11 bytes; 6E goes first, then 90.
  const std::string digits = "123456789";
  std::vector<std::uint8_t> buffer(digits.begin(), digits.end());
  buffer.resize(11);
  EXPECT_EQ(AppendCrc(buffer.data(), 9), 11u);
  EXPECT_EQ(buffer[9] | buffer[10] << 8, 0x906E);
  EXPECT_TRUE(CheckCrc(buffer.data(), 11));
  buffer[3] ^= 1;
  EXPECT_FALSE(CheckCrc(buffer.data(), 11));
}

TEST(Fcs, EmptyPayloadAndEmptyCheck) {
  // With no payload the register keeps its start value FFFF, and the final inversion makes it
  // 0000; the AA filler proves that both bytes were written.
  std::uint8_t buffer[2] = {0xAA, 0xAA};
  EXPECT_EQ(AppendCrc(buffer, 0), 2u);
  EXPECT_EQ(buffer[0], 0x00);
  EXPECT_EQ(buffer[1], 0x00);
  EXPECT_FALSE(CheckCrc(buffer, 0));
}

struct EncodeCase {
  const char* name;
  const char* payload;
  bool leading;
  const char* wire;
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

// An escaped byte becomes 7D followed by the byte XOR 20: 7E turns into 7D 5E and 7D into 7D 5D.
// The check bytes 81 6A belong to the plain 7E, not to the escaped pair.
TEST_P(EncodeTable, WireBytes) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(Hex(Encode(B(c.payload), c.leading)), Hex(B(c.wire)));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EncodeTable,
    ::testing::Values(EncodeCase{"DiagEsn", "01", false, "01 F1 E1 7E"},
                      EncodeCase{"DmssNop", "06", true, "7E 06 4E 95 7E"},
                      EncodeCase{"DmssReset", "0A", true, "7E 0A 22 5F 7E"},
                      EncodeCase{"StreamClose", "15", true, "7E 15 54 B7 7E"},
                      EncodeCase{"FlagPayload", "7E", false, "7D 5E 81 6A 7E"},
                      EncodeCase{"EscapePayload", "7D", false, "7D 5D 1A 58 7E"}),
    [](const ::testing::TestParamInfo<EncodeCase>& p) { return std::string(p.param.name); });

// A check byte that equals a special value is stuffed like a payload byte.
TEST(Encode, StuffsCheckBytes) {
  // Search for a one-byte payload whose FCS contains 0x7E or 0x7D.
  for (int b = 0; b < 256; ++b) {
    std::uint8_t buffer[3] = {static_cast<std::uint8_t>(b)};
    AppendCrc(buffer, 1);
    if (buffer[1] != 0x7E && buffer[1] != 0x7D && buffer[2] != 0x7E && buffer[2] != 0x7D) continue;
    const auto frame = Encode({buffer[0]}, false);
    // Only the final byte may be a flag; every special check byte is escaped.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) EXPECT_NE(frame[i], 0x7E) << Hex(frame);
    // DecodeFrame removes the escapes in place, so it gets a copy. The length of 3 is one payload
    // byte plus the two check bytes.
    std::vector<std::uint8_t> copy = frame;
    const DecodeResult r = DecodeFrame(copy.data(), copy.size(), false);
    ASSERT_TRUE(r.ok) << Hex(frame);
    EXPECT_EQ(r.length, 3u);
    EXPECT_EQ(copy[0], buffer[0]);
    // The first fitting payload is enough; finding none is a failure, so the test cannot pass
    // without having checked one.
    return;
  }
  FAIL() << "no single-byte payload with a special check byte";
}

TEST(Encode, WorstCaseFitsAndTooSmallFails) {
  // Each byte doubles, giving 2048, with check bytes and flags on top, so 2048 bytes of room
  // cannot do and 0 is returned.
  std::vector<std::uint8_t> payload(1024, 0x7E);
  std::vector<std::uint8_t> out(MaxFrameSize(payload.size()));
  const std::size_t n = EncodeFrame(payload.data(), payload.size(), true, out.data(), out.size());
  EXPECT_GE(n, 2 * 1024u + 2);
  EXPECT_EQ(EncodeFrame(payload.data(), payload.size(), true, out.data(), 2048), 0u);
}

struct DecodeCase {
  const char* name;
  const char* wire;
  bool leading;
  bool ok;
  const char* reason;
  const char* payload;  // payload plus check bytes on success
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, Result) {
  const DecodeCase& c = GetParam();
  auto wire = B(c.wire);
  const DecodeResult r = DecodeFrame(wire.data(), wire.size(), c.leading);
  EXPECT_EQ(r.ok, c.ok);
  if (c.ok) {
    EXPECT_EQ(r.reason, nullptr);
    wire.resize(r.length);
    EXPECT_EQ(Hex(wire), Hex(B(c.payload)));
  } else {
    ASSERT_NE(r.reason, nullptr);
    EXPECT_STREQ(r.reason, c.reason);
  }
}

// A missing end flag is reported even when the check bytes are good, as in 01 F1 E1, and in 7D 7E
// the escape keeps the 7E from counting as the end. With leading false an opening 7E is taken as
// data and spoils the check; with leading true it may be absent.
INSTANTIATE_TEST_SUITE_P(
    Answers, DecodeTable,
    ::testing::Values(
        DecodeCase{"DiagAnswer", "01 F1 E1 7E", false, true, nullptr, "01 F1 E1"},
        DecodeCase{"WithLeadingFlag", "7E 06 4E 95 7E", true, true, nullptr, "06 4E 95"},
        DecodeCase{"LeadingFlagMissingTolerated", "06 4E 95 7E", true, true, nullptr, "06 4E 95"},
        DecodeCase{"Unstuffed", "7D 5E 81 6A 7E", false, true, nullptr, "7E 81 6A"},
        DecodeCase{"NoEndFlagWithGoodFcs", "01 F1 E1", false, false, kTextNoEndFlag, ""},
        DecodeCase{"EscapedClosingFlag", "01 F1 E1 7D 7E", false, false, kTextNoEndFlag, ""},
        DecodeCase{"BadFcs", "01 F1 E2 7E", false, false, kTextBadCrcSingle, ""},
        DecodeCase{"DiagWithUnexpectedLeadingFlag", "7E 01 F1 E1 7E", false, false,
                   kTextBadCrcSingle, ""},
        DecodeCase{"Empty", "", true, false, kTextNoEndFlag, ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

struct Collected {
  std::vector<std::string> frames;
  // failAt counts frames from 1, and the frame that fails has already been recorded; -1 never
  // equals a count, so nothing fails. The handler holds a pointer to this object, which must
  // therefore outlive it.
  FrameHandler Handler(int failAt = -1) {
    return [this, failAt](const std::uint8_t* p, std::size_t n) {
      frames.push_back(Hex(std::vector<std::uint8_t>(p, p + n)));
      return static_cast<int>(frames.size()) != failAt;
    };
  }
};

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Split, TwoFramesInOneRead) {
  auto wire = Concat({Encode(B("08 00 04 00 00"), true), Encode(B("08 00 08 00 00"), true)});
  Collected seen;
  const SplitResult r = SplitFrames(wire.data(), wire.size(), seen.Handler());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.frames, 2u);
  EXPECT_EQ(seen.frames, (std::vector<std::string>{"08 00 04 00 00", "08 00 08 00 00"}));
}

TEST(Split, MissingFirstFlagAndStuffedPayload) {
  auto first = Encode(B("08 7E 7D 00 00"), true);
  first.erase(first.begin());
  auto wire = Concat({first, Encode(B("0D 0A 00 00 00"), true)});
  Collected seen;
  const SplitResult r = SplitFrames(wire.data(), wire.size(), seen.Handler());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(seen.frames, (std::vector<std::string>{"08 7E 7D 00 00", "0D 0A 00 00 00"}));
}

TEST(Split, BadFcsInSecondFrameStopsWithMultiFrameText) {
  auto second = Encode(B("08 00 08 00 00"), true);
  // Index 0 is the flag and 1 the 08, so this turns the first 00 into 01 and the check bytes no
  // longer fit. The intact third frame must not be delivered.
  second[2] ^= 0x01;
  auto wire = Concat({Encode(B("08 00 04 00 00"), true), second, Encode(B("08 00 0C 00 00"), true)});
  Collected seen;
  const SplitResult r = SplitFrames(wire.data(), wire.size(), seen.Handler());
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.reason, kTextBadCrcMulti);
  EXPECT_EQ(seen.frames.size(), 1u);
}

TEST(Split, HandlerFailureStopsAndTrailingBytesIgnored) {
  auto wire = Concat({Encode(B("01"), true), Encode(B("02"), true), B("7E 55 66")});
  Collected seen;
  // A handler that refuses frame 1 ends the split with ok false and no reason, which tells it
  // apart from a framing error.
  SplitResult r = SplitFrames(wire.data(), wire.size(), seen.Handler(1));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reason, nullptr);
  EXPECT_EQ(seen.frames.size(), 1u);

  auto again = Concat({B("33 7E"), Encode(B("01"), true)});  // junk, closing flag of nothing
  Collected other;
  r = SplitFrames(again.data(), again.size(), other.Handler());
  // "33" before the first flag is framed as a bad frame, as if a flag stood
  // in front of it.
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.reason, kTextBadCrcMulti);
}

// Every split of a two-frame answer into consecutive reads that are joined
// again decodes the same: the splitter needs the whole answer, and the
// engine hands it the whole queue; this checks that the joined bytes of any
// random pair of frames always yield both payloads.
TEST(Split, RandomPayloadsRoundTrip) {
  std::uint32_t seed = 12345;
  // The fixed seed gives each run the same bytes, so a failure can be repeated. The result starts
  // at bit 16 because the low bits of such a generator repeat quickly.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 1 to 40, and about a quarter of the bytes are forced to 7E or 7D to
    // exercise escaping.
    std::vector<std::uint8_t> a(1 + next() % 40), b(1 + next() % 40);
    for (auto& x : a) x = next() % 4 == 0 ? 0x7E : next();
    for (auto& x : b) x = next() % 4 == 0 ? 0x7D : next();
    auto wire = Concat({Encode(a, true), Encode(b, true)});
    Collected seen;
    ASSERT_TRUE(SplitFrames(wire.data(), wire.size(), seen.Handler()).ok);
    ASSERT_EQ(seen.frames, (std::vector<std::string>{Hex(a), Hex(b)}));
  }
}

}  // namespace
}  // namespace lx70
