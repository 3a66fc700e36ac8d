/*
 * Checks how fault script text becomes rules and how those rules are matched against requests.
 * Tables of good and bad lines go through FaultScript::Parse, the first compared field by field
 * with the single resulting rule, the second by exact error text and an unchanged script. Matching
 * is then tested by feeding a fixed sequence of requests to one script, where order counts because
 * each rule keeps its own tally. A last loop takes every command to its name and back.
 */
#include "sim/fault_script.h"

#include <gtest/gtest.h>

namespace lx70 {
namespace {

struct GoodCase {
  const char* line;
  StickCommand command;
  // -1 stands for no item= or type= in the line, so the rule takes any argument.
  int argument;
  // The occurrences covered, counted from 1 with both ends included. A last of 0 means no upper
  // end, so "@2-4" gives 2 and 4, "@3" gives 3 and 3, and "@1+" gives 1 and 0.
  std::uint64_t first, last;
  FaultAction action;
  std::uint32_t value;
  bool never;
};

class FaultScriptGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(FaultScriptGood, ParsesIntoTheRule) {
  const GoodCase& c = GetParam();
  FaultScript script;
  std::string error;
  ASSERT_TRUE(FaultScript::Parse(c.line, &script, &error)) << error;
  // Fatal, because the next line reads element 0 and must not run on an empty list.
  ASSERT_EQ(script.Rules().size(), 1u);
  const FaultRule& r = script.Rules()[0];
  EXPECT_EQ(r.command, c.command);
  EXPECT_EQ(r.argument, c.argument);
  EXPECT_EQ(r.first, c.first);
  EXPECT_EQ(r.last, c.last);
  EXPECT_EQ(r.action, c.action);
  EXPECT_EQ(r.value, c.value);
  EXPECT_EQ(r.never, c.never);
}

// Leaving out the occurrence, "@*" and "@1+" all give the same range, 1 with no end. The lines
// also cover leading blanks, a trailing comment, a hexadecimal value and a carriage return left
// over from a Windows line ending.
INSTANTIATE_TEST_SUITE_P(
    Lines, FaultScriptGood,
    ::testing::Values(
        GoodCase{"diag.esn drop", StickCommand::DiagEsn, -1, 1, 0, FaultAction::Drop, 0, false},
        GoodCase{"diag.esn @3 corrupt-fcs", StickCommand::DiagEsn, -1, 3, 3, FaultAction::CorruptFcs, 0, false},
        GoodCase{"  dmss.write @2-4 nak 0x2  # comment", StickCommand::DmssWrite, -1, 2, 4, FaultAction::Nak, 2, false},
        GoodCase{"stream.security @1+ error 15", StickCommand::StreamSecurity, -1, 1, 0, FaultAction::Error, 15, false},
        GoodCase{"diag.nv-write item=550 @* refuse 7", StickCommand::DiagNvWrite, 550, 1, 0, FaultAction::Refuse, 7, false},
        GoodCase{"stream.write type=5 @100 batch 4", StickCommand::StreamWrite, 5, 100, 100, FaultAction::Batch, 4, false},
        GoodCase{"diag.downloader vanish never\r", StickCommand::DiagDownloader, -1, 1, 0, FaultAction::Vanish, 0, true},
        GoodCase{"at.wrst delay 1500", StickCommand::AtWrst, -1, 1, 0, FaultAction::Delay, 1500, false}));

struct BadCase {
  const char* text;
  const char* error;
};

class FaultScriptBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(FaultScriptBad, NamesTheLineAndTheReason) {
  FaultScript script;
  // One rule is put in beforehand, so that a failed Parse which cleared the script would be
  // noticed as well as one which added to it.
  script.Add(FaultRule{});
  std::string error;
  EXPECT_FALSE(FaultScript::Parse(GetParam().text, &script, &error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(script.Rules().size(), 1u);  // unchanged
}

// The first case has a good line ahead of the bad one: nothing of it may be kept, and the blank
// line counts towards the reported number 3. In the last case the command is right and the count
// of 0 is the reason, though both share one message.
INSTANTIATE_TEST_SUITE_P(
    Lines, FaultScriptBad,
    ::testing::Values(
        BadCase{"diag.esn drop\n\ndiag.nonsense drop", "line 3: unknown command \"diag.nonsense\""},
        BadCase{"diag.esn @0 drop", "line 1: bad occurrence \"@0\""},
        BadCase{"diag.esn @5-2 drop", "line 1: bad occurrence \"@5-2\""},
        BadCase{"diag.esn", "line 1: missing action"},
        BadCase{"diag.esn explode", "line 1: unknown action \"explode\""},
        BadCase{"diag.esn delay", "line 1: action delay needs a number"},
        BadCase{"diag.esn drop now", "line 1: unexpected \"now\""},
        BadCase{"diag.esn refuse 5", "line 1: refuse applies to diag.nv-read and diag.nv-write only, not diag.esn"},
        BadCase{"diag.esn nak 2", "line 1: nak applies to dmss commands only, not diag.esn"},
        BadCase{"stream.write batch 0",
                "line 1: batch needs a count above 0 and stream.write or stream.probe, not stream.write"}));

TEST(FaultScriptMatch, OccurrencesCountPerRuleAndFirstRuleWins) {
  FaultScript script;
  std::string error;
  // Both rules match item 22. Each counts the requests that fit its command and argument, even
  // when the other rule is the one that fires.
  ASSERT_TRUE(FaultScript::Parse("diag.nv-read item=22 @2 refuse 5\n"
                                 "diag.nv-read @2-3 drop\n",
                                 &script, &error))
      << error;
  std::vector<std::string> fired;
  const std::pair<StickCommand, int> requests[] = {
      {StickCommand::DiagNvRead, 22},  // item 22 #1, any #1
      {StickCommand::DiagNvRead, 23},  // any #2 -> drop
      {StickCommand::DiagNvRead, 22},  // item 22 #2 -> refuse (wins over any #3)
      {StickCommand::DiagNvRead, 22},  // item 22 #3, any #4
      {StickCommand::DiagEsn, 22},     // another command matches nothing
  };
  for (const auto& [command, item] : requests) {
    // Match advances the tallies, so it must be called exactly once per request. It returns null
    // when no rule fires.
    const FaultRule* rule = script.Match(command, item);
    fired.push_back(rule ? std::string(FaultActionName(rule->action)) : "-");
  }
  // The fourth request shows the separate counting. It is number 4 for the second rule, outside
  // 2-3, because the third was counted although the first rule won it; otherwise it would be
  // number 3 and be dropped.
  EXPECT_EQ(fired, (std::vector<std::string>{"-", "drop", "refuse", "-", "-"}));
  EXPECT_EQ(script.Fired(0), 1u);
  EXPECT_EQ(script.Fired(1), 1u);
}

// Relies on the command values running from 0 to kStickCommandCount - 1 without gaps. A new
// command with a missing or duplicate name fails here.
TEST(FaultScriptMatch, EveryCommandNameRoundTrips) {
  for (std::size_t i = 0; i < kStickCommandCount; ++i) {
    const auto command = static_cast<StickCommand>(i);
    StickCommand back{};
    ASSERT_TRUE(CommandFromName(CommandName(command), &back)) << CommandName(command);
    EXPECT_EQ(back, command);
  }
}

}  // namespace
}  // namespace lx70
