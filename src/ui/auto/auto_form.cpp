#include "ui/auto/auto_form.h"

#include "ui/control_ids.h"
#include "ui/form_layout.h"
#include "ui/main_frame.h"

namespace lx70 {
namespace {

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

}  // namespace

AutoForm::AutoForm(UiLoop& loop, std::FILE* out) : loop_(loop), out_(out) {
  for (const FormControl& c : VisibleFormControls()) texts_[c.id] = std::string(c.firstText);
}

void AutoForm::Print(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void AutoForm::Note(std::string_view text) { Print(text); }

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
    // Print the lines appended since the last change, stamps included.
    while (!added.empty()) {
      const std::size_t end = added.find('\n');
      if (end == std::string_view::npos) {
        Print(added);
        break;
      }
      Print(added.substr(0, end));
      added.remove_prefix(end + 1);
    }
  } else if (text != lastStatus_) {
    // A status the form shows without a history line ("Ready to start update.").
    Print(text);
  }
  printedHistory_ = history;
  lastStatus_ = std::string(text);
}

void AutoForm::SetText(int control, std::string_view text) {
  texts_[control] = std::string(text);
  if (control == control::kStatusLine1) {
    ShowStatus(text);
  } else if (control == control::kPercentLine1 && text != lastPercent_) {
    lastPercent_ = std::string(text);
    std::string line = "progress ";
    line += lastPercent_;
    Print(line);
  } else if (control == control::TimeLeftText(0)) {
    // The view sets the stage, then its time left: a new stage is printed
    // once, with the estimate it starts with.
    const std::string stage = GetText(control::StageText(0));
    if (!stage.empty() && stage != printedStage_) {
      printedStage_ = stage;
      std::string line = "== ";
      line += stage;
      if (!text.empty()) {
        line += ", ";
        line += text;
      }
      Print(line);
    }
  }
}

std::string AutoForm::GetText(int control) {
  const auto it = texts_.find(control);
  return it == texts_.end() ? std::string() : it->second;
}

void AutoForm::SetEnabled(int control, bool enabled) { enabled_[control] = enabled; }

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
  loop_.RunAndWait([&] {
    Print(BoxLine(request.caption, request.text));
    if (question) Print(answerYes_ ? "answer Yes" : "answer No");
  });
  if (!question) return BoxAnswer::Ok;
  return answerYes_ ? BoxAnswer::Yes : BoxAnswer::No;
}

void AutoForm::ShowFileError(FileErrorCause cause, std::string_view fileName) {
  loop_.RunAndWait(
      [&] { Print(BoxLine(kProgramName, FileErrorText(cause, fileName))); });
}

std::optional<std::string> AutoForm::AskSaveFileName(std::string_view) { return std::nullopt; }

}  // namespace lx70
