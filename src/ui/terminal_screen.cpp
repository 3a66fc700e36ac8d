#include "ui/terminal_screen.h"

#include <algorithm>

#include "base/dialogs.h"
#include "base/text.h"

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
  out.push_back(CutToWidth(german ? " Letzte Statusmeldungen:" : " Last status lines:", columns));
  for (std::string& line : wrapped) out.push_back(CutToWidth(line, columns));
  return out;
}

}  // namespace

std::string KeyBarText(bool german, bool updateEnabled) {
  std::string keys;
  if (updateEnabled) keys = german ? "U Update  " : "U update  ";
  keys += german ? "Strg+S speichern  q beenden" : "Ctrl+S save  q quit";
  return keys;
}

TerminalScreen LayOutTerminal(const TerminalScreenInput& in) {
  TerminalScreen screen;
  screen.title = CutToWidth(kUpdaterTitle, std::max(0, in.columns - 2));
  const std::string keys = KeyBarText(in.german, in.updateEnabled);
  if (in.columns > DisplayWidth(keys) + DisplayWidth(kUpdaterTitle) + 4) screen.keys = keys;

  // The title row and the stage row are always there, so nothing moves
  // when a job starts.
  const int fixedRows = 2;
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
    screen.message = Format(in.german ? "Terminal zu klein (nötig %d x %d)" : "terminal too small (need %d x %d)",
                            needColumns, needRows);
    return screen;
  }
  const int formRows = screen.form.rowsUsed;
  screen.formTop = 1;
  if (!in.stage.empty()) {
    screen.stageRow = screen.formTop + formRows;
    std::string line = " " + in.stage;
    if (!in.timeLeft.empty()) line += ", " + in.timeLeft;
    screen.stageLine = CutToWidth(line, in.columns);
  }
  if (hasPane) {
    screen.paneTop = screen.formTop + formRows + 1;
    screen.paneLines = PaneRows(in.pane, in.columns, paneRows, in.german);
  }
  return screen;
}

}  // namespace lx70
