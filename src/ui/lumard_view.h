// The main form view without a toolkit: what each line shows (status history,
// status picture, progress, port label, version texts), the worker threads
// (USB re-plug, one port search and one job per line) and the UPDATE
// handler; the application's session drives start-up and close through it.
// It reaches the form only through FormControls (on the user-interface thread, via UiDispatcher), message boxes
// through Dialogs, and the machine through the Platform it is given.
//
// Threads:
// - StartJob, StartPortSearch, StopThreads, OnPrivateMessage,
//   the Apply*Texts calls and the destructor run on the user-interface thread.
// - The notifications (LineNotifications, JobHost) may be called from any
//   thread: every control change is sent to the user-interface thread with
//   UiDispatcher::RunAndWait, so the caller waits for it and the changes of
//   one line keep their order. Called on the user-interface thread they run
//   at once.
// - The status histories, port labels, firmware display texts and status
//   pictures are guarded; the read accessors below may be called anywhere.
//
// Ownership: the view's LineWorkers own every worker thread (re-plug, port
// searches, jobs) and join them; the view starts and asks them. A successful
// job of a one-line run ends the process from its own thread through
// UiDispatcher::EndProcess and leaves the rest to the exit.
// The document, the form, the dialogs, the dispatcher and the platform
// objects belong to the caller and must outlive the view.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/dialogs.h"
#include "host/connection_manager.h"
#include "jobs/job_host.h"
#include "jobs/line_workers.h"
#include "jobs/lumard_doc.h"
#include "platform/instance_lock.h"
#include "platform/platform.h"
#include "ui/form_controls.h"
#include "ui/ui_dispatcher.h"

namespace lx70 {

// Name of the single-instance lock.
inline constexpr std::string_view kInstanceMutexName =
    "quillonwashere,0x21,0x5c,0x7e,0x33,0x90,0x44,0x18,0x6a,0x2f,0x71,0x0d";

// The language text the view gives control (an instruction, a warning or
// a caption), in English or German; empty for other controls.
std::string_view FormLanguageText(int control, bool german);

// Points the record's image folder at the work folder and each image path at
// its file there, as start-up does for line 1.
void SetWorkFolderImagePaths(LineRecord& record);

// How a line's last job ended, as FinishJob saw it: for the front ends'
// closing summary.
struct JobEndRecord {
  bool ended = false;
  std::string text;        // the job's own failure (or final) text
  std::string lastStatus;  // the status line shown just before it
  JobResult code = JobResult::Failed;
  ProtocolMode mode = ProtocolMode::Diag;  // the engine's protocol at the end
  std::string logPath;     // the action log written (Windows path); empty if none
};

class CLumardView final : public JobHost {
 public:
  // platform must hold every interface (clock, serial, registry, files,
  // resources, processes, libraries, instances, locale). The view's jobs and
  // searches use the document's clock.
  CLumardView(CLumardDoc& doc, const Platform& platform, FormControls& form, Dialogs& dialogs,
              UiDispatcher& ui);
  // Stops and joins every thread.
  ~CLumardView() override;
  CLumardView(const CLumardView&) = delete;
  CLumardView& operator=(const CLumardView&) = delete;

  // ---- user-interface thread
  void ApplyEnglishTexts();
  void ApplyGermanTexts();
  // The UPDATE handler of a line (index 0 to 7).
  void StartJob(int line);
  // Starts (or replaces) the line's port search thread.
  void StartPortSearch(int line);
  // Stops and joins every worker thread (the document's workers first);
  // from then on boxes get their default answer at once. The last step of
  // a close.
  void StopThreads();
  // The private window message: closes the searched line's DIAG port, waits
  // 1500 ms and opens UnInstallAll.exe from the program's own folder.
  void OnPrivateMessage();
  // Asks the line's running job to stop at its next safe point (its running
  // flag cleared) and says so in its status; nothing when no job runs. The
  // job thread ends by itself soon after.
  void RequestJobStop(int line);
  // Called for the close requests of the jobs (a carrier mismatch).
  void SetFrameCloseHandler(std::function<void()> handler);

  // ---- LineNotifications (any thread)
  void AppendStatus(int line, std::string_view text, bool withTime) override;
  void SetProgress(int line, int percent) override;
  void SetLineIcon(int line, int picture) override;
  void UpdateLineControls(int line, bool startEnabled) override;
  void ShowPortLabel(int line) override;
  void ShowVersionTexts(int line) override;
  void FinishJob(int line, std::string_view text, JobResult code) override;

  // ---- JobHost (any thread)
  bool GermanUi() const override { return german_.load(); }
  std::string StartDirectory() const override;
  void RequestFrameClose() override;
  void RestartConnectionManagerIfFound() override;
  void EndProcess(int exitCode) override;
  bool RunEndsWithJob() const override { return LinesInUse() == 1; }
  void SetStatusHistory(int line, std::string text) override;
  void SetStage(int line, const JobStage& stage) override;
  void ShowStickVersions(int line) override;

  // ---- the view's members over the lower layers (job thread)
  int BackupNvItems(int line, std::string_view nvFilePath);
  int RestoreNvItems(int line, std::string_view nvFilePath);
  int ReadDownloadCheckBlock(int line, std::uint8_t* block /*128*/);
  void DeleteImageFiles();
  int WriteEmbeddedFile(int resourceId, std::string_view fileName);

  // ---- state for front ends and tests (any thread)
  // How many lines take sticks (1 to 8, before start-up): each gets
  // the work folder's images and its own port search, and a stick found
  // takes the lowest free line. One line is the classic run, which a
  // successful job ends.
  void SetLinesInUse(int count) { doc_.Places().SetLinesInUse(count); }
  int LinesInUse() const { return doc_.Places().LinesInUse(); }
  // Sets the language flag without touching the form (start-up sets it
  // from the system language).
  void SetGermanUi(bool german) { german_.store(german); }
  std::string StatusHistory(int line) const;
  // The status lines a failed or stopped job left on screen, oldest first,
  // each "h:mm:ss text"; empty from the next UPDATE on.
  std::string HistoryPaneText(int line) const;
  std::string PortLabel(int line) const;
  std::string FirmwareDisplayText(int line) const;
  // Bitmap id of the status picture shown last; 0 before the first.
  int StatusPictureBitmap(int line) const;
  // The last FinishJob of the line since start-up.
  JobEndRecord LastJobEnd(int line) const;
  int LineBeingSearched() const { return lineBeingSearched_.load(); }
  bool ConnectionManagerFound() const;
  // Whether the line's job thread exists and has not returned yet.
  bool JobThreadRunning(int line) const;
  bool AnyJobThreadRunning() const;
  // Whether the line has a port search thread that is not paused.
  bool PortSearchActive(int line) const;
  CLumardDoc& Document() { return doc_; }
  // The start directory the jobs' logs go under (start-up reads it again).
  void SetStartDirectory(std::string directory);
  // The connection manager the start-up stops and the jobs restart.
  ConnectionManager& Connections() { return *connectionManager_; }
  // Every worker thread of the view's lines (the start-up and close
  // sequence starts and stops the re-plug thread).
  LineWorkers& Workers() { return *workers_; }
  // The environment the view's threads run in (for tests that run a job on
  // their own thread).
  JobEnvironment& Environment() { return env_; }

 private:
  class ShutdownDialogs;

  void OnUi(const std::function<void()>& task);
  void ResumePortSearch(int line);
  void PausePortSearchAndWait(int line);

  CLumardDoc& doc_;
  Platform platform_;
  FormControls& form_;
  Dialogs& userDialogs_;
  UiDispatcher& ui_;
  std::unique_ptr<ShutdownDialogs> dialogs_;
  JobEnvironment env_;
  std::unique_ptr<ConnectionManager> connectionManager_;

  std::atomic<bool> german_{false};
  std::atomic<int> lineBeingSearched_{0};
  // Why an image file could not be written at start-up (a FileErrorCause),
  // when the user can act on it: a full or read-only disk.
  std::atomic<int> imageWriteFailure_{0};
  std::function<void()> frameCloseHandler_;

  mutable std::mutex textMutex_;
  std::string startDirectory_;
  std::array<std::string, kLineCount> statusHistory_;
  std::array<std::string, kLineCount> lastStatus_;
  std::array<JobEndRecord, kLineCount> jobEnd_;
  std::array<std::string, kLineCount> historyPane_;
  std::array<std::string, kLineCount> portLabel_;
  std::array<std::string, kLineCount> firmwareDisplay_;
  std::array<int, kLineCount> statusBitmap_{};

  // Every port search, job and re-plug thread; declared last, so that its
  // threads are joined before the members they use go.
  std::unique_ptr<LineWorkers> workers_;
};

}  // namespace lx70
