// The terminal form's screen as it lays out for common terminal sizes, with
// the texts the view and the terminal give it.
#include "ui/terminal_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ui/control_ids.h"
#include "ui/lumard_view.h"
#include "ui/user_texts.h"

namespace lx70 {
namespace {

// The texts on the terminal as the view sets them and the form words them.
std::map<int, std::string> ShownTexts(bool german, std::string status) {
  std::map<int, std::string> t;
  for (const FormControl& c : VisibleFormControls()) {
    t[c.id] = std::string(c.firstText);
    const std::string_view language = FormLanguageText(c.id, german);
    if (!language.empty()) t[c.id] = std::string(language);
    if (const auto wording = TerminalInstruction(c.id, german)) t[c.id] = std::string(*wording);
  }
  t[control::kCurrentFirmware] = "BD_VLMK481A3V0.9.0B01 (Firmware)";
  t[control::kCurrentWindows] = "2009-11-20 (Windows)";
  t[control::kCurrentMac] = "2.1.0 (Mac)";
  t[control::kPortLine1] = "COM7";
  t[control::kStatusLine1] = UserMeaning(status, german);
  t[control::kPercentLine1] = "37%";
  return t;
}

const char* kPane =
    "14:2:1 Downloading...\n14:3:40 Stopping the update at a safe point...\n14:3:41 The update was stopped at a "
    "safe point; run the updater again to finish it.\n14:3:41 action stop!";

struct ScreenCase {
  const char* name;
  int columns;
  int rows;
  bool german;
  bool duringJob;      // stage and time left shown
  bool pane;           // a failed job's last lines shown
  bool allInstructions;  // every instruction text is on screen
  bool warnings;         // the three warnings are
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class TerminalScreenTable : public ::testing::TestWithParam<ScreenCase> {};

// The status, the bar, UPDATE, the stage and the pane's reason are always on
// screen, inside it and on rows of their own; instructions are whole.
TEST_P(TerminalScreenTable, ShowsWhatMattersWithinTheScreen) {
  const ScreenCase& c = GetParam();
  std::map<int, std::string> texts = ShownTexts(c.german, "打开文件失败!");
  TerminalScreenInput in;
  in.columns = c.columns;
  in.rows = c.rows;
  in.textOf = [&](int id) { return texts[id]; };
  in.german = c.german;
  in.updateEnabled = !c.duringJob;
  if (c.duringJob) {
    in.stage = "Writing image 3 of 6";
    in.timeLeft = "about 2 min left";
  }
  if (c.pane) in.pane = kPane;
  const TerminalScreen screen = LayOutTerminal(in);
  ASSERT_FALSE(screen.tooSmall) << screen.message;

  std::set<int> rowsTaken;
  std::set<int> placed;
  for (const CellPlacement& p : screen.form.placements) {
    placed.insert(p.control->id);
    for (std::size_t i = 0; i < p.lines.size(); ++i) rowsTaken.insert(screen.formTop + p.row + static_cast<int>(i));
    if (p.control->kind == ControlKind::Text) {
      std::string joined;
      for (const std::string& line : p.lines) joined += (joined.empty() ? "" : " ") + line;
      EXPECT_EQ(joined, texts[p.control->id]) << "cut: " << p.control->id;
    }
  }
  for (int id : {control::kStatusLine1, control::kProgressLine1, control::kUpdateButton, control::kCurrentFirmware,
                 control::kNewFirmware, control::kPercentLine1}) {
    EXPECT_EQ(placed.count(id), 1u) << id;
  }
  const int lastFormRow = *rowsTaken.rbegin();
  EXPECT_LT(lastFormRow, c.rows);
  int instructions = 0;
  for (const FormControl& f : VisibleFormControls()) instructions += f.kind == ControlKind::Text ? 1 : 0;
  int shownInstructions = 0;
  for (int id : placed) shownInstructions += FindFormControl(id)->kind == ControlKind::Text ? 1 : 0;
  EXPECT_EQ(shownInstructions == instructions, c.allInstructions) << shownInstructions << " of " << instructions;
  if (c.warnings) {
    for (int id : {control::kWarning1, control::kWarning2, control::kWarning3}) EXPECT_EQ(placed.count(id), 1u) << id;
  }

  if (c.duringJob) {
    EXPECT_GT(screen.stageRow, lastFormRow);
    EXPECT_LT(screen.stageRow, c.rows);
    EXPECT_EQ(screen.stageLine, " Writing image 3 of 6, about 2 min left");
  } else {
    EXPECT_EQ(screen.stageRow, -1);
  }
  if (c.pane) {
    ASSERT_GE(screen.paneLines.size(), 2u);
    EXPECT_GT(screen.paneTop, lastFormRow);
    EXPECT_LE(screen.paneTop + static_cast<int>(screen.paneLines.size()), c.rows);
    EXPECT_EQ(screen.paneLines.back(), "  14:3:41 action stop!") << "the reason is the last line";
    for (const std::string& line : screen.paneLines) EXPECT_LE(DisplayWidth(line), c.columns) << line;
  }
  EXPECT_NE(screen.keys.find(c.german ? "q beenden" : "q quit"), std::string::npos) << screen.keys;
  EXPECT_EQ(screen.keys.find(c.german ? "U Update" : "U update") != std::string::npos, !c.duringJob) << screen.keys;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TerminalScreenTable,
    ::testing::Values(ScreenCase{"Classic80x24Idle", 80, 24, false, false, false, true, true},
                      // The longer German texts leave out the least needed.
                      ScreenCase{"Classic80x24GermanIdle", 80, 24, true, false, false, false, true},
                      ScreenCase{"Classic80x24DuringJob", 80, 24, false, true, false, true, true},
                      ScreenCase{"Classic80x24AfterAFailure", 80, 24, false, false, true, false, true},
                      ScreenCase{"Small60x15DuringJob", 60, 15, false, true, false, false, false},
                      ScreenCase{"Small60x15GermanAfterAFailure", 60, 15, true, false, true, false, false},
                      ScreenCase{"Wide132x43AfterAFailure", 132, 43, false, false, true, true, true}),
    [](const ::testing::TestParamInfo<ScreenCase>& p) { return std::string(p.param.name); });

TEST(TerminalScreen, BelowItsMinimumSaysHowBigItMustBe) {
  std::map<int, std::string> texts = ShownTexts(false, "Downloading...");
  for (const auto& [columns, rows] : {std::pair{40, 24}, std::pair{80, 8}, std::pair{20, 5}}) {
    TerminalScreenInput in;
    in.columns = columns;
    in.rows = rows;
    in.textOf = [&](int id) { return texts[id]; };
    const TerminalScreen screen = LayOutTerminal(in);
    ASSERT_TRUE(screen.tooSmall) << columns << "x" << rows;
    int needColumns = 0;
    int needRows = 0;
    ASSERT_EQ(std::sscanf(screen.message.c_str(), "terminal too small (need %d x %d)", &needColumns, &needRows), 2)
        << screen.message;
    EXPECT_GE(needColumns, std::max(columns, kMinFormColumns));
    // The size it names is one it fits in.
    in.columns = needColumns;
    in.rows = needRows;
    EXPECT_FALSE(LayOutTerminal(in).tooSmall) << screen.message;
    in.rows = needRows - 1;
    EXPECT_TRUE(LayOutTerminal(in).tooSmall) << screen.message;
  }
  TerminalScreenInput german;
  german.columns = 30;
  german.rows = 30;
  german.german = true;
  german.textOf = [&](int id) { return texts[id]; };
  EXPECT_EQ(LayOutTerminal(german).message.rfind("Terminal zu klein (nötig ", 0), 0u);
}

TEST(UserTexts, ChineseTextsInTheUsersLanguageAndBesideTheOriginalInTheLog) {
  EXPECT_EQ(UserMeaning("打开文件失败！", false), "open file failed!");
  EXPECT_EQ(UserMeaning("线路1任务失败，请手动重启相应手机", false),
            "Line 1: the task failed, please restart the stick by hand");
  EXPECT_EQ(UserMeaning("线路 1 失败,保存数据到 C:\\x\\Channel1.nvm (13)", true),
            "Leitung 1 konnte die Daten nicht speichern in C:\\x\\Channel1.nvm (13)");
  EXPECT_EQ(UserMeaning("Load Pass图标失败!", false), "Load Pass picture could not be loaded!");
  EXPECT_EQ(UserMeaning("Downloading...", true), "Downloading...");
  EXPECT_EQ(UserMeaning("Bitte stecken Sie das Ger-t erneut ein und best-tigen Sie mit \"OK\" um das Update "
                        "abzuschlie-en.",
                        true),
            "Bitte stecken Sie das Gerät erneut ein und bestätigen Sie mit \"OK\", um das Update abzuschließen.");
  EXPECT_EQ(WithMeanings("2010.1.2 3:4:5\u2014\u2014文件长度不正确\nplain\n", false),
            "2010.1.2 3:4:5\u2014\u2014文件长度不正确 (the length of the file is not correct)\nplain\n");
}

}  // namespace
}  // namespace lx70

namespace lx70 {
namespace {

// Several sticks: one row per line below the form, the chosen one marked,
// the keys to choose a line and to update all in the bar, nothing wider
// than the terminal.
TEST(TerminalScreenLines, OneRowPerLineTheChosenOneMarked) {
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    const std::map<int, std::string> texts = ShownTexts(german, "Downloading...");
    TerminalScreenInput in;
    in.columns = 100;
    in.rows = 60;
    in.german = german;
    in.updateEnabled = true;
    in.textOf = [&](int id) { return texts.count(id) ? texts.at(id) : std::string(); };
    in.lines = {{0, "COM7", "80c4a1f2", "Writing image 3 of 6", "45%", "running"},
                {1, "COM107", "80c4a1f3", "Ready to start update.", "", "ready"},
                {2, "", "", "Searching communication ports...", "", ""}};
    in.focused = 1;
    in.waiting = "1 more stick waits for a free line.";
    const TerminalScreen screen = LayOutTerminal(in);
    ASSERT_FALSE(screen.tooSmall) << screen.message;
    ASSERT_EQ(screen.tableLines.size(), 5u);
    EXPECT_EQ(screen.tableLines[4], "    1 more stick waits for a free line.");
    EXPECT_GT(screen.tableTop, screen.formTop + screen.form.rowsUsed - 1);
    EXPECT_EQ(screen.focusedTableLine, 2);
    EXPECT_NE(screen.tableLines[0].find(german ? "Schritt" : "Stage"), std::string::npos) << screen.tableLines[0];
    EXPECT_EQ(screen.tableLines[2].rfind(">2  COM107", 0), 0u) << screen.tableLines[2];
    EXPECT_EQ(screen.tableLines[1].rfind(" 1  COM7", 0), 0u) << screen.tableLines[1];
    EXPECT_NE(screen.tableLines[1].find("80c4a1f2"), std::string::npos);
    EXPECT_NE(screen.tableLines[1].find("45%"), std::string::npos);
    EXPECT_NE(screen.tableLines[3].find(" -      -"), std::string::npos) << screen.tableLines[3];
    for (const std::string& line : screen.tableLines) EXPECT_LE(DisplayWidth(line), in.columns) << line;
    EXPECT_EQ(screen.keys, german ? "1-8 Linie  U Update  A alle  Strg+S speichern  q beenden"
                                  : "1-8 line  U update  A all  Ctrl+S save  q quit");
    // The rows the table takes come out of the form's, not off the screen.
    EXPECT_LT(screen.stageRow, in.rows);
  }
  // One line in use: no table, the key bar as before.
  TerminalScreenInput one;
  const std::map<int, std::string> texts = ShownTexts(false, "Downloading...");
  one.textOf = [&](int id) { return texts.count(id) ? texts.at(id) : std::string(); };
  one.columns = 100;
  one.rows = 60;
  one.updateEnabled = true;
  const TerminalScreen screen = LayOutTerminal(one);
  EXPECT_TRUE(screen.tableLines.empty());
  EXPECT_EQ(screen.tableTop, -1);
  EXPECT_EQ(screen.keys, "U update  Ctrl+S save  q quit");
}

}  // namespace
}  // namespace lx70
