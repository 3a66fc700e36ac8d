// The visible controls of the main form as data: id, kind, order, first text,
// red flag and position in dialog units. Every toolkit draws the form from
// this table (the terminal form now, a Win32 form later), so the form's
// contents are stated once.
//
// Also the toolkit-free part of drawing the form in a grid of character
// cells: display widths of UTF-8 texts (Chinese characters take two cells),
// wrapping and cutting to a width, and the placement of every visible control
// for a given number of columns and rows.
//
// Threads: pure functions and constant data; any thread.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lx70 {

enum class ControlKind {
  Text,         // a line of instructions or a warning (language texts)
  Label,        // a caption in front of values (language texts)
  Value,        // a text that the notifications fill
  Button,       // the UPDATE button
  Percent,      // the percentage beside the progress caption
  ProgressBar,
};

struct FormControl {
  int id;
  ControlKind kind;
  std::string_view firstText;
  bool red;
  // Position and size in dialog units of the form (461 x 269).
  int x, y, width, height;
};

inline constexpr int kFormWidthUnits = 461;
inline constexpr int kFormHeightUnits = 269;

// The visible controls in their order on the form (top to bottom).
std::span<const FormControl> VisibleFormControls();
// The entry of a visible control, or null.
const FormControl* FindFormControl(int id);

// Cells a UTF-8 text takes on a terminal: two for wide (East Asian)
// characters, none for combining marks and control characters, one otherwise.
// Malformed bytes count one cell each.
int DisplayWidth(std::string_view text);
// The longest leading part of text that fits width cells, never splitting a
// character.
std::string CutToWidth(std::string_view text, int width);
// Breaks text into lines of at most width cells, at blanks where possible;
// words longer than a line are split. Line feeds start new lines. At least
// one line (possibly empty).
std::vector<std::string> WrapToWidth(std::string_view text, int width);

// One control placed in the cell grid; lines are already cut to width.
struct CellPlacement {
  const FormControl* control;
  int row;
  int column;
  int width;
  std::vector<std::string> lines;
};

struct CellLayout {
  std::vector<CellPlacement> placements;
  int rowsUsed = 0;  // rows from 0 that the placements cover
  // Every control that must be seen (all but the instruction texts) fits.
  bool fits = true;
};

// Places every visible control for a grid of columns x rows, first row 0.
// Texts wrap to the grid's width at blanks; when that does not fit the rows,
// the gaps between the groups go, then the status line keeps two lines, then
// whole instruction texts are left out, the least needed first (a text is
// never cut). When even the panel without any instruction does not fit,
// fits is false and the layout is the panel's, taller than rows.
// Controls on the same form row share a grid row (a label, then its value at
// the value column); the button takes a boxed area at the right, beside the
// rows it spans on the form. textOf gives a control's current text.
CellLayout LayOutCells(int columns, int rows, const std::function<std::string(int id)>& textOf);

// The smallest grid in which LayOutCells fits the panel without instructions.
inline constexpr int kMinFormColumns = 50;

}  // namespace lx70
