// Several lines at once, in process on virtual time: each line's port
// search finds its own stick on one bus, every job runs on its own, and
// what the lines share (the images, the connection manager, the process)
// is left for the last job out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/updater_session.h"
#include "base/text.h"
#include "firmware/image_catalogue.h"
#include "nv/nv_journal.h"
#include "support/fake_machine.h"
#include "support/image_set_files.h"
#include "support/recording_ui.h"
#include "ui/control_ids.h"
#include "ui/lumard_view.h"
#include "update_rig.h"

namespace lx70 {
namespace {

constexpr const char* kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6C1E4F20-93AB-4D57-B2C8-5E0F7A91D3B6}";

// The updater's machine with n sticks on its bus, started as the form does
// with n lines in use.
struct ParallelRig : testing::FakeBusMachine {
  explicit ParallelRig(int sticks) : FakeBusMachine(testing::SmallImageSet(), sticks) {
    files.SetCurrentDirectory(testing::kStartDirectory);
    files.SetProgramFilePath(testing::kProgramFile);
    files.AddFolder(testing::kStartDirectory);
    files.AddFolder("C:\\Program Files\\LX70 Updater");
    AddBitmaps();
    AddResources();
    // A connection manager that start-up stops and the close restarts.
    bus.Stick(0).Keys().SetString(kUninstallKey, "InstallLocation", "C:\\CM");
    files.AddFolder("C:\\CM\\Bin");
    const Platform p = MakePlatform();
    doc = std::make_unique<CLumardDoc>(bus, clock, DocumentSettings{});
    doc->NewDocument(testing::kProgramFile);
    view = std::make_unique<CLumardView>(*doc, p, form, dialogs, ui);
    view->SetLinesInUse(sticks);
    session = std::make_unique<UpdaterSession>(p, form, dialogs, ui);
  }

  ViewStart Start() { return session->Start(*view); }
  void Close() { session->Close(*view); }

  bool AllIdentified(int lines) const {
    for (int i = 0; i < lines; ++i) {
      if (doc->Line(i).State() != LineState::Identified) return false;
    }
    return true;
  }
  int ConnectionManagerRestarts() const {
    int restarts = 0;
    for (const ProcessRun& run : processes.Runs()) restarts += run.parameters == "/c call mcserver.bat" ? 1 : 0;
    return restarts;
  }
  bool ImagesThere() { return files.FindEntry(WorkFolderPath("amss.mbn")); }

  testing::ImmediateDispatcher ui;
  testing::RecordingForm form;
  testing::RecordingDialogs dialogs;
  std::unique_ptr<CLumardDoc> doc;
  std::unique_ptr<UpdaterSession> session;
  std::unique_ptr<CLumardView> view;
};

class ParallelJobs : public ::testing::TestWithParam<int> {};

TEST_P(ParallelJobs, EveryLineUpdatesItsOwnStickAndTheLastJobOutLeavesTheSharedThingsToTheClose) {
  const int n = GetParam();
  ParallelRig rig(n);
  ASSERT_EQ(rig.Start(), ViewStart::Run);
  rig.ui.PumpUntil([&] { return rig.AllIdentified(n); });

  // Every line describes a different stick, the first found on line 1.
  std::set<std::string> places;
  for (int i = 0; i < n; ++i) places.insert(rig.doc->Places().PlaceOf(i).value_or(""));
  EXPECT_EQ(places.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(rig.doc->Places().PlaceOf(0), std::optional<std::string>("Port_#0001.Hub_#0001"));
  // Each line's row names its own stick (shown after the search's pause).
  rig.ui.PumpUntil([&] {
    for (int i = 0; i < n; ++i) {
      if (rig.form.Text(control::EsnText(i)).empty()) return false;
    }
    return true;
  });
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(rig.form.Text(control::EsnText(i)), Format("%08x", rig.bus.Stick(i).Stick().State().config.esn));
  }

  for (int i = 0; i < n; ++i) rig.view->StartJob(i);
  rig.ui.PumpUntil([&] { return !rig.view->AnyJobThreadRunning(); });

  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(Format("stick %d", i + 1));
    const StickVerdict verdict = rig.bus.Stick(i).Judge(testing::ExpectedFlash(rig.set));
    EXPECT_TRUE(verdict.Passed()) << verdict.Summary();
    EXPECT_GT(verdict.nvChecked, 0u);
    EXPECT_EQ(rig.view->LastJobEnd(i).code, JobResult::PassedKeep);
    EXPECT_EQ(rig.view->StatusPictureBitmap(i), control::kBitmapPass);
    EXPECT_FALSE(rig.doc->Line(i).Running());
    // Its NV backup is its own stick's.
    NvJournal journal;
    std::string why;
    ReadNvJournal(rig.files, rig.doc->Line(i).record.Path(RecordPath::NvFile), &journal, &why);
    EXPECT_EQ(journal.esn, rig.bus.Stick(i).Stick().State().config.esn);
  }
  // No job ended the run or took the images or the connection manager
  // from the others; the close does, once.
  EXPECT_TRUE(rig.ui.ExitCodes().empty());
  EXPECT_TRUE(rig.ImagesThere());
  EXPECT_EQ(rig.ConnectionManagerRestarts(), 0);
  rig.Close();
  EXPECT_FALSE(rig.ImagesThere());
  EXPECT_EQ(rig.ConnectionManagerRestarts(), 1);
}

// More sticks than lines: the first ones found take the lines, the rest is
// said to wait.
TEST(ParallelLines, AStickWithoutAFreeLineIsSaidToWait) {
  ParallelRig rig(3);
  rig.view->SetLinesInUse(2);
  ASSERT_EQ(rig.Start(), ViewStart::Run);
  rig.ui.PumpUntil([&] { return rig.form.Text(control::kWaitingSticks) == "1 more stick waits for a free line."; });
  rig.ui.PumpUntil([&] { return rig.AllIdentified(2); });
  EXPECT_EQ(rig.doc->Places().PlaceOf(0), std::optional<std::string>("Port_#0001.Hub_#0001"));
  EXPECT_EQ(rig.doc->Places().PlaceOf(1), std::optional<std::string>("Port_#0002.Hub_#0001"));
  EXPECT_EQ(rig.doc->Places().Waiting(), std::vector<std::string>{"Port_#0003.Hub_#0001"});
  EXPECT_EQ(rig.bus.Stick(2).Stick().Count(StickCommand::DiagEsn), 0u);  // nobody talks to it
  rig.Close();
}

INSTANTIATE_TEST_SUITE_P(Sticks, ParallelJobs, ::testing::Values(2, 8),
                         [](const auto& row) { return Format("%d", row.param); });

}  // namespace
}  // namespace lx70
