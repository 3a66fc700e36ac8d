// The application: the one document, main frame and main view of a run,
// created and started in the order of the application's initialisation, and
// the frame's close that ends a run normally.
//
// Threads: the user-interface thread, except TakeFrameCloseRequest's
// counterpart, the jobs' close request, which may come from any thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/port_open_reports.h"
#include "app/updater_session.h"
#include "base/dialogs.h"
#include "jobs/lumard_doc.h"
#include "platform/platform.h"
#include "ui/form_controls.h"
#include "ui/lumard_view.h"
#include "ui/main_frame.h"
#include "ui/ui_dispatcher.h"

namespace lx70 {

// Exit codes of the updater's command line.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitJobFailed = 1;
inline constexpr int kExitRefused = 2;
// No stick within the --wait bound.
inline constexpr int kExitNoStick = 3;
// Another updater holds the machine's single-instance lock (--auto and the
// service commands; the form keeps the updater's old 0).
inline constexpr int kExitBusy = 4;

struct AppStartResult {
  bool run = true;
  int exitCode = kExitSuccess;
  bool secondCopy = false;  // ended because another copy runs
};

class CLumardApp {
 public:
  // Everything borrowed must outlive the application object.
  CLumardApp(const Platform& platform, FormControls& form, Dialogs& dialogs, UiDispatcher& ui,
             std::string serviceCode);
  ~CLumardApp();
  CLumardApp(const CLumardApp&) = delete;
  CLumardApp& operator=(const CLumardApp&) = delete;

  // Application initialisation: the document (new, or the records of
  // documentPath, a Windows path, when given), the frame, the view and its
  // initial update, then showFrame. A refused document file ends the start
  // with kExitRefused; so does a work folder that cannot be made. A second
  // copy ends with kExitSuccess, as the updater always has.
  AppStartResult InitInstance(std::string_view documentPath, const std::function<void()>& showFrame);

  // The frame's close request; when it says yes, the view's destruction
  // follows. true when the run is over. Yes during an update asks the jobs
  // to stop at a safe point and returns false: the front end keeps serving
  // the form and closes once ReadyToClose says so.
  bool Close();
  // A close was confirmed and every job thread has ended since: the next
  // Close ends the run.
  bool ReadyToClose() const;
  // A confirmed close waits for the jobs to stop.
  bool ClosePending() const { return closeAfterStop_ && !closed_; }
  // Ctrl+S.
  bool Save() { return frame_->SaveDocument(); }

  // Where the reasons of failed port opens are echoed besides the status
  // history (standard error unless changed; null: nowhere). Before
  // InitInstance.
  void SetPortReportEcho(std::FILE* echo) { portReportEcho_ = echo; }
  // How many lines take sticks (1 to 8; one by default). Before
  // InitInstance.
  void SetLinesInUse(int count) { linesInUse_ = count; }

  // Watches every exchange of every line's engine, on the exchanging
  // thread (--verbose). Before InitInstance.
  void SetExchangeObserver(std::function<void(int line, const ExchangeRecord&)> observer) {
    exchangeObserver_ = std::move(observer);
  }

  // A job asked the frame to close (from any thread); true once per request.
  bool TakeFrameCloseRequest() { return closeRequested_.exchange(false); }

  CLumardDoc& Doc() { return *doc_; }
  CLumardView& View() { return *view_; }
  CMainFrame& Frame() { return *frame_; }
  bool Started() const { return view_ != nullptr; }

 private:
  Platform platform_;
  std::unique_ptr<PortOpenReports> portReports_;
  std::FILE* portReportEcho_ = stderr;
  int linesInUse_ = 1;
  // The view as the port reports see it from the workers' threads.
  std::atomic<CLumardView*> reportView_{nullptr};
  FormControls& form_;
  Dialogs& dialogs_;
  UiDispatcher& ui_;
  std::string serviceCode_;
  std::function<void(int, const ExchangeRecord&)> exchangeObserver_;
  std::unique_ptr<CLumardDoc> doc_;
  std::unique_ptr<CMainFrame> frame_;
  // Declared before the view: the instance lock it holds goes after the
  // view's threads.
  std::unique_ptr<UpdaterSession> session_;
  std::unique_ptr<CLumardView> view_;
  std::atomic<bool> closeRequested_{false};
  bool closed_ = false;
  bool closeAfterStop_ = false;
};

}  // namespace lx70
