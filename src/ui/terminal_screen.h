// The whole screen of the terminal's form, without a toolkit: the title and
// key bar, the form's controls (LayOutCells), the job's stage with its time
// left, and the history pane with the last status lines of a failed or
// stopped job; or, on a terminal too small for the panel, one line saying
// how big it must be. The terminal form draws what this decides.
//
// Threads: pure; any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/form_layout.h"

namespace lx70 {

// One line of the table of lines (several sticks at once).
struct TerminalLineRow {
  int line = 0;  // index 0 to 7
  std::string port;      // "COM7"; empty: none
  std::string esn;       // empty: not known
  std::string stage;     // the job's stage, else the line's status
  std::string progress;  // "45%"; empty: none
  std::string result;    // "passed", "failed", "running", "ready", ""
};

struct TerminalScreenInput {
  int columns = 80;
  int rows = 24;
  // The texts as the terminal shows them, by control id.
  std::function<std::string(int id)> textOf;
  bool german = false;
  bool updateEnabled = false;
  std::string stage;     // the job's stage; empty: none
  std::string timeLeft;  // its time left; empty: none
  std::string pane;      // the history pane's lines, separated by line feeds
  // With several lines in use: one row each, below the form; the focused
  // one is marked, and U and A are offered.
  std::vector<TerminalLineRow> lines;
  int focused = 0;  // index into lines
  std::string waiting;  // sticks waiting for a free line; empty: none
};

struct TerminalScreen {
  // Too small for the panel: only message is shown.
  bool tooSmall = false;
  std::string message;

  std::string title;
  std::string keys;  // the key bar, right of the title; empty when it does not fit
  CellLayout form;
  int formTop = 1;
  int stageRow = -1;  // -1: nothing to show
  std::string stageLine;
  int paneTop = -1;   // the pane's heading row; -1: no pane
  std::vector<std::string> paneLines;  // heading first, each cut to the width
  int tableTop = -1;  // the table's heading row; -1: no table
  std::vector<std::string> tableLines;  // heading first, then one per line
  int focusedTableLine = -1;            // index into tableLines
};

TerminalScreen LayOutTerminal(const TerminalScreenInput& in);

// The key bar in the language; UPDATE's key only while it is enabled, and
// with several lines the keys that choose a line and update all.
std::string KeyBarText(bool german, bool updateEnabled, bool severalLines = false);

}  // namespace lx70
