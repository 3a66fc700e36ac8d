// A whole run of the updater without a form (--auto, or no terminal): the
// application started on the transcript form of ui/auto, UPDATE pressed as
// soon as the port search enables it, every box acknowledged; the run ends
// with the command line's exit code.
//
// Threads: construct and Run on one thread, which becomes the run's
// user-interface thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/lumard_app.h"
#include "app/run_summary.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "ui/auto/auto_form.h"
#include "ui/auto/ui_loop.h"

namespace lx70 {

// How the run learns of SIGINT and SIGTERM (platform/posix/interrupt_signals.h
// on Linux). Outside a job the signals end the process by themselves; while
// setJobRunning(true) holds they are only counted, and the session acts on
// them at its next turn.
struct InterruptHooks {
  std::function<void(bool)> setJobRunning;
  std::function<unsigned()> take;  // signals since the last call
};

// A second signal within this long of the first stops the job.
inline constexpr std::uint32_t kSecondSignalWindowMs = 5000;

class AutoSession {
 public:
  // endProcess ends the process for the job that finished the update (after
  // its success box); empty means the run is only recorded as ended with
  // that code and Run returns it (tests). out receives the transcript.
  // resume: questions are answered Yes (an interrupted update is resumed
  // even when no NV backup of the stick is known).
  AutoSession(const Platform& platform, std::string serviceCode, std::FILE* out,
              std::function<void(int)> endProcess, bool resume = false, InterruptHooks interrupts = {},
              AutoOutput output = {});

  // Exit codes: kExitSuccess after a successful update, kExitBusy when
  // another copy holds the single-instance lock,
  // kExitJobFailed when the job ended without success (or UPDATE was
  // refused), kExitRefused when start-up refused to run, kExitNoStick when a
  // search bound is set and no stick became ready within it.
  int Run(std::string_view documentPath);

  // Gives up with "No stick found" when UPDATE has not become available
  // within clockMs of the run's clock (none: search for ever, as the
  // updater does). Before Run.
  void SetSearchBound(std::uint32_t clockMs) { searchBoundMs_ = clockMs; }

  // A run of several sticks (--auto --sticks N): waits until N lines have
  // their stick identified (within the search bound, when set), starts all
  // N jobs at once, prints every line's transcript with "[line K] " before
  // it, and ends with kExitSuccess only when every job succeeded,
  // kExitJobFailed when any failed. Before Run.
  void SetSticks(int count);

  // Where the closing summary of a run that did not succeed goes (standard
  // error on the command line; null: nowhere), and how the updater's paths
  // are named in it. Before Run.
  void SetSummary(std::FILE* stream, UserPathMapper userPath) {
    summaryOut_ = stream;
    userPath_ = std::move(userPath);
  }
  // The ending of the last run that did not succeed, as summarised.
  const std::optional<RunEnding>& Ending() const { return ending_; }

  UiLoop& Loop() { return loop_; }
  AutoForm& Form() { return form_; }
  CLumardApp& App() { return app_; }

 private:
  // The first signal during a job warns; a second within the window asks the
  // job to stop at its next safe point (its own stop request).
  void OnInterrupts(unsigned count);
  // Records and prints the ending; returns its exit code.
  int End(RunEnding ending);
  // The ending's JSON event and the summary for people.
  void Report(const RunEnding& ending);
  int EndOfJob();
  int RunSticks(std::string_view documentPath);

  Clock& clock_;
  InterruptHooks interrupts_;
  bool warned_ = false;
  std::uint32_t warnedAt_ = 0;
  bool stopRequested_ = false;
  UiLoop loop_;
  AutoForm form_;
  CLumardApp app_;
  std::optional<int> ended_;
  std::optional<std::uint32_t> searchBoundMs_;
  std::FILE* summaryOut_ = nullptr;
  UserPathMapper userPath_;
  std::optional<RunEnding> ending_;
  bool resumedJob_ = false;
  int sticks_ = 1;
};

}  // namespace lx70
