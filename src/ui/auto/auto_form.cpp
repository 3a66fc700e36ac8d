#include "ui/auto/auto_form.h"

#include "base/json_line.h"
#include "base/text.h"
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
  for (const FormControl& c : VisibleFormControls()) texts_[c.id] = std::string(c.firstText);
}

void AutoForm::PrintLocked(std::string_view line) {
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

void AutoForm::StatusLine(std::string_view line) {
  const auto [stamp, text] = SplitStamp(line);
  // The same text again right after itself (a status the form showed and
  // then logged, the job's last text before and after its log) once.
  if (text == lastPrintedText_) return;
  lastPrintedText_ = std::string(text);
  if (output_.quiet) return;
  if (Text()) {
    Print(line);
    return;
  }
  JsonLine json("status");
  if (!stamp.empty()) json.Text("time", stamp);
  Print(json.Text("text", text).Done());
}

void AutoForm::ShowStatus(std::string_view text) {
  const std::string history = historySource_ ? historySource_() : std::string();
  std::string_view added;
  if (history.size() >= printedHistory_.size() &&
      history.compare(0, printedHistory_.size(), printedHistory_) == 0) {
    added = std::string_view(history).substr(printedHistory_.size());
  } else {
    // The history was replaced (the job's status header): all of it is new.
    added = history;
  }
  if (!added.empty()) {
    // The lines appended since the last change, stamps included.
    while (!added.empty()) {
      const std::size_t end = added.find('\n');
      StatusLine(added.substr(0, end));
      if (end == std::string_view::npos) break;
      added.remove_prefix(end + 1);
    }
  } else if (text != lastStatus_) {
    // A status the form shows without a history line ("Ready to start update.").
    StatusLine(text);
  }
  printedHistory_ = history;
  lastStatus_ = std::string(text);
}

void AutoForm::ShowPercent(std::string_view text) {
  if (text == lastPercent_) return;
  lastPercent_ = std::string(text);
  const int percent = std::atoi(lastPercent_.c_str());
  if (output_.quiet) return;
  if (!Text()) {
    Print(JsonLine("progress").Number("percent", percent).Done());
    return;
  }
  if (output_.terminal) {
    std::lock_guard lock(outMutex_);
    DrawProgressLocked(percent != 0);  // the bar's reset: the job's start and end
    return;
  }
  // Every 10 %: a program's log keeps a dozen lines, not a hundred. The
  // bar going back to 0 (a job's start or end) starts the count again.
  if (percent == 0) {
    lastTenth_ = 0;
    return;
  }
  if (percent / 10 <= lastTenth_) return;
  lastTenth_ = percent / 10;
  Print("progress " + std::to_string(lastTenth_ * 10) + "%");
}

void AutoForm::DrawProgressLocked(bool shown) {
  FlushExchangesLocked();
  progressLine_.clear();
  if (shown) {
    progressLine_ = "progress " + lastPercent_;
    if (!lastStage_.empty()) progressLine_ += "  " + lastStage_;
    if (!lastLeft_.empty()) progressLine_ += ", " + lastLeft_;
  }
  std::fputs("\r\033[K", out_);
  std::fwrite(progressLine_.data(), 1, progressLine_.size(), out_);
  std::fflush(out_);
}

void AutoForm::ShowStage(std::string_view stage, std::string_view left) {
  const bool changed = stage != lastStage_;
  lastStage_ = std::string(stage);
  lastLeft_ = std::string(left);
  if (output_.quiet) return;
  if (Text() && output_.terminal) {
    std::lock_guard lock(outMutex_);
    if (!progressLine_.empty()) DrawProgressLocked(true);
    return;
  }
  if (stage.empty() || !changed) return;
  if (!Text()) {
    Print(JsonLine("stage").Text("stage", stage).Text("left", left).Done());
  } else if (!output_.terminal) {
    Print(left.empty() ? "== " + lastStage_ : "== " + lastStage_ + ", " + std::string(left));
  }
}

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
  runCount_ = 0;
  std::string line;
  if (Text()) {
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

void AutoForm::SetText(int control, std::string_view text) {
  texts_[control] = std::string(text);
  if (control == control::kStatusLine1) {
    ShowStatus(text);
  } else if (control == control::kPercentLine1) {
    ShowPercent(text);
  } else if (control == control::TimeLeftText(0)) {
    // The view sets the stage's name, then its time left.
    ShowStage(GetText(control::StageText(0)), text);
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
  return it != enabled_.end() && it->second;
}

void AutoForm::SetProgressRange(int, int, int) {}
void AutoForm::SetProgressPosition(int, int) {}

void AutoForm::SetPicture(int control, int bitmapId) { pictures_[control] = bitmapId; }

int AutoForm::Picture(int control) const {
  const auto it = pictures_.find(control);
  return it == pictures_.end() ? 0 : it->second;
}

BoxAnswer AutoForm::ShowBox(const BoxRequest& request) {
  const bool question = request.buttons == BoxButtons::YesNo;
  const BoxAnswer answer = !question ? BoxAnswer::Ok : answerYes_ ? BoxAnswer::Yes : BoxAnswer::No;
  loop_.RunAndWait([&] {
    if (output_.quiet) return;
    if (!Text()) {
      Print(JsonLine("box")
                .Text("caption", request.caption)
                .Text("text", request.text)
                .Text("answer", AnswerName(answer))
                .Done());
      return;
    }
    Print(BoxLine(request.caption, request.text));
    if (question) Print(answerYes_ ? "answer Yes" : "answer No");
  });
  return answer;
}

void AutoForm::ShowFileError(FileErrorCause cause, std::string_view fileName) {
  const std::string shown = fileNames_ ? fileNames_(fileName) : std::string(fileName);
  loop_.RunAndWait([&] {
    if (output_.quiet) return;
    const std::string text = FileErrorText(cause, shown);
    if (Text()) {
      Print(BoxLine(kProgramName, text));
    } else {
      Print(JsonLine("box").Text("caption", kProgramName).Text("text", text).Text("answer", "OK").Done());
    }
  });
}

std::optional<std::string> AutoForm::AskSaveFileName(std::string_view) { return std::nullopt; }

}  // namespace lx70
