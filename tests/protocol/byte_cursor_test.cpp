#include "protocol/byte_cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/bytes.h"

namespace lx70 {
namespace {

TEST(ByteCursor, WriterSpellsOutTheByteOrderAndNeverPassesItsBuffer) {
  std::array<std::uint8_t, 8> buffer{};
  buffer.fill(0xEE);
  ByteWriter w(buffer.data(), 7);
  w.U8(0x01).Le16(0x0302).Be32(0x04050607);
  EXPECT_TRUE(w.Ok());
  EXPECT_EQ(w.Length(), 7u);
  w.U8(0x08);  // one byte too many
  EXPECT_FALSE(w.Ok());
  w.U8(0x09);  // and nothing after a refusal
  EXPECT_EQ(w.Length(), 7u);
  EXPECT_EQ(testing::Hex(std::vector<std::uint8_t>(buffer.begin(), buffer.end())), "01 02 03 04 05 06 07 EE");

  ByteWriter whole(buffer.data(), 4);
  const std::uint8_t five[5] = {1, 2, 3, 4, 5};
  whole.Put(five, 5);  // a field that does not fit is not written in part
  EXPECT_FALSE(whole.Ok());
  EXPECT_EQ(whole.Length(), 0u);
}

TEST(ByteCursor, ReaderReadsPastAShortAnswerAsZero) {
  const std::vector<std::uint8_t> bytes = testing::B("0D 0C 00 7E");
  ByteReader r(bytes.data(), 3);  // the 7E lies beyond the answer
  EXPECT_EQ(r.U8(), 0x0D);
  EXPECT_EQ(r.Le32(), 0x0Cu);  // 0C 00, then two missing bytes
  EXPECT_EQ(r.Position(), 5u);
  EXPECT_EQ(r.Be16(), 0u);
  EXPECT_EQ(r.At(1), 0x0C);
  EXPECT_EQ(r.At(3), 0u);
  r.Seek(1);
  EXPECT_EQ(r.Be16(), 0x0C00);
  std::array<std::uint8_t, 4> out{};
  out.fill(0xEE);
  r.Seek(2);
  r.Take(out.data(), out.size());
  EXPECT_EQ(testing::Hex(std::vector<std::uint8_t>(out.begin(), out.end())), "00 00 00 00");
}

}  // namespace
}  // namespace lx70
