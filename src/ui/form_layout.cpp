/*
 * Turns a fixed table of form controls and their current texts into rows and columns of character
 * cells. Table entries with the same y form a group, LayOut walks the groups from top to bottom
 * under one Mode, and LayOutCells tries tighter modes until the result is no taller than the grid.
 * The text helpers count in cells but advance in bytes, all through DecodeOne, so they agree on
 * where a character ends. No state is kept between calls; the placements point into the static
 * table.
 */
#include "ui/form_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "ui/control_ids.h"

namespace lx70 {
namespace {

using K = ControlKind;

// Groups() compares an entry only with the last group, so controls of one form row must stand next
// to each other (the button between them aside) and rows must come in rising y. LayOut
// dereferences the kUpdateButton entry it looks up here, so that entry has to stay.
constexpr std::array<FormControl, 24> kVisible = {{
    {control::kCompatibility, K::Text, "", false, 6, 10, 417, 12},
    {control::kStepsHeading, K::Text, "", false, 6, 24, 438, 12},
    {control::kStep1, K::Text, "", false, 6, 38, 431, 12},
    {control::kStep2, K::Text, "", false, 6, 52, 454, 12},
    {control::kStep3, K::Text, "", false, 6, 66, 438, 12},
    {control::kWarning1, K::Text, "", true, 6, 80, 429, 12},
    {control::kWarning2, K::Text, "", true, 6, 94, 454, 12},
    {control::kWarning3, K::Text, "", true, 6, 108, 433, 12},
    {control::kDuration, K::Text, "", false, 6, 122, 404, 12},
    {control::kCurrentVersionCaption, K::Label, "", false, 6, 141, 80, 8},
    {control::kCurrentFirmware, K::Value, "Searching...", false, 94, 141, 133, 8},
    {control::kCurrentWindows, K::Value, "NULL", false, 94, 151, 138, 8},
    {control::kCurrentMac, K::Value, "NULL", false, 94, 161, 114, 8},
    {control::kUpdateVersionCaption, K::Label, "", false, 6, 174, 62, 10},
    {control::kNewFirmware, K::Value, "BD_VLMK481A3V1.0.0B04 (Firmware)", false, 94, 174, 121, 8},
    {control::kNewWindows, K::Value, "2010-06-03 (Windows)", false, 94, 185, 111, 8},
    {control::kNewMac, K::Value, "2.2.1(2.2.1) (Mac)", false, 94, 196, 114, 8},
    {control::kUpdateButton, K::Button, "UPDATE", false, 379, 178, 67, 44},
    {control::kPortLabelCaption, K::Label, "", false, 6, 210, 78, 8},
    {control::kPortLine1, K::Value, "Searching...", false, 94, 210, 258, 10},
    {control::kStatusLine1, K::Value, "Waiting...", false, 6, 222, 364, 11},
    {control::kProgressCaption, K::Label, "", false, 6, 235, 33, 8},
    {control::kPercentLine1, K::Percent, "", false, 74, 235, 57, 12},
    {control::kProgressLine1, K::ProgressBar, "", false, 5, 251, 449, 14},
}};

// Decodes one UTF-8 character at text[i]; returns its length in bytes and
// stores the code point (or -1 for a malformed byte).
std::size_t DecodeOne(std::string_view text, std::size_t i, std::int32_t* codePoint) {
  // Needs i < text.size(). The returned length is at least 1 whatever the bytes are, which lets
  // the callers' loops end.
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  std::int32_t value = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    *codePoint = -1;
    return 1;
  }
  // A sequence cut off by the end of the text gives up only its lead byte; the rest is decoded on
  // its own. E4 B8 at the end thus counts as two malformed bytes, two cells.
  if (i + length > text.size()) {
    *codePoint = -1;
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      *codePoint = -1;
      return 1;
    }
    // Each continuation byte adds six bits: E4 B8 AD starts with 4, becomes 0x138 and then 0x4E2D,
    // a wide character.
    value = (value << 6) | (next & 0x3F);
  }
  *codePoint = value;
  return length;
}

int CellsOf(std::int32_t c) {
  if (c < 0) return 1;
  if (c < 0x20 || c == 0x7F) return 0;
  // Counting no cells here lets CutToWidth keep a combining mark with its letter even when that
  // letter filled the line.
  if ((c >= 0x0300 && c <= 0x036F) || c == 0x200B) return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

struct Group {
  std::vector<const FormControl*> members;
  int top = 0;
  int bottom = 0;  // form units, exclusive
};

// The button is skipped because it spans several form rows; LayOut places it after the groups. The
// caption at y 174 (height 10) and its value (height 8) make one group with bottom 184.
std::vector<Group> Groups() {
  std::vector<Group> groups;
  for (const FormControl& c : kVisible) {
    if (c.kind == K::Button) continue;
    if (groups.empty() || groups.back().top != c.y) {
      groups.push_back(Group{{}, c.y, c.y + c.height});
    }
    groups.back().members.push_back(&c);
    groups.back().bottom = std::max(groups.back().bottom, c.y + c.height);
  }
  return groups;
}

// One degree of tightness for LayOut. statusLines caps the wrapped status line; omitted is
// consulted only for controls of kind Text.
struct Mode {
  bool gaps;
  int statusLines;
  // Instruction texts left out.
  std::vector<int> omitted;
};

// The instruction texts in the order they are left out on a short screen:
// what the user needs least while an update runs goes first; the warnings
// go last.
constexpr int kOmitOrder[] = {
    control::kDuration, control::kCompatibility, control::kStepsHeading, control::kStep1, control::kStep2,
    control::kStep3,    control::kWarning2,      control::kWarning1,     control::kWarning3,
};

CellLayout LayOut(int columns, const std::function<std::string(int)>& textOf, const Mode& mode) {
  constexpr int kLeft = 1;
  constexpr int kButtonWidth = 12;
  const int usable = std::max(1, columns - 2 * kLeft);

  int labelWidth = 0;
  for (const FormControl& c : kVisible) {
    if (c.kind == K::Label) labelWidth = std::max(labelWidth, DisplayWidth(textOf(c.id)));
  }
  // Long captions may take at most a third of the width, so values keep room: at 80 columns usable
  // is 78 and the cap is 26.
  labelWidth = std::min(labelWidth, usable / 3);
  const int valueColumn = kLeft + labelWidth + 2;

  const FormControl* button = FindFormControl(control::kUpdateButton);
  // Right-aligned, at 80 columns in column 67. On a very narrow grid the button stays right of the
  // value column instead, even if it then passes the edge.
  const int buttonColumn = std::max(valueColumn + 1, kLeft + usable - kButtonWidth);

  CellLayout layout;
  int row = 0;
  int previousBottom = -1;
  int buttonRow = -1;
  int buttonRows = 0;
  for (const Group& group : Groups()) {
    // Form units decide where a blank row goes: 134 to 141 is 7 units and gets one, 220 to 222 is
    // 2 and gets none.
    if (mode.gaps && previousBottom >= 0 && group.top - previousBottom >= 5) ++row;
    previousBottom = group.bottom;
    // The button covers y 178 up to 222, exclusive. The group at 174 ends at 184 and is beside it;
    // the status line starts at 222 and keeps the full width.
    const bool besideButton =
        group.top < button->y + button->height && group.bottom > button->y;
    if (besideButton) {
      if (buttonRow < 0) buttonRow = row;
      ++buttonRows;
    }
    // Exclusive edge, which leaves one blank cell between a value and the button.
    const int rightEdge = besideButton ? buttonColumn - 1 : kLeft + usable;
    int groupHeight = 1;
    bool omittedGroup = false;
    for (const FormControl* c : group.members) {
      const std::string text = textOf(c->id);
      CellPlacement placement{c, row, kLeft, usable, {}};
      if (c->kind == K::Text) {
        if (std::find(mode.omitted.begin(), mode.omitted.end(), c->id) != mode.omitted.end()) {
          omittedGroup = true;
          continue;
        }
        placement.lines = WrapToWidth(text, usable);
      } else if (c->kind == K::Label) {
        placement.width = labelWidth;
        placement.lines = {CutToWidth(text, labelWidth)};
      } else if (c->kind == K::ProgressBar) {
        placement.lines = {std::string()};
      } else {
        // Values: beside a label at the value column, alone at the left.
        placement.column = c->x > 20 ? valueColumn : kLeft;
        placement.width = std::max(1, rightEdge - placement.column);
        if (c->id == control::kStatusLine1) {
          placement.lines = WrapToWidth(text, placement.width);
          if (static_cast<int>(placement.lines.size()) > mode.statusLines) {
            placement.lines.resize(static_cast<std::size_t>(mode.statusLines));
          }
        } else {
          placement.lines = {CutToWidth(text, placement.width)};
        }
      }
      groupHeight = std::max(groupHeight, static_cast<int>(placement.lines.size()));
      layout.placements.push_back(std::move(placement));
    }
    // A left-out text takes no row at all. An empty text that is not left out still takes one,
    // since WrapToWidth returns at least one line.
    if (omittedGroup && group.members.size() == 1) continue;
    row += groupHeight;
    if (besideButton && groupHeight > 1) buttonRows += groupHeight - 1;
  }
  if (buttonRow >= 0) {
    CellPlacement placement{button, buttonRow, buttonColumn, kButtonWidth,
                            std::vector<std::string>(static_cast<std::size_t>(std::max(3, buttonRows)))};
    // The caption goes on the middle line: index 2 of the four rows beside the button, index 1 of
    // the minimum of three.
    placement.lines[placement.lines.size() / 2] = CutToWidth(textOf(button->id), kButtonWidth - 2);
    row = std::max(row, buttonRow + static_cast<int>(placement.lines.size()));
    layout.placements.push_back(std::move(placement));
  }
  layout.rowsUsed = row;
  return layout;
}

}  // namespace

std::span<const FormControl> VisibleFormControls() { return kVisible; }

const FormControl* FindFormControl(int id) {
  for (const FormControl& c : kVisible) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

int DisplayWidth(std::string_view text) {
  int cells = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::int32_t c = 0;
    i += DecodeOne(text, i, &c);
    cells += CellsOf(c);
  }
  return cells;
}

std::string CutToWidth(std::string_view text, int width) {
  int cells = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::int32_t c = 0;
    const std::size_t length = DecodeOne(text, i, &c);
    // Tests before adding, so a wide character with one cell left stays out whole and the result
    // may be a cell short of width.
    if (cells + CellsOf(c) > width) break;
    cells += CellsOf(c);
    i += length;
  }
  return std::string(text.substr(0, i));
}

std::vector<std::string> WrapToWidth(std::string_view text, int width) {
  std::vector<std::string> lines;
  width = std::max(width, 1);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view paragraph = text.substr(start, end - start);
    if (paragraph.empty()) lines.emplace_back();
    while (!paragraph.empty()) {
      std::string head = CutToWidth(paragraph, width);
      // A blank right after the head means the cut already falls between words. Otherwise "abc
      // def" at width 5 gives "abc d", goes back to the blank and yields "abc" and "def".
      if (head.size() < paragraph.size() && paragraph[head.size()] != ' ') {
        // Break at the last blank of the part that fits, when there is one.
        const std::size_t blank = head.rfind(' ');
        if (blank != std::string::npos && blank > 0) head.resize(blank);
      }
      // Happens with a wide character at width 1. Without taking it anyway, the paragraph would
      // never shrink and the loop would not end.
      if (head.empty()) {
        // Not even one character fits: it takes the line by itself.
        std::int32_t c = 0;
        head = std::string(paragraph.substr(0, DecodeOne(paragraph, 0, &c)));
      }
      paragraph.remove_prefix(head.size());
      while (!paragraph.empty() && paragraph.front() == ' ') paragraph.remove_prefix(1);
      while (!head.empty() && head.back() == ' ') head.pop_back();
      lines.push_back(std::move(head));
    }
    // Tested after the paragraph is handled, so empty text gives one empty line and a final line
    // feed adds one.
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

CellLayout LayOutCells(int columns, int rows, const std::function<std::string(int id)>& textOf) {
  const auto done = [&](CellLayout layout) {
    // Too few columns clear fits even when the rows suffice; the layout is returned either way.
    layout.fits = layout.rowsUsed <= rows && columns >= kMinFormColumns;
    return layout;
  };
  CellLayout full = LayOut(columns, textOf, Mode{true, 3, {}});
  if (full.rowsUsed <= rows) return done(std::move(full));
  // Dropping the gaps and going from three status lines to two happen in one step. With one row
  // per text, 22 rows become 19.
  Mode mode{false, 2, {}};
  CellLayout layout = LayOut(columns, textOf, mode);
  // The layout is redone after each omission because a text frees as many rows as it had wrapped
  // to. The loop stops at the first layout that fits, so no more texts go than needed.
  for (int id : kOmitOrder) {
    if (layout.rowsUsed <= rows) break;
    mode.omitted.push_back(id);
    layout = LayOut(columns, textOf, mode);
  }
  return done(std::move(layout));
}

}  // namespace lx70
