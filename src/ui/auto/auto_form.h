// The form of --auto: no window, a transcript on an output stream instead,
// for people (text) or for programs (--json: one JSON object per line).
//
// Text: every status line once as it is appended to line 1's status history
// (with its time stamp when it has one; a text repeated right after itself
// is not printed again), the job's stage when it changes ("== stage, time
// left"), the progress
// ("progress N%": rewritten in place on one line on a terminal, else every
// 10 %), every message box as "[caption] text". Quiet prints nothing; the
// caller prints the closing summary.
//
// JSON events (the field names are stable; the man page lists them):
//   found     {"port","firmware","windows","mac"}  the stick UPDATE is
//                                                  pressed for
//   stage     {"stage","left"}                     the job's stage changed
//   progress  {"percent"}
//   status    {"text"[,"time"]}                    a status line
//   box       {"caption","text","answer"}          "OK", "Yes" or "No"
//   note      {"text"}                             the front end's own words
//   exchange  {"name","count","ms","ok"}           --verbose: exchanges with
//                                                  the stick, runs of one name
//                                                  taken together
//   result    written by the session at the end (Result below)
//
// Boxes are answered at once with their default button (OK, or No for a
// Yes/No question such as the exit confirmation; Yes with AnswerYes). The
// save dialog is cancelled. The application's loop presses UPDATE when
// UpdateEnabled() says so.
//
// Threads: FormControls calls arrive on the user-interface thread (through
// the UiLoop); Dialogs calls from any thread are handed to it, so the
// transcript keeps the order in which things happened. Exchange() is called
// on the exchanging worker; writes to the stream are serialised.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dialogs.h"
#include "base/json_line.h"
#include "ui/auto/ui_loop.h"
#include "ui/form_controls.h"

namespace lx70 {

struct AutoOutput {
  enum class Format { Text, Json };
  Format format = Format::Text;
  bool quiet = false;    // -q: nothing but what the session adds at the end
  bool verbose = false;  // -v: the exchanges with the stick too
  // Text: the output is a terminal, so the progress is one line rewritten
  // in place.
  bool terminal = false;
};

class AutoForm final : public FormControls, public Dialogs {
 public:
  AutoForm(UiLoop& loop, std::FILE* out, AutoOutput output = {});

  // Line 1's status history as the view keeps it; read on the
  // user-interface thread whenever the status line changes.
  void SetStatusHistorySource(std::function<std::string()> source) {
    historySource_ = [source = std::move(source)](int) { return source(); };
  }
  // A run of several lines (--auto --sticks N): every line's status lines,
  // stages, progress and boxes are printed, in text each beginning with
  // "[line K] ", in JSON with a "line" field; historyOf gives a line's
  // status history. The progress is not drawn in place then. Before the
  // first status.
  void FollowLines(int count, std::function<std::string(int line)> historyOf) {
    lines_ = count;
    historySource_ = std::move(historyOf);
  }
  // A note about one line ("[line K] text" in text when several are followed).
  void LineNote(int line, std::string_view text);
  // How file names in boxes are shown (the host's paths on Linux).
  void SetFileNameMapper(std::function<std::string(std::string_view)> mapper) {
    fileNames_ = std::move(mapper);
  }
  // A path the updater speaks of in its own way (the document named on the
  // command line as "Z:\..."), shown in box texts as the user gave it.
  void AddShownPath(std::string windowsPath, std::string shown) {
    if (!windowsPath.empty()) shownPaths_.emplace_back(std::move(windowsPath), std::move(shown));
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
  // The stick that UPDATE is pressed for: its port and versions.
  void Found(std::string_view port, std::string_view firmware, std::string_view windows, std::string_view mac);
  // After a successful update: the versions the stick reports now.
  void Updated(std::string_view firmware, std::string_view windows, std::string_view mac);
  // The job's stage and its time left, as the view words them.
  void ShowStage(std::string_view stage, std::string_view left);
  // The last event of a JSON transcript (a finished JSON object's fields
  // after "event":"result"); nothing in text.
  void Result(const std::string& jsonObject);
  const AutoOutput& Output() const { return output_; }

  // Any thread: one exchange with the stick (--verbose).
  void Exchange(std::string_view name, std::uint32_t ms, bool ok);

 private:
  static constexpr int kUpdateControl = 1008;
  bool Text() const { return output_.format == AutoOutput::Format::Text; }
  // Writes one line; keeps a progress line in place below it.
  void Print(std::string_view line);
  void PrintLocked(std::string_view line);
  void FlushExchangesLocked();
  // Draws the progress line in place (or clears it).
  void DrawProgressLocked(bool shown);
  void ShowStatus(int line, std::string_view text);
  void StatusLine(int line, std::string_view text);
  void ShowPercent(int line, std::string_view text);
  void ShowLineStage(int line, std::string_view stage, std::string_view left);
  // In a run of several lines: "[line K] " (text), and the JSON event with
  // its "line" field; else "" and the plain event.
  std::string Prefix(int line) const;
  JsonLine Event(std::string_view name, int line) const;
  bool InPlace() const { return output_.terminal && lines_ <= 1; }

  UiLoop& loop_;
  std::FILE* out_;
  AutoOutput output_;
  bool answerYes_ = false;
  int lines_ = 1;
  std::function<std::string(int)> historySource_;
  std::function<std::string(std::string_view)> fileNames_;
  std::vector<std::pair<std::string, std::string>> shownPaths_;
  std::string WithShownPaths(std::string_view text) const;
  // What has been printed of each line.
  struct Printed {
    std::string history;
    std::string status;
    std::string text;
    std::string percent;
    int tenth = 0;
    std::string stage;
    std::string left;
  };
  std::array<Printed, 8> printed_;
  std::map<int, std::string> texts_;
  std::map<int, bool> enabled_;
  std::map<int, int> pictures_;

  std::mutex outMutex_;  // the stream, the progress line, the exchange run
  std::string progressLine_;  // shown below the last line (terminal)
  std::string runName_;
  std::uint32_t runCount_ = 0;
  std::uint64_t runMs_ = 0;
  bool runOk_ = true;
};

}  // namespace lx70
