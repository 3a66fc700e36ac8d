// A job talks only to the stick it started with: when its stick leaves the
// line's place and another stick comes back there, the job ends without
// touching that stick.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/text.h"
#include "jobs/download_job.h"
#include "nv/nv_journal.h"
#include "update_rig.h"

namespace lx70 {
namespace {

using testing::UpdateRig;

constexpr std::uint32_t kOtherEsn = 0x5EC0D000;

// The commands that read, write or flash a stick, and the reset that a
// failed job would send it.
constexpr std::array kTouching = {StickCommand::DiagNvRead,   StickCommand::DiagNvWrite, StickCommand::DiagReset,
                                  StickCommand::DiagFlagAA,   StickCommand::DiagAutorun, StickCommand::DiagDownloader,
                                  StickCommand::DmssWrite,    StickCommand::DmssGo,      StickCommand::StreamOpen,
                                  StickCommand::StreamWrite,  StickCommand::StreamReset};

struct SwapRow {
  const char* name;
  int atPortsGone;  // the stick is swapped when its ports vanish for the n-th time
  NvStage journalStage;
};

void PrintTo(const SwapRow& row, std::ostream* os) { *os << row.name; }

class ForeignStickInThePlace : public ::testing::TestWithParam<SwapRow> {};

TEST_P(ForeignStickInThePlace, EndsTheJobAndLeavesTheOtherStickAlone) {
  const SwapRow& row = GetParam();
  UpdateRig rig;
  int gone = 0;
  bool swapped = false;
  std::array<std::uint64_t, kTouching.size()> atSwap{};
  rig.stick.SetEventSink([&](std::string_view event) {
    if (event != "ports gone" || ++gone != row.atPortsGone) return;
    // Called under the host's lock: the model is only read and changed.
    SimulatedStick& stick = rig.stick.Stick();
    stick.MutableState().config.esn = kOtherEsn;
    for (std::size_t i = 0; i < kTouching.size(); ++i) atSwap[i] = stick.Count(kTouching[i]);
    swapped = true;
  });
  const std::uint32_t ownEsn = rig.stick.Stick().State().config.esn;

  EXPECT_EQ(rig.RunJob(), 0);
  ASSERT_TRUE(swapped);
  for (std::size_t i = 0; i < kTouching.size(); ++i) {
    EXPECT_EQ(rig.stick.Stick().Count(kTouching[i]), atSwap[i]) << "command " << static_cast<int>(kTouching[i]);
  }
  const std::string expected = Format(
      "Another stick (ESN %08x) is now in this line's place, not the stick of this update (ESN %08x): the update is "
      "stopped and nothing is done to that stick.",
      kOtherEsn, ownEsn);
  EXPECT_EQ(rig.StatusTexts().back(), expected);
  EXPECT_EQ(rig.view->StatusPictureBitmap(0), control::kBitmapFail);
  EXPECT_EQ(rig.ActionLogs().size(), 1u);
  EXPECT_EQ(rig.dialogs.Texts(), std::vector<std::string>{"Download failure, Please download again!"});
  EXPECT_FALSE(rig.doc->Line(0).Running());

  // The job's own stick keeps its backup and the journal that resumes it.
  NvJournal journal;
  std::string why;
  const NvJournalState state =
      ReadNvJournal(rig.files, rig.doc->Line(0).record.Path(RecordPath::NvFile), &journal, &why);
  if (row.journalStage == NvStage::Downloader) {
    EXPECT_NE(state, NvJournalState::Read) << "no backup was made before the swap";
  } else {
    ASSERT_EQ(state, NvJournalState::Read) << why;
    EXPECT_EQ(journal.esn, ownEsn);
    EXPECT_EQ(journal.stage, row.journalStage);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ForeignStickInThePlace,
                         ::testing::Values(SwapRow{"BeforeTheBackup", 1, NvStage::Downloader},
                                           SwapRow{"AfterTheFlashBeforeTheRestore", 3, NvStage::Restart}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace lx70
