/*
 * Stands in for the window: what the form's controls would show becomes lines on out_, as text or
 * JSON, and boxes are answered at once without a user. SetText stores each text and passes a
 * line's status, percent and time left on to methods that compare them with printed_ and print
 * what is new. Output runs through PrintLocked, DrawProgressLocked and FlushExchangesLocked, which
 * share the progress line and the pending run of exchanges, so their callers must hold outMutex_.
 * Quiet mode is checked by the callers of Print, not by Print itself.
 */
#include "ui/auto/auto_form.h"

#include "base/json_line.h"
#include "base/text.h"
#include "jobs/line_workers.h"
#include "ui/control_ids.h"
#include "ui/form_layout.h"
#include "ui/main_frame.h"

namespace lx70 {
namespace {

constexpr std::string_view kStampSeparator = "\u2014\u2014";

// "[caption] text"; built by appending (GCC 12's -Wrestrict misfires on the
// chained operator+ at -O3).
std::string BoxLine(std::string_view caption, std::string_view text) {
  std::string line;
  // The 3 is for '[' and "] ".
  line.reserve(caption.size() + text.size() + 3);
  line += '[';
  line += caption;
  line += "] ";
  line += text;
  return line;
}

// A history line split into its time stamp (empty without one) and text.
std::pair<std::string_view, std::string_view> SplitStamp(std::string_view line) {
  const std::size_t at = line.find(kStampSeparator);
  if (at == std::string_view::npos) return {{}, line};
  return {line.substr(0, at), line.substr(at + kStampSeparator.size())};
}

std::string_view AnswerName(BoxAnswer answer) {
  switch (answer) {
    case BoxAnswer::Yes:
      return "Yes";
    case BoxAnswer::No:
      return "No";
    default:
      return "OK";
  }
}

}  // namespace

AutoForm::AutoForm(UiLoop& loop, std::FILE* out, AutoOutput output)
    : loop_(loop), out_(out), output_(output) {
  // Seeds the texts the form starts with, so GetText answers properly before the first SetText.
  for (const FormControl& c : VisibleFormControls()) texts_[c.id] = std::string(c.firstText);
}

void AutoForm::PrintLocked(std::string_view line) {
  // A pending run of exchanges happened before this line, so it is written first.
  FlushExchangesLocked();
  // The progress line is cleared, the line written, the progress line shown
  // again below it.
  if (!progressLine_.empty()) std::fputs("\r\033[K", out_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  if (!progressLine_.empty()) std::fwrite(progressLine_.data(), 1, progressLine_.size(), out_);
  std::fflush(out_);
}

void AutoForm::Print(std::string_view line) {
  std::lock_guard lock(outMutex_);
  PrintLocked(line);
}

void AutoForm::Note(std::string_view text) {
  if (output_.quiet) return;
  if (Text()) {
    Print(text);
  } else {
    Print(JsonLine("note").Text("text", text).Done());
  }
}

std::string AutoForm::Prefix(int line) const {
  if (lines_ <= 1 || line < 0) return {};
  return "[line " + std::to_string(line + 1) + "] ";
}

JsonLine AutoForm::Event(std::string_view name, int line) const {
  JsonLine json(name);
  if (lines_ > 1 && line >= 0) json.Number("line", line + 1);
  return json;
}

void AutoForm::LineNote(int line, std::string_view text) {
  if (output_.quiet) return;
  if (Text()) {
    Print(Prefix(line) + std::string(text));
  } else {
    Print(Event("note", line).Text("text", text).Done());
  }
}

void AutoForm::StatusLine(int line, std::string_view shown) {
  Printed& printed = printed_[static_cast<std::size_t>(line)];
  // The stamp is left out of the comparison, so the same text logged with a stamp and shown
  // without one counts as a repeat.
  const auto [stamp, text] = SplitStamp(shown);
  // The same text again right after itself (a status the form showed and
  // then logged, the job's last text before and after its log) once.
  if (text == printed.text) return;
  // Remembered in quiet mode too, before the return below.
  printed.text = std::string(text);
  if (output_.quiet) return;
  if (Text()) {
    Print(Prefix(line) + std::string(shown));
    return;
  }
  JsonLine json = Event("status", line);
  if (!stamp.empty()) json.Text("time", stamp);
  Print(json.Text("text", text).Done());
}

void AutoForm::ShowStatus(int line, std::string_view text) {
  Printed& printed = printed_[static_cast<std::size_t>(line)];
  const std::string history = historySource_ ? historySource_(line) : std::string();
  std::string_view added;
  // If the history still begins with what was seen last time, the rest is new: after "a\n", a
  // history of "a\nb\n" adds "b\n".
  if (history.size() >= printed.history.size() && history.compare(0, printed.history.size(), printed.history) == 0) {
    added = std::string_view(history).substr(printed.history.size());
  } else {
    // The history was replaced (the job's status header): all of it is new.
    added = history;
  }
  // New history lines take precedence over text, which is looked at when the history brought
  // nothing. StatusLine drops a text that repeats the one before it.
  if (!added.empty()) {
    // The lines appended since the last change, stamps included.
    while (!added.empty()) {
      const std::size_t end = added.find('\n');
      StatusLine(line, added.substr(0, end));
      // The last line may lack its line feed. With one, remove_prefix leaves added empty and the
      // loop ends without printing an extra blank line.
      if (end == std::string_view::npos) break;
      added.remove_prefix(end + 1);
    }
  } else if (text != printed.status) {
    // A status the form shows without a history line ("Ready to start update.").
    StatusLine(line, text);
  }
  printed.history = history;
  printed.status = std::string(text);
}

void AutoForm::ShowPercent(int line, std::string_view text) {
  Printed& printed = printed_[static_cast<std::size_t>(line)];
  if (text == printed.percent) return;
  printed.percent = std::string(text);
  // atoi stops at the first character that is no digit, so "37%" gives 37; an empty text gives 0.
  const int percent = std::atoi(printed.percent.c_str());
  if (output_.quiet) return;
  if (!Text()) {
    Print(Event("progress", line).Number("percent", percent).Done());
    return;
  }
  if (InPlace()) {
    std::lock_guard lock(outMutex_);
    DrawProgressLocked(percent != 0);  // the bar's reset: the job's start and end
    return;
  }
  // Every 10 %: a program's log keeps a dozen lines, not a hundred. The
  // bar going back to 0 (a job's start or end) starts the count again.
  if (percent == 0) {
    printed.tenth = 0;
    return;
  }
  // 7 gives 0 and prints nothing; 37 gives 3 and prints "progress 30%"; 39 is silent again. A jump
  // from 12 to 37 prints 30 alone, without the step between.
  if (percent / 10 <= printed.tenth) return;
  printed.tenth = percent / 10;
  Print(Prefix(line) + "progress " + std::to_string(printed.tenth * 10) + "%");
}

// With shown false the progress line is emptied and wiped from the screen, and later prints no
// longer redraw it. With percent "37%", stage "flash" and left "2 min" it reads "progress 37%
// flash, 2 min".
void AutoForm::DrawProgressLocked(bool shown) {
  // Must come before progressLine_ changes, because the flush wipes and redraws the line that is
  // on the screen now.
  FlushExchangesLocked();
  progressLine_.clear();
  if (shown) {
    const Printed& printed = printed_[0];
    progressLine_ = "progress " + printed.percent;
    if (!printed.stage.empty()) progressLine_ += "  " + printed.stage;
    if (!printed.left.empty()) progressLine_ += ", " + printed.left;
  }
  std::fputs("\r\033[K", out_);
  std::fwrite(progressLine_.data(), 1, progressLine_.size(), out_);
  std::fflush(out_);
}

void AutoForm::ShowStage(std::string_view stage, std::string_view left) { ShowLineStage(0, stage, left); }

void AutoForm::ShowLineStage(int line, std::string_view stage, std::string_view left) {
  Printed& printed = printed_[static_cast<std::size_t>(line)];
  // Taken before the new name is stored; afterwards the two would be equal.
  const bool changed = stage != printed.stage;
  printed.stage = std::string(stage);
  printed.left = std::string(left);
  if (output_.quiet) return;
  if (Text() && InPlace()) {
    std::lock_guard lock(outMutex_);
    // A stage alone does not bring up the progress line; it refreshes one that ShowPercent has
    // already put there.
    if (!progressLine_.empty()) DrawProgressLocked(true);
    return;
  }
  // The time left changes often, so by itself it prints nothing; it appears beside a new stage. An
  // empty stage is stored but not printed, so the same stage starting again after it is announced
  // again.
  if (stage.empty() || !changed) return;
  if (!Text()) {
    Print(Event("stage", line).Text("stage", stage).Text("left", left).Done());
  } else {
    std::string shown = Prefix(line) + "== " + printed.stage;
    if (!left.empty()) shown += ", " + std::string(left);
    Print(shown);
  }
}

// Printed in quiet mode too, unlike the notes and events; text mode drops it.
void AutoForm::Result(const std::string& jsonObject) {
  if (Text()) return;
  Print(jsonObject);
}

void AutoForm::FlushExchangesLocked() {
  if (runCount_ == 0) return;
  const std::string name = runName_;
  const std::uint32_t count = runCount_;
  const std::uint64_t ms = runMs_;
  const bool ok = runOk_;
  // The run is closed here and its line written directly rather than through PrintLocked, which
  // would call back into this method.
  runCount_ = 0;
  std::string line;
  if (Text()) {
    // Three exchanges of 10, 12 and 9 ms give "exchange NAME x3 31 ms": the time is the sum of the
    // run. A single one has no count.
    line = count == 1 ? Format("exchange %s %llu ms%s", name.c_str(), static_cast<unsigned long long>(ms),
                               ok ? "" : " failed")
                      : Format("exchange %s x%u %llu ms%s", name.c_str(), count,
                               static_cast<unsigned long long>(ms), ok ? "" : " failed");
  } else {
    line = JsonLine("exchange")
               .Text("name", name)
               .Number("count", count)
               .Number("ms", static_cast<std::int64_t>(ms))
               .Bool("ok", ok)
               .Done();
  }
  if (!progressLine_.empty()) std::fputs("\r\033[K", out_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  if (!progressLine_.empty()) std::fwrite(progressLine_.data(), 1, progressLine_.size(), out_);
  std::fflush(out_);
}

void AutoForm::Exchange(std::string_view name, std::uint32_t ms, bool ok) {
  if (!output_.verbose || output_.quiet) return;
  std::lock_guard lock(outMutex_);
  // A run of one command (the blocks of an image) is one line; a failure
  // ends its run.
  if (runCount_ > 0 && (name != runName_ || !runOk_)) FlushExchangesLocked();
  if (runCount_ == 0) {
    runName_ = std::string(name);
    runMs_ = 0;
    runOk_ = true;
  }
  ++runCount_;
  runMs_ += ms;
  runOk_ = runOk_ && ok;
  // A failure is written at once and counted in the run it ended: two good exchanges and a failed
  // third give "x3" with "failed".
  if (!ok) FlushExchangesLocked();
}

void AutoForm::Found(std::string_view port, std::string_view firmware, std::string_view windows,
                     std::string_view mac) {
  if (output_.quiet) return;
  if (Text()) {
    Print("stick on " + std::string(port) + ": firmware " + std::string(firmware));
    return;
  }
  Print(JsonLine("found")
            .Text("port", port)
            .Text("firmware", firmware)
            .Text("windows", windows)
            .Text("mac", mac)
            .Done());
}

void AutoForm::Updated(std::string_view firmware, std::string_view windows, std::string_view mac) {
  if (output_.quiet) return;
  if (Text()) {
    Print("stick now on firmware " + std::string(firmware));
    return;
  }
  Print(JsonLine("updated").Text("firmware", firmware).Text("windows", windows).Text("mac", mac).Done());
}

void AutoForm::SetText(int control, std::string_view text) {
  texts_[control] = std::string(text);
  // The line is found by comparing the control with each line's own ids. Other controls, the
  // stage's name among them, are just stored.
  for (int line = 0; line < lines_; ++line) {
    if (control == control::StatusText(line)) {
      ShowStatus(line, text);
    } else if (control == control::PercentText(line)) {
      ShowPercent(line, text);
    } else if (control == control::TimeLeftText(line)) {
      // The view sets the stage's name, then its time left.
      ShowLineStage(line, GetText(control::StageText(line)), text);
    }
  }
}

std::string AutoForm::GetText(int control) {
  const auto it = texts_.find(control);
  return it == texts_.end() ? std::string() : it->second;
}

void AutoForm::SetEnabled(int control, bool enabled) {
  enabled_[control] = enabled;
}

bool AutoForm::Enabled(int control) const {
  const auto it = enabled_.find(control);
  // A control that SetEnabled was never called for counts as disabled.
  return it != enabled_.end() && it->second;
}

// The bar itself is not shown; progress is printed from the percent text that arrives through
// SetText.
void AutoForm::SetProgressRange(int, int, int) {}
void AutoForm::SetProgressPosition(int, int) {}

void AutoForm::SetPicture(int control, int bitmapId) { pictures_[control] = bitmapId; }

int AutoForm::Picture(int control) const {
  const auto it = pictures_.find(control);
  return it == pictures_.end() ? 0 : it->second;
}

std::string AutoForm::WithShownPaths(std::string_view text) const {
  std::string shown(text);
  for (const auto& [windows, host] : shownPaths_) {
    // The search goes on behind the inserted host path, so a host path that contains the Windows
    // path is not replaced again. A later pair does see the text as the earlier ones left it.
    for (std::size_t at = shown.find(windows); at != std::string::npos; at = shown.find(windows, at + host.size())) {
      shown.replace(at, windows.size(), host);
    }
  }
  return shown;
}

BoxAnswer AutoForm::ShowBox(const BoxRequest& request) {
  const bool question = request.buttons == BoxButtons::YesNo;
  // Boxes with just an OK get Ok; a Yes/No question gets the answer fixed in answerYes_.
  const BoxAnswer answer = !question ? BoxAnswer::Ok : answerYes_ ? BoxAnswer::Yes : BoxAnswer::No;
  // A line's worker asks on its own thread: the box is that line's.
  const int line = CurrentWorkerLine();
  const std::string text = WithShownPaths(request.text);
  // The lambda refers to this call's locals, so it depends on RunAndWait not returning before it
  // has run. Quiet mode hides the box, but the caller gets the same answer.
  loop_.RunAndWait([&] {
    if (output_.quiet) return;
    if (!Text()) {
      Print(Event("box", line)
                .Text("caption", request.caption)
                .Text("text", text)
                .Text("answer", AnswerName(answer))
                .Done());
      return;
    }
    Print(Prefix(line) + BoxLine(request.caption, text));
    if (question) Print(Prefix(line) + (answerYes_ ? "answer Yes" : "answer No"));
  });
  return answer;
}

void AutoForm::ShowFileError(FileErrorCause cause, std::string_view fileName) {
  // fileNames_ is optional; without it the name is shown as it came.
  const std::string shown = fileNames_ ? fileNames_(fileName) : std::string(fileName);
  const int line = CurrentWorkerLine();
  loop_.RunAndWait([&] {
    if (output_.quiet) return;
    const std::string text = FileErrorText(cause, shown);
    if (Text()) {
      Print(Prefix(line) + BoxLine(kProgramName, text));
    } else {
      Print(Event("box", line).Text("caption", kProgramName).Text("text", text).Text("answer", "OK").Done());
    }
  });
}

// There is nobody to ask for a file name, so the answer is none.
std::optional<std::string> AutoForm::AskSaveFileName(std::string_view) { return std::nullopt; }

}  // namespace lx70
