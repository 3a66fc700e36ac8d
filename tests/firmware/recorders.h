// Recording Dialogs and LineNotifications for the firmware tests.
#pragma once

#include <string>
#include <vector>

#include "base/dialogs.h"
#include "base/line_notifications.h"

namespace lx70::testing {

// Answers every box with Ok at once, so the code under test never waits for a user. The whole
// request is kept, so tests can check owner and icon as well as the text.
class RecordingDialogs final : public Dialogs {
 public:
  BoxAnswer ShowBox(const BoxRequest& request) override {
    boxes.push_back(request);
    return BoxAnswer::Ok;
  }
  // Only the file name is kept; the cause is dropped.
  void ShowFileError(FileErrorCause, std::string_view fileName) override { fileErrors.emplace_back(fileName); }
  std::optional<std::string> AskSaveFileName(std::string_view) override { return std::nullopt; }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.text);
    return out;
  }

  std::vector<BoxRequest> boxes;
  std::vector<std::string> fileErrors;
};

// Keeps status lines in full and merely counts the other calls, so a test can see that one came
// but not which.
class RecordingNotifications final : public LineNotifications {
 public:
  struct Status {
    int line;
    std::string text;
    bool withTime;
    bool operator==(const Status&) const = default;
  };
  void AppendStatus(int line, std::string_view text, bool withTime) override {
    // Copies the text, since the characters behind the string_view may not outlive the call.
    statuses.push_back({line, std::string(text), withTime});
  }
  void SetProgress(int, int) override { ++others; }
  void SetLineIcon(int, int) override { ++others; }
  void UpdateLineControls(int, bool) override { ++others; }
  void ShowPortLabel(int) override { ++others; }
  void ShowVersionTexts(int) override { ++others; }
  void FinishJob(int, std::string_view, JobResult) override { ++others; }

  std::vector<Status> statuses;
  int others = 0;
};

}  // namespace lx70::testing
