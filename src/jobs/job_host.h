// What the jobs and the port search need of the view beyond the per-line
// notifications, and the environment a job runs in. The view implements
// JobHost; everything else is the application's platform.
//
// Threads: called from job, port-search and re-plug threads; the view turns
// each call into work on the user-interface thread as it must.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "base/dialogs.h"
#include "base/line_notifications.h"
#include "jobs/job_stage.h"
#include "jobs/lumard_doc.h"
#include "jobs/pause_ledger.h"
#include "platform/platform.h"

namespace lx70 {

class JobHost : public LineNotifications {
 public:
  // The view's German flag: the language of every text the jobs show.
  virtual bool GermanUi() const = 0;
  // The view's start directory (for the action logs).
  virtual std::string StartDirectory() const = 0;
  // Asks the main frame to close (its own confirmation follows).
  virtual void RequestFrameClose() = 0;
  // Restarts the connection manager when it was found at start-up.
  virtual void RestartConnectionManagerIfFound() = 0;
  // Ends the process with exitCode without closing the frame. Returns on
  // front ends that let the caller decide (tests).
  virtual void EndProcess(int exitCode) = 0;
  // Whether a successful job ends the run (one line in use): it then
  // deletes the images, restarts the connection manager and ends the
  // process itself. With several lines it only finishes its line.
  virtual bool RunEndsWithJob() const = 0;
  // Replaces the line's status history (the status header of a download
  // opens the action log); nothing is shown.
  virtual void SetStatusHistory(int line, std::string text) = 0;
  // The stage the job has reached, with its time left; called again as the
  // estimate changes. The status texts are not touched.
  virtual void SetStage(int line, const JobStage& stage) {
    (void)line;
    (void)stage;
  }
  // Shows the line's current versions, which the job has read again, without
  // touching its status line or UPDATE.
  virtual void ShowStickVersions(int line) { (void)line; }
};

struct JobEnvironment {
  CLumardDoc& doc;
  JobHost& host;
  Dialogs& dialogs;
  Platform platform;  // clock, registry, files, libraries, ... of the run
  // The pauses the line's workers took; copies of the environment share it.
  std::shared_ptr<PauseLedger> pauses = std::make_shared<PauseLedger>();
};

// Pauses a line's port search between its polls, where it holds nothing.
// The search calls Checkpoint() between polls; a pause request takes effect
// there, and Paused() tells the requester so.
class SearchGate {
 public:
  // Search side: returns false when the search must end (Quit).
  bool Checkpoint() {
    std::unique_lock lock(mutex_);
    // A pause requested again before this thread woke from the last one is
    // taken here as well, so a requester never waits on a resumed search.
    while (pauseRequested_ && !quit_) {
      paused_ = true;
      changed_.notify_all();
      changed_.wait(lock);
    }
    paused_ = false;
    return !quit_;
  }
  // Requester side.
  void RequestPause() {
    std::lock_guard lock(mutex_);
    pauseRequested_ = true;
  }
  bool Paused() const {
    std::lock_guard lock(mutex_);
    return paused_ || quit_ || finished_;
  }
  // The search counts as running again at once, before its thread wakes.
  void Resume() {
    std::lock_guard lock(mutex_);
    pauseRequested_ = false;
    paused_ = false;
    changed_.notify_all();
  }
  void Quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    changed_.notify_all();
  }
  bool QuitRequested() const {
    std::lock_guard lock(mutex_);
    return quit_;
  }
  bool Finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  // The search thread has returned.
  void MarkFinished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool pauseRequested_ = false;
  bool paused_ = false;
  bool quit_ = false;
  bool finished_ = false;
};

}  // namespace lx70
