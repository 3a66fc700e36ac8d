// The download job at the edges of its steps, on virtual time: steps whose
// outcome the job ignores failing in every try, a poll that answers one
// try too late, an empty image, a stick that does not come back at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "update_rig.h"

namespace lx70 {
namespace {

using testing::UpdateRig;

FaultScript Faults(std::string_view text) {
  FaultScript script;
  std::string error;
  EXPECT_TRUE(FaultScript::Parse(text, &script, &error)) << error;
  return script;
}

using Transcript = std::vector<TranscriptEntry>;

Transcript Requests(UpdateRig& rig) {
  const auto& kept = rig.stick.Stick().Transcript();
  return Transcript(kept.begin(), kept.end());
}

// Index of the first request of command, or the transcript's size.
std::size_t FirstOf(const Transcript& t, StickCommand command) {
  return static_cast<std::size_t>(
      std::find_if(t.begin(), t.end(), [&](const TranscriptEntry& e) { return e.command == command; }) - t.begin());
}

std::size_t CountBefore(const Transcript& t, std::size_t end, StickCommand command) {
  return static_cast<std::size_t>(std::count_if(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(std::min(end, t.size())),
                                                [&](const TranscriptEntry& e) { return e.command == command; }));
}

constexpr const char* kReinsertBox = "Please reinsert the Stick, then press \"OK\" to finish the update.";

struct EdgeRow {
  const char* name;
  std::string faults;
  std::function<void(StickConfig&)> stick;                  // may be empty
  std::function<void(std::map<std::string, Bytes>&)> set;  // may be empty
  std::function<void(UpdateRig&)> check;
};
void PrintTo(const EdgeRow& row, std::ostream* os) { *os << row.name; }

// Every row ends in "The update was successful.": the step at its edge does
// not end the job (or, for the status poll, only its first switch).
std::vector<EdgeRow> EdgeRows() {
  return {
      {"OfflineFailsInEveryTryOfTheReset",
       // The first offline is the quieting one; the next three are the three
       // tries of offline-and-reset.
       "diag.offline @2-4 error 0x13", nullptr, nullptr,
       [](UpdateRig& rig) {
         const Transcript t = Requests(rig);
         const std::size_t wrst = FirstOf(t, StickCommand::AtWrst);
         ASSERT_LT(wrst, t.size()) << "AT+WRST was not sent";
         EXPECT_EQ(CountBefore(t, wrst, StickCommand::DiagOffline), 4u);
         EXPECT_EQ(CountBefore(t, wrst, StickCommand::DiagReset), 0u) << "a reset after a failed offline";
       }},
      {"NoCheckBlockInTheModemImage", "", nullptr,
       [](std::map<std::string, Bytes>& set) {
         Bytes& amss = set["amss.mbn"];
         for (std::size_t i = 0; i + 4 <= amss.size(); i += 4) {
           if (amss[i] == 0x2C && amss[i + 1] == 0x1A && amss[i + 2] == 0xBE && amss[i + 3] == 0x6E) amss[i] = 0;
         }
       },
       [](UpdateRig& rig) {
         // The check goes out with the block as the search left it: the
         // cleared buffer with the last word the search read in front.
         const Bytes& amss = rig.set.at("amss.mbn");
         const std::size_t lastWord = (amss.size() - 4) / 4 * 4;
         Bytes expected(44, 0);
         std::copy(amss.begin() + static_cast<std::ptrdiff_t>(lastWord),
                   amss.begin() + static_cast<std::ptrdiff_t>(lastWord + 4), expected.begin());
         std::size_t checks = 0;
         for (const TranscriptEntry& e : Requests(rig)) {
           if (e.command != StickCommand::DiagDownloadCheck) continue;
           ++checks;
           ASSERT_EQ(e.request.size(), 48u);  // the transcript keeps the first 48 bytes
           EXPECT_EQ(Bytes(e.request.begin() + 4, e.request.end()), expected);
         }
         EXPECT_GE(checks, 1u);
       }},
      {"ChallengeFailsThreeTimes", "diag.challenge error 0x13",
       [](StickConfig& c) { c.requireChallengeForDownloader = false; }, nullptr,
       [](UpdateRig& rig) {
         EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DiagChallenge), 3u);
         EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DiagChallengeAnswer), 0u);
       }},
      {"StatusPollAnswersAtItsHundredthPoll", "diag.query040e @1-99 error 0x13", nullptr, nullptr,
       [](UpdateRig& rig) {
         const Transcript t = Requests(rig);
         EXPECT_EQ(CountBefore(t, FirstOf(t, StickCommand::DiagDownloader), StickCommand::DiagQuery040E), 100u);
         EXPECT_EQ(rig.dialogs.Texts(), std::vector<std::string>{"The update was successful."});
       }},
      {"StatusPollAnswersOnlyFromItsHundredAndFirstPoll", "diag.query040e @1-100 error 0x13", nullptr, nullptr,
       [](UpdateRig& rig) {
         // The first switch fails after its 101st poll, whatever that one
         // answers; the second switch's first poll goes through.
         const Transcript t = Requests(rig);
         EXPECT_EQ(CountBefore(t, FirstOf(t, StickCommand::DiagDownloader), StickCommand::DiagQuery040E), 102u);
         EXPECT_EQ(rig.dialogs.Texts(), (std::vector<std::string>{kReinsertBox, "The update was successful."}));
       }},
      {"EmptyFileSystemImage", "", nullptr, [](std::map<std::string, Bytes>& set) { set["efs.mbn"] = {}; },
       [](UpdateRig& rig) {
         // Opened, one empty block, closed.
         const Transcript t = Requests(rig);
         const auto open = std::find_if(t.begin(), t.end(), [](const TranscriptEntry& e) {
           return e.command == StickCommand::StreamOpen && e.request.size() >= 2 && e.request[1] == 9;
         });
         ASSERT_NE(open, t.end());
         std::vector<std::size_t> writes;
         auto it = open + 1;
         for (; it != t.end() && it->command != StickCommand::StreamClose; ++it) {
           if (it->command == StickCommand::StreamWrite) writes.push_back(it->requestLength);
         }
         EXPECT_NE(it, t.end()) << "the image was not closed";
         EXPECT_EQ(writes, std::vector<std::size_t>{5u}) << "code and address, no data";
       }},
  };
}

class DownloadJobEdges : public ::testing::TestWithParam<EdgeRow> {};

TEST_P(DownloadJobEdges, TheJobGoesOnAsItsStepsSay) {
  const EdgeRow& row = GetParam();
  StickConfig config;
  config.transcriptLimit = 1u << 20;
  if (row.stick) row.stick(config);
  std::map<std::string, Bytes> set = testing::SmallImageSet();
  if (row.set) row.set(set);
  UpdateRig rig(config, Faults(row.faults), set);
  ASSERT_EQ(rig.RunJob(), 1) << rig.view->StatusHistory(0);
  EXPECT_EQ(rig.StatusTexts().back(), "The update was successful.");
  EXPECT_EQ(rig.ui.ExitCodes(), std::vector<int>{0});
  const StickVerdict verdict = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_TRUE(verdict.flashMatches) << verdict.Summary();
  EXPECT_TRUE(verdict.nvRestored) << verdict.Summary();
  row.check(rig);
}

INSTANTIATE_TEST_SUITE_P(Rows, DownloadJobEdges, ::testing::ValuesIn(EdgeRows()),
                         [](const ::testing::TestParamInfo<EdgeRow>& param) { return std::string(param.param.name); });

// A stick that answers no identification after the final wait for it: the
// 60 passes run out and the job still restores the flags, sends its AT
// commands and ends in success.
TEST(DownloadJobEdges, AStickNotBackWithinSixtyPassesAtTheEndStillEndsInSuccess) {
  std::uint64_t esnReads = 0;
  {
    UpdateRig reference;
    ASSERT_EQ(reference.RunJob(), 1);
    esnReads = reference.stick.Stick().Count(StickCommand::DiagEsn);
  }
  // The last two reads are the final identification and the check that the
  // same stick came back; from the first of them on, no ESN is told.
  UpdateRig rig({}, Faults(Format("diag.esn @%llu+ error 0x13\ndiag.lxdmg drop\n",
                                  static_cast<unsigned long long>(esnReads - 1))));
  ASSERT_EQ(rig.RunJob(), 1) << rig.view->StatusHistory(0);
  EXPECT_EQ(rig.StatusTexts().back(), "The update was successful.");
  EXPECT_EQ(rig.ui.ExitCodes(), std::vector<int>{0});
  // Each pass identifies once; the ESN check that follows tries three times.
  EXPECT_GE(rig.stick.Stick().Count(StickCommand::DiagEsn), esnReads - 2 + 60);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::AtWcdrunF), 1u);
  EXPECT_EQ(rig.stick.Stick().Count(StickCommand::AtWcdrun9), 1u);
  const StickVerdict verdict = rig.stick.Judge(testing::ExpectedFlash(rig.set));
  EXPECT_TRUE(verdict.flashMatches) << verdict.Summary();
  EXPECT_TRUE(verdict.flagsRestored) << verdict.Summary();
}

}  // namespace
}  // namespace lx70
