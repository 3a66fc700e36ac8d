// The form of --auto: no window, a transcript on an output stream instead.
// Every status line is printed as it is appended to line 1's status history
// (with its time stamp when it has one), every change of line 1's
// percentage as "progress N%", every new stage of the job as "== stage, time
// left", every message box as "[caption] text"; boxes
// are answered at once with their default button (OK, or No for a Yes/No
// question such as the exit confirmation). The save dialog is cancelled.
// The application's loop presses UPDATE when UpdateEnabled() says so.
//
// Threads: FormControls calls arrive on the user-interface thread (through
// the UiLoop); Dialogs calls from any thread are handed to it, so the
// transcript keeps the order in which things happened.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/dialogs.h"
#include "ui/auto/ui_loop.h"
#include "ui/form_controls.h"

namespace lx70 {

class AutoForm final : public FormControls, public Dialogs {
 public:
  AutoForm(UiLoop& loop, std::FILE* out);

  // Line 1's status history as the view keeps it; read on the
  // user-interface thread whenever the status line changes.
  void SetStatusHistorySource(std::function<std::string()> source) {
    historySource_ = std::move(source);
  }

  void SetText(int control, std::string_view text) override;
  std::string GetText(int control) override;
  void SetEnabled(int control, bool enabled) override;
  void SetProgressRange(int control, int low, int high) override;
  void SetProgressPosition(int control, int position) override;
  void SetPicture(int control, int bitmapId) override;
  void Redraw() override {}

  // Yes/No questions are answered No, or Yes once AnswerYes(true) (the
  // user's --resume: go on with an interrupted update without an NV backup).
  BoxAnswer ShowBox(const BoxRequest& request) override;
  void AnswerYes(bool yes) { answerYes_ = yes; }
  void ShowFileError(FileErrorCause cause, std::string_view fileName) override;
  std::optional<std::string> AskSaveFileName(std::string_view suggested) override;

  // User-interface thread.
  bool UpdateEnabled() const { return Enabled(kUpdateControl); }
  bool Enabled(int control) const;
  int Picture(int control) const;
  // Prints a line of the front end's own (start-up refusals and the like).
  void Note(std::string_view text);

 private:
  static constexpr int kUpdateControl = 1008;
  bool answerYes_ = false;
  void Print(std::string_view line);
  void ShowStatus(std::string_view text);

  UiLoop& loop_;
  std::FILE* out_;
  std::function<std::string()> historySource_;
  std::string printedHistory_;
  std::string lastStatus_;
  std::string lastPercent_;
  std::string printedStage_;
  std::map<int, std::string> texts_;
  std::map<int, bool> enabled_;
  std::map<int, int> pictures_;
};

}  // namespace lx70
