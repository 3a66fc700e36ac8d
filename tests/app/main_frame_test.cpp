#include "ui/main_frame.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "jobs/line_record.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/fakes/memory_serial.h"
#include "platform/fakes/virtual_clock.h"
#include "support/recording_ui.h"

namespace lx70 {
namespace {

using testing::RecordingDialogs;

struct FrameRig {
  explicit FrameRig(std::uint16_t language = 0x0409)
      : doc(serial, clock, DocumentSettings{language, "000000"}), frame(doc, dialogs, files) {
    files.AddFolder("C:\\docs");
    doc.NewDocument("C:\\Program Files\\LX70 Updater\\lx70-updater.exe");
  }
  // Declaration order is construction order: doc is built from serial and clock, and frame from
  // doc, dialogs and files, so those have to stand above the objects that use them.
  VirtualClock clock;
  MemorySerialDevices serial;
  MemoryFileSystem files;
  RecordingDialogs dialogs;
  CLumardDoc doc;
  CMainFrame frame;
};

struct CloseCase {
  const char* name;
  int line;
  std::int32_t running;
  std::uint16_t language;
  std::optional<BoxAnswer> answer;  // the user's answer; none: no box expected
  CloseAnswer closes;
  // Caption and text are compared only when answer is set, so the cases without a box leave them
  // empty.
  const char* caption;
  const char* text;
};

class CloseRequestTable : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseRequestTable, AsksOnlyWhileALineRuns) {
  const CloseCase& c = GetParam();
  FrameRig rig(c.language);
  rig.doc.Line(c.line).running.store(c.running);
  if (c.answer) rig.dialogs.AnswerNext(*c.answer);

  EXPECT_EQ(rig.frame.CloseRequest(), c.closes);

  const auto boxes = rig.dialogs.Boxes();
  if (!c.answer) {
    EXPECT_TRUE(boxes.empty());
    return;
  }
  // An assertion that ends the test, because the checks below index boxes[0], which an empty list
  // does not have.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, c.caption);
  EXPECT_EQ(boxes[0].text, c.text);
  EXPECT_EQ(boxes[0].buttons, BoxButtons::YesNo);
  EXPECT_EQ(boxes[0].icon, BoxIcon::Stop);
  EXPECT_EQ(boxes[0].owner, BoxOwner::MainFrame);
  // Whatever the answer, the frame leaves the running job alone: the
  // application asks it to stop after a Yes.
  EXPECT_EQ(rig.doc.Line(c.line).running.load(), c.running);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CloseRequestTable,
    ::testing::Values(
        CloseCase{"Idle", 0, 0, 0x0409, std::nullopt, CloseAnswer::Now, "", ""},
        CloseCase{"RunningFlagTwoIsNotBusy", 0, 2, 0x0409, std::nullopt, CloseAnswer::Now, "", ""},
        CloseCase{"RunningFlagMinusOneIsNotBusy", 3, -1, 0x0407, std::nullopt, CloseAnswer::Now, "", ""},
        CloseCase{"EnglishYes", 0, 1, 0x0409, BoxAnswer::Yes, CloseAnswer::StopFirst, "Warning",
                  "Update is running, stopping the application will damage the datacard\xEF\xBC\x8C"
                  "Are you sure to quit?"},
        CloseCase{"EnglishNo", 0, 1, 0x0409, BoxAnswer::No, CloseAnswer::Stay, "Warning",
                  "Update is running, stopping the application will damage the datacard\xEF\xBC\x8C"
                  "Are you sure to quit?"},
        CloseCase{"GermanNo", 0, 1, 0x0407, BoxAnswer::No, CloseAnswer::Stay, "Waring",
                  "Still Running, You really want to exit?"},
        CloseCase{"AustrianIsEnglish", 0, 1, 0x0C07, BoxAnswer::No, CloseAnswer::Stay, "Warning",
                  "Update is running, stopping the application will damage the datacard\xEF\xBC\x8C"
                  "Are you sure to quit?"},
        CloseCase{"AnyLineCounts", 7, 1, 0x0407, BoxAnswer::Yes, CloseAnswer::StopFirst, "Waring",
                  "Still Running, You really want to exit?"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SaveDocument, AsksForANameOnlyTheFirstTime) {
  FrameRig rig;
  // One name is queued for two saves, so the second save has to manage without the dialog.
  rig.dialogs.SaveNameNext("C:\\docs\\lines.lx70");
  ASSERT_TRUE(rig.frame.SaveDocument());
  ASSERT_TRUE(rig.files.FileExists("C:\\docs\\lines.lx70"));
  EXPECT_EQ(rig.files.Contents("C:\\docs\\lines.lx70")->size(), kDocumentFileSize);

  // The second save goes to the same file without asking again.
  rig.doc.Line(0).record.SetNumber(RecordNumber::DiagPort, 9);
  ASSERT_TRUE(rig.frame.SaveDocument());
  const auto bytes = *rig.files.Contents("C:\\docs\\lines.lx70");
  EXPECT_EQ(LoadLe32(bytes.data() + LayoutOf(RecordNumber::DiagPort).offset), 9u);
  // The dialog would have answered nothing a second time: saving worked anyway.
}

TEST(SaveDocument, CancelledDialogWritesNothing) {
  // No name is queued, which counts as a cancelled dialog. The document must then stay without a
  // path.
  FrameRig rig;
  EXPECT_FALSE(rig.frame.SaveDocument());
  EXPECT_TRUE(rig.files.List("C:\\docs").empty());
  EXPECT_TRUE(rig.doc.DocumentPath().empty());
}

TEST(SaveDocument, AnOpenedDocumentIsSavedWhereItCameFrom) {
  FrameRig rig;
  rig.dialogs.SaveNameNext("C:\\docs\\first.lx70");
  ASSERT_TRUE(rig.frame.SaveDocument());

  FrameRig other;
  // The two rigs have separate file systems, so the saved bytes are carried over by hand.
  other.files.AddFile("C:\\docs\\first.lx70", *rig.files.Contents("C:\\docs\\first.lx70"));
  ASSERT_TRUE(other.doc.OpenDocumentFile(other.files, other.dialogs, "C:\\docs\\first.lx70"));
  other.doc.Line(2).record.SetNumber(RecordNumber::DataPort, 12);
  ASSERT_TRUE(other.frame.SaveDocument());
  const auto bytes = *other.files.Contents("C:\\docs\\first.lx70");
  EXPECT_EQ(LoadLe32(bytes.data() + 2 * kLineRecordSize + LayoutOf(RecordNumber::DataPort).offset), 12u);
}

}  // namespace
}  // namespace lx70
