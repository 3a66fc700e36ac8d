#include "ui/tui/tui_form.h"

#define NCURSES_NOMACROS 1
#include <curses.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <langinfo.h>

#include <cstring>

#include "ui/control_ids.h"
#include "ui/form_layout.h"
#include "ui/lumard_view.h"
#include "ui/main_frame.h"
#include "ui/terminal_screen.h"
#include "ui/ui_texts.h"
#include "ui/user_texts.h"

namespace lx70 {
namespace {

// Set by the signal handlers, read by the user-interface thread.
std::atomic<bool> gInterrupted{false};
std::atomic<bool> gHungUp{false};

// A signal handler may do very little, so it only sets a flag; CheckSignals acts on it later in
// the loops.
extern "C" void OnTerminalSignal(int signalNumber) {
  if (signalNumber == SIGHUP) {
    gHungUp.store(true);
  } else {
    gInterrupted.store(true);
  }
}

// Ctrl plus a letter gives the letter's place in the alphabet: C is 3, S is 19. They arrive as
// ordinary keys because Start selects raw mode.
constexpr int kKeyCtrlC = 3;
constexpr int kKeyCtrlS = 19;
constexpr int kKeyEscape = 27;
constexpr short kRedPair = 1;
constexpr std::chrono::milliseconds kKeyPoll{20};

std::string_view IconMark(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Exclamation:
      return "(!) ";
    case BoxIcon::Error:
    case BoxIcon::Stop:
      return "(X) ";
    case BoxIcon::Information:
      return "(i) ";
    case BoxIcon::None:
      break;
  }
  return "";
}

bool IsEnter(int key) { return key == '\n' || key == '\r' || key == KEY_ENTER; }

void PutText(int row, int column, std::string_view text) {
  const std::string copy(text);
  mvaddstr(row, column, copy.c_str());
}

// The program's texts are UTF-8 whatever the user's locale: a locale that is
// not installed, or one of another character set, gives way to C.UTF-8 for
// the characters (the language of the texts is the updater's own choice).
void UseUtf8Characters() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  const char* codeset = chosen != nullptr ? nl_langinfo(CODESET) : nullptr;
  if (codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
}

// A box of height x width cells drawn with the Unicode box characters: the
// locale is UTF-8 (UseUtf8Characters), so they do not depend on the
// terminal's alternate character set.
void DrawFrame(int top, int left, int height, int width) {
  std::string across;
  for (int i = 0; i < width - 2; ++i) across += "\u2500";
  PutText(top, left, "\u250C" + across + "\u2510");
  for (int r = 1; r < height - 1; ++r) {
    PutText(top + r, left, "\u2502");
    PutText(top + r, left + width - 1, "\u2502");
  }
  PutText(top + height - 1, left, "\u2514" + across + "\u2518");
}

bool NoColorWanted() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

}  // namespace

// Seeds the texts, so that GetText and the layout have the form's first texts before any SetText
// call.
TuiForm::TuiForm(UiLoop& loop) : loop_(loop) {
  for (const FormControl& c : VisibleFormControls()) controls_[c.id].text = std::string(c.firstText);
}

TuiForm::~TuiForm() { Stop(); }

bool TerminalTypeCanDrawForm(const char* term) {
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

bool TuiForm::Start(std::string* error) {
  UseUtf8Characters();
  std::signal(SIGINT, OnTerminalSignal);
  std::signal(SIGHUP, OnTerminalSignal);
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    *error = "cannot use this terminal (TERM is not set or not known)";
    return false;
  }
  started_ = true;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  if (has_colors() && !NoColorWanted()) {
    start_color();
    use_default_colors();
    colors_ = init_pair(kRedPair, COLOR_RED, -1) == OK;
  }
  loop_.SetExitHandler([this](int exitCode) {
    Stop();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
  });
  loop_.SetIdleHook([this] {
    if (dirty_) Draw();
  });
  dirty_ = true;
  return true;
}

void TuiForm::Stop() {
  if (!started_) return;
  // Cleared first, so a second call, such as the destructor's after an explicit Stop, returns at
  // once and Draw does nothing from here on.
  started_ = false;
  if (!hungUp_) {
    erase();
    refresh();
  }
  endwin();
}

void TuiForm::ShowFrame() {
  frameShown_ = true;
  dirty_ = true;
  if (started_) Draw();
}

// ---- FormControls ---------------------------------------------------------

void TuiForm::SetText(int control, std::string_view text) {
  // The language texts tell the form its language.
  if (!text.empty() && text == FormLanguageText(control, true)) german_ = true;
  if (!text.empty() && text == FormLanguageText(control, false)) german_ = false;
  controls_[control].text = std::string(text);
  dirty_ = true;
}

std::string TuiForm::Shown(int control) const {
  const auto it = controls_.find(control);
  const std::string text = it == controls_.end() ? std::string() : it->second.text;
  if (!text.empty() && (text == FormLanguageText(control, false) || text == FormLanguageText(control, true))) {
    if (const auto wording = TerminalInstruction(control, german_)) return std::string(*wording);
  }
  return UserMeaning(text, german_);
}

std::string TuiForm::GetText(int control) {
  const auto it = controls_.find(control);
  return it == controls_.end() ? std::string() : it->second.text;
}

void TuiForm::SetEnabled(int control, bool enabled) {
  controls_[control].enabled = enabled;
  dirty_ = true;
}

bool TuiForm::Enabled(int control) const {
  const auto it = controls_.find(control);
  // A control with no stored state counts as enabled, the same as the default in ControlState.
  return it == controls_.end() || it->second.enabled;
}

void TuiForm::SetProgressRange(int control, int low, int high) {
  ControlState& state = controls_[control];
  state.low = low;
  state.high = high;
  dirty_ = true;
}

void TuiForm::SetProgressPosition(int control, int position) {
  controls_[control].position = position;
  dirty_ = true;
}

void TuiForm::SetPicture(int control, int bitmapId) {
  // The status pictures are hidden controls of the form; the table of lines
  // says what they show.
  pictures_[control] = bitmapId;
  dirty_ = true;
}

void TuiForm::Redraw() {
  dirty_ = true;
  // Makes the next refresh repaint every cell, not just those curses believes have changed.
  if (started_) clearok(stdscr, TRUE);
}

// ---- Drawing --------------------------------------------------------------

void TuiForm::Draw() {
  // Cleared even when nothing can be drawn, so the loops do not come back for the same change.
  dirty_ = false;
  if (!started_ || hungUp_) return;
  erase();
  if (frameShown_) DrawForm();
  // Drawn in the order they were opened, so the newest box lies on top.
  for (const OpenBox* box : boxes_) DrawBox(*box);
  refresh();
}

void TuiForm::DrawForm() {
  const int rows = LINES;
  const int columns = COLS;

  TerminalScreenInput input;
  input.columns = columns;
  input.rows = rows;
  input.textOf = [this](int id) { return Shown(id); };
  input.german = german_;
  input.updateEnabled = Enabled(control::kUpdateButton);
  input.stage = Shown(control::StageText(0));
  input.timeLeft = Shown(control::TimeLeftText(0));
  input.pane = Shown(control::HistoryPane(0));
  if (lines_ > 1) {
    input.updateEnabled = Enabled(control::StartButton(focused_));
    for (int line = 0; line < lines_; ++line) {
      TerminalLineRow row;
      row.line = line;
      const std::string port = Shown(line == 0 ? control::kPortLine1 : control::PortLabelEdit(line));
      row.port = port == "NULL" ? std::string() : port;
      row.esn = Shown(control::EsnText(line));
      const std::string stage = Shown(control::StageText(line));
      row.stage = stage.empty() ? Shown(control::StatusText(line)) : stage;
      const int picture = pictures_.count(control::StatusPicture(line)) ? pictures_[control::StatusPicture(line)] : 0;
      if (picture == control::kBitmapRunning) row.progress = Shown(control::PercentText(line));
      row.result = picture == control::kBitmapPass      ? TextIn(UiText::ResultPassed, german_)
                   : picture == control::kBitmapFail    ? TextIn(UiText::ResultFailed, german_)
                   : picture == control::kBitmapRunning ? TextIn(UiText::ResultRunning, german_)
                   : Enabled(control::StartButton(line)) && !row.port.empty() ? TextIn(UiText::ResultReady, german_)
                                                                               : std::string();
      input.lines.push_back(std::move(row));
    }
    input.focused = focused_;
    input.waiting = Shown(control::kWaitingSticks);
    // The stage row and the pane follow the chosen line.
    input.stage = Shown(control::StageText(focused_));
    input.timeLeft = Shown(control::TimeLeftText(focused_));
    input.pane = Shown(control::HistoryPane(focused_));
  }
  // An open box takes every key: U is not offered while one is, so no one
  // presses it in vain (the status line may say ready beside the box).
  if (!boxes_.empty()) input.updateEnabled = false;
  const TerminalScreen screen = LayOutTerminal(input);
  if (screen.tooSmall) {
    const std::string message = CutToWidth(screen.message, columns);
    attron(A_BOLD);
    PutText(rows / 2, std::max(0, (columns - DisplayWidth(message)) / 2), message);
    attroff(A_BOLD);
    return;
  }

  attron(A_REVERSE);
  mvhline(0, 0, ' ', columns);
  PutText(0, 1, screen.title);
  if (!screen.keys.empty()) PutText(0, columns - DisplayWidth(screen.keys) - 1, screen.keys);
  attroff(A_REVERSE);

  if (screen.stageRow >= 0) {
    attron(A_BOLD);
    PutText(screen.stageRow, 0, screen.stageLine);
    attroff(A_BOLD);
  }
  for (std::size_t i = 0; i < screen.tableLines.size(); ++i) {
    const attr_t look = i == 0 ? A_UNDERLINE : static_cast<int>(i) == screen.focusedTableLine ? A_REVERSE : A_NORMAL;
    attron(look);
    PutText(screen.tableTop + static_cast<int>(i), 0, screen.tableLines[i]);
    attroff(look);
  }
  for (std::size_t i = 0; i < screen.paneLines.size(); ++i) {
    if (i == 0) attron(A_UNDERLINE);
    PutText(screen.paneTop + static_cast<int>(i), 0, screen.paneLines[i]);
    if (i == 0) attroff(A_UNDERLINE);
  }

  for (const CellPlacement& p : screen.form.placements) {
    const int row = p.row + screen.formTop;
    const FormControl& c = *p.control;
    if (c.kind == ControlKind::ProgressBar) {
      const ControlState& state = controls_[c.id];
      const int inner = std::max(0, p.width - 2);
      const int span = std::max(1, state.high - state.low);
      const int filled = std::clamp((state.position - state.low) * inner / span, 0, inner);
      std::string bar = "[";
      bar.append(static_cast<std::size_t>(filled), '#');
      bar.append(static_cast<std::size_t>(inner - filled), '.');
      bar += "]";
      PutText(row, p.column, bar);
      continue;
    }
    if (c.kind == ControlKind::Button) {
      const int height = static_cast<int>(p.lines.size());
      DrawFrame(row, p.column, height, p.width);
      const std::string& label = p.lines[p.lines.size() / 2];
      const int pad = std::max(0, (p.width - 2 - DisplayWidth(label)) / 2);
      const attr_t look = Enabled(c.id) ? (A_REVERSE | A_BOLD) : A_DIM;
      attron(look);
      PutText(row + height / 2, p.column + 1 + pad, label);
      attroff(look);
      continue;
    }
    attr_t look = A_NORMAL;
    if (c.red) look = colors_ ? COLOR_PAIR(kRedPair) : A_BOLD;
    if (c.kind == ControlKind::Label) look |= A_BOLD;
    attron(look);
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
      PutText(row + static_cast<int>(i), p.column, p.lines[i]);
    }
    attroff(look);
  }
}

void TuiForm::DrawBox(const OpenBox& box) {
  const int columns = COLS;
  const int rows = LINES;
  int buttonsWidth = 0;
  for (const std::string& b : box.buttons) buttonsWidth += DisplayWidth(b) + 6;
  const int maxWidth = std::max(10, columns - 2);
  int width = std::max({30, DisplayWidth(box.caption) + 6, buttonsWidth + 4});
  width = std::min(maxWidth, std::max(width, std::min(DisplayWidth(box.text) + 4, maxWidth)));
  const std::vector<std::string> lines = WrapToWidth(box.text, width - 4);
  const int height = static_cast<int>(lines.size()) + (box.input ? 6 : 4);
  const int top = std::max(0, (rows - height) / 2);
  const int left = std::max(0, (columns - width) / 2);

  for (int r = 0; r < height; ++r) mvhline(top + r, left, ' ', width);
  DrawFrame(top, left, height, width);
  attron(A_BOLD);
  PutText(top, left + 2, CutToWidth(" " + box.caption + " ", width - 4));
  attroff(A_BOLD);

  int row = top + 1;
  for (const std::string& line : lines) PutText(row++, left + 2, line);
  if (box.input) {
    ++row;
    const int fieldWidth = width - 4;
    std::string shown = box.field;
    // Show the end of a long name, where the typing happens.
    while (DisplayWidth(shown) > fieldWidth - 1 && !shown.empty()) {
      std::size_t cut = 1;
      while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
      shown.erase(0, cut);
    }
    attron(A_UNDERLINE);
    mvhline(row, left + 2, ' ', fieldWidth);
    PutText(row, left + 2, shown + "_");
    attroff(A_UNDERLINE);
    ++row;
  }
  ++row;
  int column = left + std::max(1, (width - buttonsWidth) / 2);
  for (std::size_t i = 0; i < box.buttons.size(); ++i) {
    const std::string label = "[ " + box.buttons[i] + " ]";
    const bool focused = static_cast<int>(i) == box.focus;
    if (focused) attron(A_REVERSE);
    PutText(row, column, label);
    if (focused) attroff(A_REVERSE);
    column += DisplayWidth(label) + 2;
  }
}

// ---- Keys and signals -----------------------------------------------------

int TuiForm::ReadKey() {
  if (!started_ || hungUp_) return -1;
  const int key = getch();
  return key == ERR ? -1 : key;
}

void TuiForm::CheckSignals() {
  // exchange takes the request once, and closeAsked_ holds it until Run deals with it. A hang-up
  // is never cleared, since the terminal does not come back.
  if (gInterrupted.exchange(false)) closeAsked_ = true;
  if (gHungUp.load() && !hungUp_) hungUp_ = true;
}

int TuiForm::RunBox(OpenBox& box, int defaultButton) {
  if (!started_ || hungUp_) {
    std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
    return box.input ? -1 : defaultButton;
  }
  turns_.Opened();
  const bool yesNo = box.buttons.size() == 2 && !box.input;
  const int count = static_cast<int>(box.buttons.size());
  box.focus = defaultButton;
  boxes_.push_back(&box);
  dirty_ = true;
  int result = -2;
  while (result == -2) {
    if (loop_.Serve(kKeyPoll)) dirty_ = true;
    CheckSignals();
    if (hungUp_) {
      result = box.input ? -1 : defaultButton;
      break;
    }
    for (int key = ReadKey(); key != -1 && result == -2; key = ReadKey()) {
      dirty_ = true;
      if (key == KEY_RESIZE) {
        clearok(stdscr, TRUE);
      } else if (key == KEY_LEFT || key == KEY_BTAB || key == KEY_UP) {
        box.focus = (box.focus + count - 1) % count;
      } else if (key == KEY_RIGHT || key == '\t' || key == KEY_DOWN) {
        box.focus = (box.focus + 1) % count;
      } else if (IsEnter(key)) {
        result = box.focus;
      } else if (key == kKeyEscape) {
        result = box.input ? -1 : count - 1;
      } else if (yesNo && (key == 'y' || key == 'Y')) {
        result = 0;
      } else if (yesNo && (key == 'n' || key == 'N')) {
        result = 1;
      } else if (key == kKeyCtrlC) {
        closeAsked_ = true;
      } else if (box.input && (key == KEY_BACKSPACE || key == 127 || key == 8)) {
        while (!box.field.empty() &&
               (static_cast<unsigned char>(box.field.back()) & 0xC0) == 0x80) {
          box.field.pop_back();
        }
        if (!box.field.empty()) box.field.pop_back();
      } else if (box.input && key >= 0x20 && key < 0x100 && key != 0x7F) {
        box.field.push_back(static_cast<char>(key));
      }
    }
    if (dirty_) Draw();
  }
  boxes_.pop_back();
  turns_.Closed();
  dirty_ = true;
  Draw();
  return result;
}

// ---- Dialogs --------------------------------------------------------------

BoxAnswer TuiForm::ShowBox(const BoxRequest& request) {
  if (!loop_.OnUiThread()) {
    // A worker's box waits while a question is open; it is shown on the
    // user-interface thread once none is (checked again there, since a
    // question may have opened in between).
    BoxAnswer answer = BoxAnswer::Ok;
    turns_.RunWhenFree([&] { answer = ShowBox(request); });
    return answer;
  }
  OpenBox box;
  box.caption = std::string(IconMark(request.icon)) + UserMeaning(request.caption, german_);
  box.text = UserMeaning(request.text, german_);
  for (const auto& [windows, shown] : shownPaths_) {
    for (std::size_t at = box.text.find(windows); at != std::string::npos;
         at = box.text.find(windows, at + shown.size())) {
      box.text.replace(at, windows.size(), shown);
    }
  }
  if (request.buttons == BoxButtons::YesNo) {
    box.buttons = {"Yes", "No"};
    // No is the default: Enter alone never confirms a question such as
    // stopping a running update.
    return RunBox(box, 1) == 0 ? BoxAnswer::Yes : BoxAnswer::No;
  }
  box.buttons = {"OK"};
  RunBox(box, 0);
  return BoxAnswer::Ok;
}

void TuiForm::ShowFileError(FileErrorCause cause, std::string_view fileName) {
  const std::string shown = fileNames_ ? fileNames_(fileName) : std::string(fileName);
  ShowBox({BoxOwner::Plain, std::string(kProgramName), FileErrorText(cause, shown),
           BoxButtons::Ok, BoxIcon::Exclamation});
}

std::optional<std::string> TuiForm::AskSaveFileName(std::string_view suggested) {
  if (!loop_.OnUiThread()) {
    std::optional<std::string> name;
    loop_.RunAndWait([&] { name = AskSaveFileName(suggested); });
    return name;
  }
  OpenBox box;
  box.caption = "Save As";
  box.text = "File name:";
  box.buttons = {"Save", "Cancel"};
  box.input = true;
  box.field = std::string(suggested);
  // Cancel (1), Esc or a closed terminal (-1) and an emptied field all mean that no name was
  // chosen.
  if (RunBox(box, 0) != 0 || box.field.empty()) return std::nullopt;
  // actions_ is set only during Run; outside it the name is returned as typed.
  if (actions_ != nullptr && actions_->fileNameToCore) return actions_->fileNameToCore(box.field);
  return box.field;
}

// ---- Main loop ------------------------------------------------------------

void TuiForm::Run(const TuiActions& actions) {
  actions_ = &actions;
  dirty_ = true;
  while (true) {
    if (loop_.Serve(kKeyPoll)) dirty_ = true;
    CheckSignals();
    for (int key = ReadKey(); key != -1; key = ReadKey()) {
      dirty_ = true;
      if (key == KEY_RESIZE) {
        clearok(stdscr, TRUE);
      } else if (lines_ > 1 && key >= '1' && key < '1' + lines_) {
        focused_ = key - '1';
      } else if (lines_ > 1 && (key == KEY_UP || key == KEY_DOWN)) {
        focused_ = std::clamp(focused_ + (key == KEY_UP ? -1 : 1), 0, lines_ - 1);
      } else if (lines_ > 1 && (key == 'a' || key == 'A')) {
        for (int line = 0; line < lines_ && actions.pressLine; ++line) {
          if (Enabled(control::StartButton(line))) actions.pressLine(line);
        }
      } else if (lines_ > 1 && (key == 'u' || key == 'U' || IsEnter(key))) {
        if (Enabled(control::StartButton(focused_)) && actions.pressLine) {
          actions.pressLine(focused_);
        } else if (!IsEnter(key)) {
          beep();
        }
      } else if (key == 'u' || key == 'U' || IsEnter(key)) {
        if (Enabled(control::kUpdateButton) && actions.pressUpdate) {
          actions.pressUpdate();
        } else if (key != '\n' && key != '\r' && key != KEY_ENTER) {
          // Said, not swallowed: the key bar shows U only while it works.
          beep();
        }
      } else if (key == 'q' || key == 'Q' || key == kKeyCtrlC) {
        closeAsked_ = true;
      } else if (key == kKeyCtrlS) {
        if (actions.save) actions.save();
      }
      CheckSignals();
      if (closeAsked_) break;
    }
    if (actions.closeRequested && actions.closeRequested()) closeAsked_ = true;
    if (closeAsked_) {
      closeAsked_ = false;
      if (!actions.closeRequest || actions.closeRequest()) break;
    }
    if (hungUp_ && !(actions.busy && actions.busy())) {
      if (!actions.closeRequest || actions.closeRequest()) break;
    }
    if (Enabled(control::kUpdateButton) && actions.pressForUser && actions.pressForUser() &&
        actions.pressUpdate) {
      actions.pressUpdate();
    }
    if (dirty_) Draw();
  }
  actions_ = nullptr;
}

}  // namespace lx70
