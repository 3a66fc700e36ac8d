// Answers that arrive in pieces: an exchange ends as soon as its answer is
// whole (a closing flag; AT replies: at_channel_test.cpp), waits through gaps
// shorter than its poll interval, and takes an answer that has stopped
// growing for a whole interval as it stands.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace lx70::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct CutCase {
  const char* name;
  bool loader;           // a DMSS answer (leading flag) instead of a DIAG one
  std::uint32_t firstMs;  // when the first piece arrives
  std::size_t cut;        // bytes in the first piece; 0: the whole answer at once
  std::uint32_t gapMs;    // until the rest arrives
  int result;
  std::uint64_t endMs;    // virtual time when the command returns
  const char* error;      // LastError on failure
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutAnswers : public EngineTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutAnswers, EndWhenWholeOrAfterAQuietInterval) {
  const CutCase& c = GetParam();
  // ESN: one attempt of 300 ms, 10 ms poll. NOP: one attempt of 20000 ms.
  const Bytes answer = c.loader ? LoaderFrame("02") : DiagFrame("01 78 56 34 12");
  ASSERT_LT(c.cut, answer.size());
  const std::size_t cut = c.cut == 0 ? answer.size() : c.cut;
  peer.ExpectAny().Answer(Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(cut)), c.firstMs);
  if (cut < answer.size()) {
    peer.Answer(Bytes(answer.begin() + static_cast<std::ptrdiff_t>(cut), answer.end()), c.firstMs + c.gapMs);
  }
  std::uint32_t esn = 0;
  const int result = c.loader ? engine.DmssNop() : engine.ReadEsn(&esn);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(clock.NowMs(), c.endMs);
  if (c.result == 1 && !c.loader) {
    EXPECT_EQ(esn, 0x12345678u);
  }
  if (c.result == 0) {
    EXPECT_EQ(engine.LastError(), c.error);
  }
  EXPECT_EQ(peer.WriteCount(), 1u);
}

constexpr const char* kEsnNoEndFlag =
    "Cannot Get the ESN Number of the Phone, Since the Received Data is Wrong without End Flag(0x7e)";

// The ESN answer is 8 bytes on the wire (01 78 56 34 12, FCS, 7E).
INSTANTIATE_TEST_SUITE_P(
    Split, CutAnswers,
    ::testing::Values(CutCase{"WholeAtOnce", false, 0, 0, 0, 1, 0, ""},
                      CutCase{"WholeAfterADelay", false, 7, 0, 0, 1, 7, ""},
                      CutCase{"FirstByteThenRest", false, 0, 1, 9, 1, 9, ""},
                      CutCase{"CutInTheMiddle", false, 3, 4, 6, 1, 9, ""},
                      CutCase{"LoneClosingFlag", false, 0, 7, 9, 1, 9, ""},
                      CutCase{"SeveralShortGapsAddUp", false, 250, 4, 9, 1, 259, ""},
                      CutCase{"GapLongerThanThePoll", false, 0, 4, 15, 0, 10, kEsnNoEndFlag},
                      CutCase{"LateClosingFlag", false, 2, 7, 25, 0, 12, kEsnNoEndFlag},
                      CutCase{"LoneLeadingFlagIsNoEnd", true, 0, 1, 9, 1, 9, ""},
                      CutCase{"LeadingFlagThenWholeFrame", true, 4, 1, 0, 1, 4, ""}),
    [](const ::testing::TestParamInfo<CutCase>& p) { return std::string(p.param.name); });

TEST_F(EngineTest, AnswerCutByALongGapFailsThatAttemptAndTheRetryRecovers) {
  // NV items: three attempts, 30 ms poll. The first answer stops for 45 ms
  // after 40 bytes: after 30 quiet ms it is taken as it stands and fails;
  // the retry's answer comes whole.
  const Bytes answer = NvAnswerFrame();
  peer.ExpectAny()
      .Answer(Bytes(answer.begin(), answer.begin() + 40))
      .Answer(Bytes(answer.begin() + 40, answer.end()), 45);
  peer.ExpectAny().Answer(answer);
  std::uint8_t data[kNvItemSize] = {};
  std::uint16_t status = 0xAAAA;
  EXPECT_EQ(engine.ReadNvItem(22, data, &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(data[0], 0xAB);
  EXPECT_EQ(peer.WriteCount(), 2u);
  EXPECT_EQ(clock.NowMs(), 30u);
  EXPECT_TRUE(peer.Done());
}

TEST_F(EngineTest, AnswerCutByALongGapOnEveryAttemptFailsWithTheFrameText) {
  // Each closing flag comes 100 ms late, after the third attempt has ended.
  const Bytes answer = NvAnswerFrame();
  peer.ExpectAny()
      .Answer(Bytes(answer.begin(), answer.end() - 1))
      .Answer(Bytes(answer.end() - 1, answer.end()), 100)
      .Times(3);
  std::uint8_t data[kNvItemSize] = {};
  std::uint16_t status = 0;
  EXPECT_EQ(engine.ReadNvItem(22, data, &status), 0);
  EXPECT_EQ(engine.LastError(),
            "cannot read #22 NVItem, since the Received Data is Wrong without End Flag(0x7e)");
  EXPECT_EQ(peer.WriteCount(), 3u);
  EXPECT_EQ(clock.NowMs(), 90u);
}

}  // namespace
}  // namespace lx70::testing
