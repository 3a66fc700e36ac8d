/*
 * Tabulates what AnswerIsWhole says of the bytes received so far, for framed answers that end in a
 * closing flag and AT answers that end in a result line. The verdict rests on how the buffer ends,
 * so no length has to be known in advance.
 */
#include "link/answer_wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"

namespace lx70 {
namespace {

using testing::B;

struct EndCase {
  AnswerEnd end;
  std::vector<std::uint8_t> bytes;
  bool whole;
};

TEST(AnswerEnd, ClosingFlagAfterAnotherByteOrFinalResultLine) {
  const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // A framed answer is whole when its last byte is 7E and a byte other than 7E stands right before
  // it. An AT answer must end in CR LF, OK or ERROR, CR LF, in capitals: without the leading CR
  // LF, or with more after it, it is still open.
  const std::vector<EndCase> cases = {
      {AnswerEnd::ClosingFlag, {}, false},
      {AnswerEnd::ClosingFlag, B("7E"), false},        // a leading flag alone
      {AnswerEnd::ClosingFlag, B("7E 7E"), false},     // flags only
      {AnswerEnd::ClosingFlag, B("01 02"), false},     // no flag yet
      {AnswerEnd::ClosingFlag, B("01 7E"), true},
      {AnswerEnd::ClosingFlag, B("7E 02 7E"), true},
      {AnswerEnd::ClosingFlag, B("7E 02 7E 7E 08"), false},  // a second frame under way
      {AnswerEnd::ClosingFlag, B("7E 02 7E 7E 08 7E"), true},
      {AnswerEnd::ResultLine, text("\r\nOK\r\n"), true},
      {AnswerEnd::ResultLine, text("\r\n+WDIAG: 6\r\n\r\nOK\r\n"), true},
      {AnswerEnd::ResultLine, text("AT+GMR\r\r\nERROR\r\n"), true},
      {AnswerEnd::ResultLine, text("\r\n+WDIAG: 6\r\n"), false},
      {AnswerEnd::ResultLine, text("OK\r\n"), false},
      {AnswerEnd::ResultLine, text("\r\nOK\r"), false},
      {AnswerEnd::ResultLine, text("\r\nOK\r\n\r\n"), false},
      {AnswerEnd::ResultLine, text("\r\nok\r\n"), false},
  };
  for (const EndCase& c : cases) {
    EXPECT_EQ(AnswerIsWhole(c.end, c.bytes.data(), c.bytes.size()), c.whole)
        << (c.end == AnswerEnd::ClosingFlag ? "framed " : "AT ") << testing::Hex(c.bytes);
  }
}

}  // namespace
}  // namespace lx70
