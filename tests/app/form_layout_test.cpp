/*
 * Checks how the form is laid out on a grid of character cells. The first tests cover the text
 * helpers, which measure, cut and wrap by cells and not by bytes, since a Chinese character takes
 * two cells and an umlaut one. The layout tests then feed LayOutCells a text for each control
 * through a lookup by id and examine the placements it returns. On each grid of the table no two
 * controls may share a cell, and what must be shown has to be there. The last tests compare rows
 * to check the order of the controls and what gives way on a short screen.
 */
#include "ui/form_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ui/control_ids.h"

namespace lx70 {
namespace {

struct WidthCase {
  const char* name;
  std::string text;
  int cells;
};

class DisplayWidthTable : public ::testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidthTable, CountsCells) { EXPECT_EQ(DisplayWidth(GetParam().text), GetParam().cells); }

// The expected widths add up per character: six Chinese characters and one digit give 6 * 2 + 1 =
// 13, while the two em dashes count one cell each (5 + 2 + 5 = 12). A byte that is not valid UTF-8
// takes one cell, so the two bytes of the truncated sequence add 2 to the "a". Some literals are
// split after a hex escape because the A or b that follows would otherwise be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayWidthTable,
    ::testing::Values(WidthCase{"Ascii", "Progress", 8},
                      WidthCase{"Umlauts", "Fertig, bitte UPDATE drücken", 28},
                      WidthCase{"Chinese", "线路1任务失败", 13},
                      WidthCase{"FullWidthComma", "datacard\xEF\xBC\x8C" "Are", 13},
                      WidthCase{"EmDashStamp", "9:5:7——Ready", 12},
                      WidthCase{"MalformedByte", "a\xFF" "b", 3},
                      WidthCase{"TruncatedSequence", "a\xE7\xBA", 3}),
    [](const auto& p) { return std::string(p.param.name); });

// A character that would cross the limit is left out whole, even if a cell stays unused: at 3
// cells the first Chinese character takes 2 and the second would reach 4. The cut counts cells,
// not bytes, so "drü" is 3 cells but 4 bytes.
TEST(CutToWidth, NeverSplitsACharacter) {
  EXPECT_EQ(CutToWidth("线路任务", 3), "线");
  EXPECT_EQ(CutToWidth("线路任务", 4), "线路");
  EXPECT_EQ(CutToWidth("drücken", 3), "drü");
  EXPECT_EQ(CutToWidth("abc", 10), "abc");
  EXPECT_EQ(CutToWidth("abc", 0), "");
}

// At width 10 "Do not" is 6 cells, and adding " insert" would make 13, so the line breaks there
// and the blank at the break is dropped.
TEST(WrapToWidth, BreaksAtBlanksSplitsLongWordsKeepsLineFeeds) {
  EXPECT_EQ(WrapToWidth("Do not insert or remove", 10),
            (std::vector<std::string>{"Do not", "insert or", "remove"}));
  EXPECT_EQ(WrapToWidth("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(WrapToWidth("one\n\ntwo", 10), (std::vector<std::string>{"one", "", "two"}));
  // A line that ends exactly at a word boundary keeps the whole word.
  EXPECT_EQ(WrapToWidth("abcd efgh", 4), (std::vector<std::string>{"abcd", "efgh"}));
  // A wide character wider than the line still takes a line of its own.
  EXPECT_EQ(WrapToWidth("线路", 1), (std::vector<std::string>{"线", "路"}));
  // An empty text still gives one empty line, not an empty list.
  EXPECT_EQ(WrapToWidth("", 5), (std::vector<std::string>{""}));
}

// The language texts as start-up writes them, English or German.
std::map<int, std::string> Texts(bool german) {
  // Every visible control starts with its own first text, so a control not named below still has
  // its entry in the map.
  std::map<int, std::string> t;
  for (const FormControl& c : VisibleFormControls()) t[c.id] = std::string(c.firstText);
  if (german) {
    t[control::kStep2] =
        "2. Bitte warten Sie bis das System den LX70 erkannt hat. Sobald das Gerät erkannt wurde, "
        "wird die Schaltfläche für die Aktualisierung aktiviert.";
    t[control::kWarning2] =
        "Bitte stellen Sie eine permanente Stromversorgung für den PC/Laptop sicher. Bitte "
        "deaktivieren Sie unbedingt den Standbybetrieb/Ruhemodus.";
    t[control::kCurrentVersionCaption] = "Bisherige Version:";
    t[control::kUpdateVersionCaption] = "Neue Version:";
    t[control::kPortLabelCaption] = "Port Information:";
    t[control::kProgressCaption] = "Fortschritt:";
    t[control::kStatusLine1] = "Fertig, bitte UPDATE drücken um den Prozess zu starten";
  } else {
    t[control::kStep2] =
        "2. Wait until this tool automatically detects the stick and the \"UPDATE\" button becomes "
        "available.";
    t[control::kWarning2] =
        "The update will fail if your computer goes to sleep, standby or hibernates during the "
        "update. Make sure it is connected to mains power.";
    t[control::kCurrentVersionCaption] = "Current version:";
    t[control::kUpdateVersionCaption] = "Update version:";
    t[control::kPortLabelCaption] = "Port information:";
    t[control::kProgressCaption] = "Progress";
    // Wide and narrow characters are mixed in a long status text, so that a layout that counted
    // bytes or characters would get its width wrong.
    t[control::kStatusLine1] = "线路1任务失败，请手动重启相应手机 and a long status text that goes on";
  }
  for (int id : {control::kCompatibility, control::kStepsHeading, control::kStep1, control::kStep3,
                 control::kWarning1, control::kWarning3, control::kDuration}) {
    t[id] = "Instruction text " + std::to_string(id) + " of a typical length for the form.";
  }
  t[control::kPercentLine1] = "42%";
  return t;
}

struct GridCase {
  const char* name;
  int columns;
  int rows;
  bool german;
};

class CellLayoutTable : public ::testing::TestWithParam<GridCase> {};

// Runs once for each grid of the table below. It paints each placement into a map of cells, then
// checks that what is missing was allowed to be missing and that what is there is complete.
TEST_P(CellLayoutTable, EveryControlFitsAndNothingOverlaps) {
  const GridCase& g = GetParam();
  // The map is not const because the lookup uses operator[], which gives an empty text for an id
  // it does not hold.
  std::map<int, std::string> texts = Texts(g.german);
  const CellLayout layout = LayOutCells(g.columns, g.rows, [&](int id) { return texts[id]; });

  std::set<int> placed;
  // Every cell is claimed by at most one control.
  std::map<std::pair<int, int>, int> owner;
  for (const CellPlacement& p : layout.placements) {
    placed.insert(p.control->id);
    EXPECT_GE(p.column, 0);
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
      const int row = p.row + static_cast<int>(i);
      // Buttons and progress bars fill their whole width whatever their text, so all of it counts
      // as taken. Other controls claim just the cells their text covers, which lets a neighbour
      // use the rest.
      const int width = p.control->kind == ControlKind::Button ? p.width
                        : p.control->kind == ControlKind::ProgressBar ? p.width
                                                                       : DisplayWidth(p.lines[i]);
      EXPECT_LE(p.column + width, g.columns) << p.control->id;
      EXPECT_LE(DisplayWidth(p.lines[i]), p.width) << p.control->id;
      for (int c = p.column; c < p.column + width; ++c) {
        // emplace keeps the first owner when the cell is already taken, so the message can name
        // both controls.
        const auto [it, fresh] = owner.emplace(std::make_pair(row, c), p.control->id);
        EXPECT_TRUE(fresh) << "cell " << row << "," << c << " of " << p.control->id << " taken by "
                           << it->second;
      }
    }
  }
  // Everything but instructions is placed; an instruction is there whole
  // (its lines put together give its text: no word is cut) or not at all.
  for (const FormControl& c : VisibleFormControls()) {
    if (c.kind != ControlKind::Text) {
      EXPECT_EQ(placed.count(c.id), 1u) << c.id;
    }
  }
  for (const CellPlacement& p : layout.placements) {
    if (p.control->kind != ControlKind::Text) continue;
    // Wrapping drops the blank at each break, so joining the lines with one blank must give back
    // the text exactly. A word split over two lines would gain a blank here and fail.
    std::string joined;
    for (const std::string& line : p.lines) joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, texts[p.control->id]) << p.control->id;
  }
  EXPECT_TRUE(layout.fits);
  EXPECT_LE(layout.rowsUsed, g.rows);
}

INSTANTIATE_TEST_SUITE_P(Grids, CellLayoutTable,
                         ::testing::Values(GridCase{"Classic80x24English", 80, 24, false},
                                           GridCase{"Classic80x24German", 80, 24, true},
                                           GridCase{"Wide132x40", 132, 40, false},
                                           GridCase{"Narrow60x24German", 60, 24, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// Returns -1 for a control that was not placed; placed controls have rows from 0 up, so the tests
// use -1 to mean left out.
int RowOf(const CellLayout& layout, int id) {
  for (const CellPlacement& p : layout.placements) {
    if (p.control->id == id) return p.row;
  }
  return -1;
}

TEST(CellLayout, KeepsTheFormsOrderAndPairsLabelsWithValues) {
  std::map<int, std::string> texts = Texts(false);
  const CellLayout layout = LayOutCells(100, 40, [&](int id) { return texts[id]; });
  // Top to bottom as on the form.
  int previous = -1;
  // Each control must stand strictly below the one before it. As the comparison starts at -1, a
  // control that is missing fails too, because RowOf gives -1 for it.
  for (int id : {control::kCompatibility, control::kStep2, control::kWarning1, control::kDuration,
                 control::kCurrentFirmware, control::kCurrentWindows, control::kNewFirmware,
                 control::kPortLine1, control::kStatusLine1, control::kPercentLine1,
                 control::kProgressLine1}) {
    EXPECT_GT(RowOf(layout, id), previous) << id;
    previous = RowOf(layout, id);
  }
  // The controls on the right of these comparisons were found placed by the loop above, so two
  // missing controls cannot pass as being on one row.
  EXPECT_EQ(RowOf(layout, control::kCurrentVersionCaption), RowOf(layout, control::kCurrentFirmware));
  EXPECT_EQ(RowOf(layout, control::kProgressCaption), RowOf(layout, control::kPercentLine1));
  // The button stands beside the versions the update brings.
  EXPECT_EQ(RowOf(layout, control::kUpdateButton), RowOf(layout, control::kNewFirmware));
}

// The same texts are laid out on 60 rows and on 18, so the height alone explains a difference
// between the two.
TEST(CellLayout, AShortScreenLeavesOutWholeInstructionsTheLeastNeededFirst) {
  std::map<int, std::string> texts = Texts(false);
  const CellLayout tall = LayOutCells(80, 60, [&](int id) { return texts[id]; });
  const CellLayout shortGrid = LayOutCells(80, 18, [&](int id) { return texts[id]; });
  EXPECT_TRUE(shortGrid.fits);
  EXPECT_LE(shortGrid.rowsUsed, 18);
  // Shows that the duration is placed when there is room; its absence from the short grid then
  // means it was dropped.
  EXPECT_GE(RowOf(tall, control::kDuration), 0);
  EXPECT_EQ(RowOf(shortGrid, control::kDuration), -1) << "the duration goes first";
  EXPECT_GE(RowOf(shortGrid, control::kWarning3), 0) << "the warnings stay longest";
  EXPECT_GE(RowOf(shortGrid, control::kProgressLine1), 0);
  EXPECT_GE(RowOf(shortGrid, control::kUpdateButton), 0);

  // Not even the panel fits: said, not hidden.
  EXPECT_FALSE(LayOutCells(80, 6, [&](int id) { return texts[id]; }).fits);
  // One column under the minimum must fail even with 60 rows, which separates the limit on width
  // from the one on height.
  EXPECT_FALSE(LayOutCells(kMinFormColumns - 1, 60, [&](int id) { return texts[id]; }).fits);
}

}  // namespace
}  // namespace lx70
