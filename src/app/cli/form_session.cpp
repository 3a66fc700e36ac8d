#include "app/cli/form_session.h"

#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "app/lumard_app.h"
#include "platform/posix/child_process.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "platform/posix/prefix.h"
#include "platform/scaled_clock.h"
#include "ui/auto/ui_loop.h"
#include "ui/tui/tui_form.h"

namespace lx70 {

int RunFormSession(const Platform& platform, const FormSessionOptions& options) {
  UiLoop loop;
  TuiForm form(loop);
  form.SetFileNameMapper(options.userPath);
  form.AddShownPath(options.documentPath, options.documentShown);
  std::string error;
  if (!form.Start(&error)) {
    std::fprintf(stderr, "lx70-updater: %s; use --auto\n", error.c_str());
    return kExitRefused;
  }
  CLumardApp app(platform, form, form, loop, options.serviceCode);
  app.SetLinesInUse(options.sticks);
  form.SetLines(options.sticks);
  // The form owns the terminal; the reasons go into its status history only,
  // unless standard error leads elsewhere.
  if (IsTerminal(2)) app.SetPortReportEcho(nullptr);
  const AppStartResult started = app.InitInstance(options.documentPath, [&] { form.ShowFrame(); });
  if (!started.run) {
    form.Stop();
    return started.exitCode;
  }
  // Likewise the platform's notes (a missing system bus, say).
  if (options.notes != nullptr && IsTerminal(2)) {
    options.notes->Redirect([&app](const std::string& text) { app.View().AppendStatus(0, text, true); });
  }

  // The demo's pause is the viewer's, in real time whatever the time scale.
  ScaledClock realTime(1.0, &HostLocalTime);
  std::optional<std::uint32_t> enabledSince;
  bool pressedForUser = false;

  // A successful update ends the process itself; a job that is over
  // without that failed, and so does the run if the form is closed then.
  bool jobStarted = false;
  bool jobFailed = false;
  bool resumedJob = false;
  bool stopRequested = false;
  // With several lines a success ends no run: every line's job counts.
  std::set<int> linesStarted;
  const auto noteJobEnd = [&] {
    if (jobStarted && !app.View().JobThreadRunning(0) && !app.Doc().Line(0).Running()) {
      jobStarted = false;
      jobFailed = true;
    }
  };
  const auto pressLine = [&](int line) {
    if (app.View().JobThreadRunning(line) || app.Doc().Line(line).Running()) return;
    app.View().StartJob(line);
    linesStarted.insert(line);
  };

  TuiActions actions;
  actions.pressUpdate = [&] {
    resumedJob = app.Doc().Line(0).LeftIn() != StickLeftIn::None;
    app.View().StartJob(0);
    jobStarted = true;
  };
  if (options.sticks > 1) actions.pressLine = pressLine;
  actions.closeRequest = [&] {
    const bool during = app.Doc().AnyRunning();
    const bool closed = app.Close();
    // Closing during a job stops it at its next safe point.
    if (during && (closed || app.ClosePending())) stopRequested = true;
    return closed;
  };
  Clock& clock = app.Doc().LineClock();
  const std::uint32_t searchStart = clock.TickCount();
  bool noStick = false;
  actions.closeRequested = [&] {
    noteJobEnd();
    // A confirmed close whose jobs have stopped.
    if (app.ReadyToClose()) return true;
    if (app.TakeFrameCloseRequest()) {
      // A job asks to close only when it could not go on.
      jobFailed = true;
      return true;
    }
    const LineContext& line = app.Doc().Line(0);
    if (options.searchBoundMs < 0 || line.Running() || line.State() == LineState::Identified) return false;
    noStick = clock.TickCount() - searchStart >= static_cast<std::uint32_t>(options.searchBoundMs);
    return noStick;
  };
  actions.save = [&] { app.Save(); };
  actions.busy = [&] { return app.Frame().Busy(); };
  actions.fileNameToCore = [](const std::string& name) { return Prefix::ToWindows(name); };
  if (options.pressUpdateAfterMs >= 0) {
    actions.pressForUser = [&] {
      if (pressedForUser) return false;
      if (!enabledSince) enabledSince = realTime.TickCount();
      if (realTime.TickCount() - *enabledSince < static_cast<std::uint32_t>(options.pressUpdateAfterMs)) {
        return false;
      }
      pressedForUser = true;
      return true;
    };
  }
  form.Run(actions);
  // The view's threads are over (the close ended them).
  if (options.notes != nullptr) options.notes->Redirect({});
  form.Stop();
  const bool german = app.Doc().German();
  if (noStick) {
    RunEnding ending;
    ending.outcome = RunOutcome::NoStick;
    ending.exitCode = kExitNoStick;
    std::fputs(RunSummaryText(ending, german).c_str(), stderr);
    return kExitNoStick;
  }
  if (options.sticks > 1) {
    // 0 only when every line's update that was started succeeded.
    bool allPassed = !stopRequested;
    for (int line : linesStarted) {
      const JobEndRecord end = app.View().LastJobEnd(line);
      allPassed = allPassed && end.ended && (end.code == JobResult::PassedKeep || end.code == JobResult::PassedRelease);
    }
    return allPassed ? kExitSuccess : kExitJobFailed;
  }
  noteJobEnd();
  if (!jobFailed) return kExitSuccess;
  std::fputs(RunSummaryText(EndingOfJob(app, stopRequested, resumedJob, options.userPath), german).c_str(), stderr);
  return kExitJobFailed;
}

}  // namespace lx70
