// The updater's form in a terminal (ncurses, UTF-8): the visible controls of
// the form table in their order, the warnings in red, the UPDATE button, the
// progress bar; modal message boxes and the save dialog. The toolkit behind
// FormControls and Dialogs of the terminal front end.
//
// Keys: U or Enter presses UPDATE when it is enabled (with several lines:
// the chosen line's, 1 to 8 or the arrows choosing it; A all ready lines);
// q, Ctrl+C (and SIGINT)
// ask the frame to close; Ctrl+S saves the document. In a box: Left/Right or
// Tab move between the buttons, Enter presses, Y and N answer a Yes/No box.
// A closed terminal (SIGHUP) asks to close as soon as no update runs; boxes
// shown after it take their default answer, since no one can answer them.
// A box a worker opens while another box (a question) is open waits until
// that one is answered, so the two never lie on top of each other.
//
// The screen (ui/terminal_screen.h): the form in the terminal's wording, the
// job's stage and time left, and the last status lines of a failed or
// stopped job; Chinese texts in their English or German meaning. NO_COLOR
// draws the warnings bold instead of red. The language of the key bar and
// of those texts follows the language texts the view sets.
//
// Threads: all drawing happens on the user-interface thread (the thread
// that runs Run): FormControls calls arrive there through the UiLoop, and
// Dialogs calls from workers are handed to it. Resizes redraw everything.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dialogs.h"
#include "ui/auto/ui_loop.h"
#include "ui/form_controls.h"
#include "ui/modal_turns.h"

namespace lx70 {

struct TuiActions {
  std::function<void()> pressUpdate;   // the UPDATE handler of line 1
  // With several lines: the UPDATE handler of a line (index); A calls it
  // for every line that is ready.
  std::function<void(int line)> pressLine;
  std::function<bool()> closeRequest;  // the frame's close request; true: close
  std::function<void()> save;          // Ctrl+S
  // A job asked the frame to close (polled; true once per request).
  std::function<bool()> closeRequested;
  std::function<bool()> busy;          // an update runs (for a closed terminal)
  // Asked in every round while UPDATE is enabled; true presses it for the
  // user (the demo). Empty: never.
  std::function<bool()> pressForUser;
  // Maps a file name typed in the save dialog to the name the core uses.
  std::function<std::string(const std::string&)> fileNameToCore;
};

// Whether a terminal of type term (the TERM setting) can draw the form; an
// unset, empty or "dumb" terminal cannot, and the updater runs as --auto.
bool TerminalTypeCanDrawForm(const char* term);

class TuiForm final : public FormControls, public Dialogs {
 public:
  explicit TuiForm(UiLoop& loop);
  ~TuiForm() override;
  TuiForm(const TuiForm&) = delete;
  TuiForm& operator=(const TuiForm&) = delete;

  // Takes the terminal; false with *error when it cannot.
  bool Start(std::string* error);
  // Gives the terminal back (idempotent; also on EndProcess).
  void Stop();
  // The frame is shown: the form is drawn from now on (boxes before it, such
  // as a refused start, appear on an empty screen).
  void ShowFrame();

  // Several lines in use (before Run): a table with one row per line
  // (port, ESN, stage or status, progress, result) below the form; 1 to 8
  // or the arrow keys choose the line U updates, A updates every ready line.
  void SetLines(int count) { lines_ = count; }

  // How the user knows the updater's paths in boxes: file names through
  // mapper (the host's paths), and exact paths (the document named on the
  // command line) as given. Before Start.
  void SetFileNameMapper(std::function<std::string(std::string_view)> mapper) { fileNames_ = std::move(mapper); }
  void AddShownPath(std::string windowsPath, std::string shown) {
    if (!windowsPath.empty()) shownPaths_.emplace_back(std::move(windowsPath), std::move(shown));
  }

  // The main loop: serves the UiLoop, reads keys, redraws; returns when the
  // frame's close request said yes.
  void Run(const TuiActions& actions);

  void SetText(int control, std::string_view text) override;
  std::string GetText(int control) override;
  void SetEnabled(int control, bool enabled) override;
  void SetProgressRange(int control, int low, int high) override;
  void SetProgressPosition(int control, int position) override;
  void SetPicture(int control, int bitmapId) override;
  void Redraw() override;

  BoxAnswer ShowBox(const BoxRequest& request) override;
  void ShowFileError(FileErrorCause cause, std::string_view fileName) override;
  std::optional<std::string> AskSaveFileName(std::string_view suggested) override;

 private:
  std::function<std::string(std::string_view)> fileNames_;
  std::vector<std::pair<std::string, std::string>> shownPaths_;

  struct ControlState {
    std::string text;
    bool enabled = true;
    int low = 0;
    int high = 100;
    int position = 0;
  };
  struct OpenBox {
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;
    int focus = 0;
    bool input = false;  // the save dialog's file name field
    std::string field;
  };

  bool Enabled(int control) const;
  void Draw();
  void DrawForm();
  void DrawBox(const OpenBox& box);
  // Runs a box on the user-interface thread until answered; the index of the
  // button pressed, or -1 (Esc in the save dialog, or a closed terminal).
  int RunBox(OpenBox& box, int defaultButton);
  // Reads keys without waiting; -1 when there are none.
  int ReadKey();
  void CheckSignals();
  // The text shown for control (the terminal's wording, meanings).
  std::string Shown(int control) const;

  UiLoop& loop_;
  const TuiActions* actions_ = nullptr;
  std::map<int, ControlState> controls_;
  std::vector<OpenBox*> boxes_;
  bool started_ = false;
  bool frameShown_ = false;
  bool dirty_ = true;
  bool colors_ = false;
  bool hungUp_ = false;
  bool closeAsked_ = false;
  bool german_ = false;
  int lines_ = 1;
  int focused_ = 0;
  std::map<int, int> pictures_;  // the status pictures, for the table's result
  ModalTurns turns_{loop_};
};

}  // namespace lx70
