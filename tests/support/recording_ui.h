// Recording stand-ins for the form, the message boxes and the user-interface
// thread, for tests of the view and of front-end logic.
//
// RecordingForm keeps the last state of every control and the sequence of
// changes; RecordingDialogs records every box and answers from a script
// (OK, or the scripted answers in order); ImmediateDispatcher runs each task
// at once on the calling thread; QueueDispatcher owns a thread that plays
// the user-interface thread and serves a queue, for tests with real worker
// threads. All are safe to call from several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/dialogs.h"
#include "ui/form_controls.h"
#include "ui/ui_dispatcher.h"

namespace lx70::testing {

class RecordingForm final : public FormControls {
 public:
  enum class Kind { Text, Enabled, Range, Position, Picture, Redraw };
  struct Change {
    Kind kind;
    int control;
    std::string text;  // Text
    int value = 0;     // Enabled (0/1), Position, Picture, Range low
    int value2 = 0;    // Range high
  };

  void SetText(int control, std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts_[control] = std::string(text);
    changes_.push_back({Kind::Text, control, std::string(text), 0, 0});
  }
  std::string GetText(int control) override { return Text(control); }
  void SetEnabled(int control, bool enabled) override {
    std::lock_guard lock(mutex_);
    enabled_[control] = enabled;
    changes_.push_back({Kind::Enabled, control, {}, enabled ? 1 : 0, 0});
  }
  void SetProgressRange(int control, int low, int high) override {
    std::lock_guard lock(mutex_);
    ranges_[control] = {low, high};
    changes_.push_back({Kind::Range, control, {}, low, high});
  }
  void SetProgressPosition(int control, int position) override {
    std::lock_guard lock(mutex_);
    positions_[control] = position;
    changes_.push_back({Kind::Position, control, {}, position, 0});
  }
  void SetPicture(int control, int bitmapId) override {
    std::lock_guard lock(mutex_);
    pictures_[control] = bitmapId;
    changes_.push_back({Kind::Picture, control, {}, bitmapId, 0});
  }
  void Redraw() override {
    std::lock_guard lock(mutex_);
    ++redraws_;
    changes_.push_back({Kind::Redraw, 0, {}, 0, 0});
  }

  // Last states; empty / nullopt / -1 when never set.
  std::string Text(int control) const {
    std::lock_guard lock(mutex_);
    auto it = texts_.find(control);
    return it == texts_.end() ? std::string() : it->second;
  }
  std::optional<bool> Enabled(int control) const {
    std::lock_guard lock(mutex_);
    auto it = enabled_.find(control);
    if (it == enabled_.end()) return std::nullopt;
    return it->second;
  }
  int Position(int control) const {
    std::lock_guard lock(mutex_);
    auto it = positions_.find(control);
    return it == positions_.end() ? -1 : it->second;
  }
  std::optional<std::pair<int, int>> Range(int control) const {
    std::lock_guard lock(mutex_);
    auto it = ranges_.find(control);
    if (it == ranges_.end()) return std::nullopt;
    return it->second;
  }
  int Picture(int control) const {
    std::lock_guard lock(mutex_);
    auto it = pictures_.find(control);
    return it == pictures_.end() ? -1 : it->second;
  }
  int Redraws() const {
    std::lock_guard lock(mutex_);
    return redraws_;
  }
  std::vector<Change> Changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  // The texts a control was given, in order.
  std::vector<std::string> TextsOf(int control) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Change& c : changes_) {
      if (c.kind == Kind::Text && c.control == control) out.push_back(c.text);
    }
    return out;
  }
  void ClearChanges() {
    std::lock_guard lock(mutex_);
    changes_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::map<int, std::string> texts_;
  std::map<int, bool> enabled_;
  std::map<int, std::pair<int, int>> ranges_;
  std::map<int, int> positions_;
  std::map<int, int> pictures_;
  int redraws_ = 0;
  std::vector<Change> changes_;
};

class RecordingDialogs final : public Dialogs {
 public:
  BoxAnswer ShowBox(const BoxRequest& request) override {
    std::function<void(const BoxRequest&)> hook;
    BoxAnswer answer = BoxAnswer::Ok;
    {
      std::lock_guard lock(mutex_);
      boxes_.push_back(request);
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      } else if (request.buttons == BoxButtons::YesNo) {
        answer = BoxAnswer::No;
      }
      hook = onBox_;
    }
    // Runs outside the lock, as the user acting while the box is open.
    if (hook) hook(request);
    return answer;
  }
  void ShowFileError(FileErrorCause cause, std::string_view fileName) override {
    std::lock_guard lock(mutex_);
    fileErrors_.emplace_back(cause, std::string(fileName));
  }
  std::optional<std::string> AskSaveFileName(std::string_view suggested) override {
    std::lock_guard lock(mutex_);
    asked_.emplace_back(suggested);
    if (saveNames_.empty()) return std::nullopt;
    std::string name = saveNames_.front();
    saveNames_.pop_front();
    return name;
  }

  // Script.
  void AnswerNext(BoxAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
  }
  void SaveNameNext(std::string name) {
    std::lock_guard lock(mutex_);
    saveNames_.push_back(std::move(name));
  }
  // Called with every box after it was recorded (the user's hand).
  void OnBox(std::function<void(const BoxRequest&)> hook) {
    std::lock_guard lock(mutex_);
    onBox_ = std::move(hook);
  }

  // Records.
  std::vector<BoxRequest> Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const BoxRequest& b : boxes_) out.push_back(b.text);
    return out;
  }
  std::vector<std::pair<FileErrorCause, std::string>> FileErrors() const {
    std::lock_guard lock(mutex_);
    return fileErrors_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
    fileErrors_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<BoxRequest> boxes_;
  std::deque<BoxAnswer> answers_;
  std::deque<std::string> saveNames_;
  std::vector<std::string> asked_;
  std::vector<std::pair<FileErrorCause, std::string>> fileErrors_;
  std::function<void(const BoxRequest&)> onBox_;
};

// Keeps the exit code of every EndProcess call, in order.
class ExitRecordingDispatcher : public UiDispatcher {
 public:
  void EndProcess(int exitCode) override {
    std::lock_guard lock(exitMutex_);
    exitCodes_.push_back(exitCode);
  }
  std::vector<int> ExitCodes() const {
    std::lock_guard lock(exitMutex_);
    return exitCodes_;
  }

 private:
  mutable std::mutex exitMutex_;
  std::vector<int> exitCodes_;
};

// Runs every task at once on the caller's thread (one at a time).
class ImmediateDispatcher final : public ExitRecordingDispatcher {
 public:
  void RunAndWait(const std::function<void()>& task) override {
    std::lock_guard lock(runMutex_);
    task();
  }
  void PumpUntil(const std::function<bool()>& done) override {
    while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

 private:
  std::recursive_mutex runMutex_;
};

// A thread that plays the user-interface thread: tasks sent from other
// threads run there in order; the sender waits.
class QueueDispatcher final : public ExitRecordingDispatcher {
 public:
  QueueDispatcher() : thread_([this] { Serve(); }) {}
  ~QueueDispatcher() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  bool OnUiThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  void RunAndWait(const std::function<void()>& task) override {
    if (OnUiThread()) {
      task();
      return;
    }
    auto item = std::make_shared<Item>();
    item->task = task;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(item);
    }
    wake_.notify_all();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return item->done; });
  }
  void PumpUntil(const std::function<bool()>& done) override {
    while (!done()) {
      if (!RunOne(std::chrono::milliseconds(1))) continue;
    }
  }

 private:
  struct Item {
    std::function<void()> task;
    bool done = false;
  };

  // Runs one queued task, waiting up to wait for one; false when none came.
  bool RunOne(std::chrono::milliseconds wait) {
    std::shared_ptr<Item> item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, wait, [&] { return !queue_.empty() || quit_; });
      if (queue_.empty()) return false;
      item = queue_.front();
      queue_.pop_front();
    }
    item->task();
    {
      std::lock_guard lock(mutex_);
      item->done = true;
    }
    done_.notify_all();
    return true;
  }
  void Serve() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (quit_ && queue_.empty()) return;
      }
      RunOne(std::chrono::milliseconds(50));
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Item>> queue_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace lx70::testing
