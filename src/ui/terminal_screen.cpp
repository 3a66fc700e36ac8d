#include "ui/terminal_screen.h"

#include <algorithm>

#include "base/dialogs.h"
#include "base/text.h"
#include "ui/ui_texts.h"

namespace lx70 {
namespace {

// Rows the history pane may take, its heading included.
constexpr int kPaneRows = 7;
// A pane squeezed by a short screen keeps its heading and the last line,
// which holds the reason.
constexpr int kSmallestPaneRows = 2;

std::vector<std::string> PaneRows(const std::string& pane, int columns, int rows, bool german) {
  std::vector<std::string> wrapped;
  for (const std::string& line : WrapToWidth(pane, std::max(1, columns - 4))) wrapped.push_back("  " + line);
  const std::size_t keep = static_cast<std::size_t>(std::max(0, rows - 1));
  if (wrapped.size() > keep) wrapped.erase(wrapped.begin(), wrapped.end() - static_cast<std::ptrdiff_t>(keep));
  std::vector<std::string> out;
  out.push_back(CutToWidth(InLanguage(UiText::LastStatusLines, german), columns));
  for (std::string& line : wrapped) out.push_back(CutToWidth(line, columns));
  return out;
}

// A cell of the table: text cut or padded to width, one blank after it.
std::string Cell(const std::string& text, int width) {
  std::string cell = CutToWidth(text, width);
  cell.append(static_cast<std::size_t>(std::max(0, width - DisplayWidth(cell)) + 1), ' ');
  return cell;
}

std::vector<std::string> TableRows(const TerminalScreenInput& in) {
  constexpr int kPort = 6, kEsn = 8, kProgress = 4, kResult = 14;
  const int stageWidth = std::max(8, in.columns - (4 + kPort + kEsn + kProgress + kResult + 5));
  std::vector<std::string> rows;
  std::string heading = "    Port   ESN      ";
  heading += Cell(TextIn(UiText::StageHeading, in.german), stageWidth) + Cell("", kProgress) +
             TextIn(UiText::ResultHeading, in.german);
  rows.push_back(CutToWidth(heading, in.columns));
  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    const TerminalLineRow& row = in.lines[i];
    std::string text = static_cast<int>(i) == in.focused ? ">" : " ";
    text += Format("%d  ", row.line + 1);
    text += Cell(row.port.empty() ? "-" : row.port, kPort);
    text += Cell(row.esn.empty() ? "-" : row.esn, kEsn);
    text += Cell(row.stage, stageWidth);
    text += Cell(row.progress, kProgress);
    text += CutToWidth(row.result, kResult);
    rows.push_back(CutToWidth(text, in.columns));
  }
  if (!in.waiting.empty()) rows.push_back(CutToWidth("    " + in.waiting, in.columns));
  return rows;
}

}  // namespace

std::string KeyBarText(bool german, bool updateEnabled, bool severalLines) {
  std::string keys;
  if (severalLines) keys = InLanguage(UiText::KeyLine, german);
  if (updateEnabled) keys += InLanguage(UiText::KeyUpdate, german);
  if (severalLines) keys += InLanguage(UiText::KeyAll, german);
  keys += InLanguage(UiText::KeySaveQuit, german);
  return keys;
}

TerminalScreen LayOutTerminal(const TerminalScreenInput& in) {
  TerminalScreen screen;
  screen.title = CutToWidth(kUpdaterTitle, std::max(0, in.columns - 2));
  const bool several = in.lines.size() > 1;
  const std::string keys = KeyBarText(in.german, in.updateEnabled, several);
  if (in.columns > DisplayWidth(keys) + DisplayWidth(kUpdaterTitle) + 4) screen.keys = keys;

  // The title row and the stage row are always there, so nothing moves
  // when a job starts.
  const int fixedRows =
      2 + (several ? 1 + static_cast<int>(in.lines.size()) + (in.waiting.empty() ? 0 : 1) : 0);
  const bool hasPane = !in.pane.empty();
  int paneRows = 0;
  if (hasPane) {
    paneRows = std::min(kPaneRows, 1 + static_cast<int>(WrapToWidth(in.pane, std::max(1, in.columns - 4)).size()));
  }
  screen.form = LayOutCells(in.columns, in.rows - fixedRows - paneRows, in.textOf);
  if (!screen.form.fits && hasPane && paneRows > kSmallestPaneRows) {
    paneRows = kSmallestPaneRows;
    screen.form = LayOutCells(in.columns, in.rows - fixedRows - paneRows, in.textOf);
  }
  if (!screen.form.fits) {
    // What the panel needs without any instruction, at a width it can use.
    screen.tooSmall = true;
    const int needColumns = std::max(kMinFormColumns, in.columns);
    const int needRows =
        LayOutCells(needColumns, 0, in.textOf).rowsUsed + fixedRows + (hasPane ? kSmallestPaneRows : 0);
    screen.message = FormatIn(UiText::TerminalTooSmall, in.german, needColumns, needRows);
    return screen;
  }
  const int formRows = screen.form.rowsUsed;
  screen.formTop = 1;
  int below = screen.formTop + formRows;
  if (several) {
    screen.tableTop = below;
    screen.tableLines = TableRows(in);
    screen.focusedTableLine = 1 + std::clamp(in.focused, 0, static_cast<int>(in.lines.size()) - 1);
    below += static_cast<int>(screen.tableLines.size());
  }
  if (!in.stage.empty()) {
    screen.stageRow = below;
    std::string line = " " + in.stage;
    if (!in.timeLeft.empty()) line += ", " + in.timeLeft;
    screen.stageLine = CutToWidth(line, in.columns);
  }
  if (hasPane) {
    screen.paneTop = below + 1;
    screen.paneLines = PaneRows(in.pane, in.columns, paneRows, in.german);
  }
  return screen;
}

}  // namespace lx70
