#include "ui/lumard_view.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/text.h"
#include "firmware/embedded_files.h"
#include "firmware/image_catalogue.h"
#include "host/folders.h"
#include "jobs/action_log.h"
#include "jobs/job_texts.h"
#include "jobs/line_operations.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "platform/job_guards.h"
#include "platform/locale.h"
#include "platform/processes.h"
#include "platform/resources.h"
#include "ui/control_ids.h"
#include "ui/ui_texts.h"
#include "ui/user_texts.h"

namespace lx70 {
namespace {

struct FormText {
  int control;
  std::string_view english;
  std::string_view german;
};

constexpr FormText kFormTexts[] = {
    {control::kCompatibility,
     "This update tool is compatible with Windows XP (SP2/SP3), Windows Vista (SP1/SP2) and Windows 7.",
     "Dieses Update-Programm ist kompatibel mit Windows XP (SP2/SP3), Windows Vista (SP1/SP2) und Windows 7."},
    {control::kStepsHeading, "Follow these steps to update your USB Stick:",
     "Bitte führen Sie folgende Schritte zum aktualisieren des LX70 durch:"},
    {control::kStep1, "1. Remove the SIM card from the stick then insert the stick.",
     "1. Bitte entnehmen Sie vor dem Update die SIM-Karte und stecken das LX70 erneut ein."},
    {control::kStep2,
     "2. Wait until this tool automatically detects the stick and the \"UPDATE\" button becomes available.",
     "2. Bitte warten Sie bis das System den LX70 erkannt hat. Sobald das Gerät erkannt wurde, wird die "
     "Schaltfläche für die Aktualisierung aktiviert."},
    {control::kStep3, "3. Click the UPDATE button to start the update.",
     "3. Durch klicken auf \"UPDATE\" wird die Aktualisierung gestartet."},
    {control::kConnectionManagerStep, "2. Please close the Connection Manager first, then run the Updater.",
     "2. Bitte schließen Sie den Connection Manager bevor Sie den Updater ausführen."},
    {control::kWarning1,
     "Do not switch off your computer or start any other applications until the update is complete.",
     "Bitte schalten Sie während des Update-Prozesses den Computer nicht aus oder starten irgendwelche "
     "Anwendungen."},
    {control::kWarning2,
     "The update will fail if your computer goes to sleep, standby or hibernates during the update. Make "
     "sure it is connected to mains power.",
     "Bitte stellen Sie eine permanente Stromversorgung für den PC/Laptop sicher. Bitte deaktivieren Sie "
     "unbedingt den Standbybetrieb/Ruhemodus."},
    {control::kWarning3, "Do not insert or remove any USB devices until the update is complete.",
     "Stecken oder entfernen Sie bitte während des Updates keine Geräte."},
    {control::kDuration, "The update should take approximately 15 minutes to complete.",
     "Im Durchschnitt benötigt der Update-Prozess ca. 15 Minuten. Dieses ist abhängig vom PC/Laptop."},
    {control::kPortLabelCaption, "Port information:", "Port Information:"},
    {control::kCurrentVersionCaption, "Current version:", "Bisherige Version:"},
    {control::kProgressCaption, "Progress", "Fortschritt:"},
    {control::kUpdateVersionCaption, "Update version:", "Neue Version:"},
};

// Status pictures Ready, Running, Pass, Fail.
constexpr int kPictureBitmaps[4] = {control::kBitmapReady, control::kBitmapRunning, control::kBitmapPass,
                                    control::kBitmapFail};
// In the same order as kPictureBitmaps: SetLineIcon uses one index for both, so picture 2 goes
// with the pass bitmap and its message. Reordering one table means reordering the other.
constexpr std::string_view kPictureLoadFailures[4] = {"Load Ready图标失败!", "Load Running图标失败!",
                                                      "Load Pass图标失败!", "Load Fail图标失败!"};

// Controls enabled exactly while no line runs.
constexpr int kSharedOptionControls[] = {
    control::kUpgradeChooser,    control::kBootChooser,        control::kNvFolderChooser,
    control::kDefaultNvChooser,  control::kNvPolicyNoBackup,   control::kNvPolicyRfOnly,
    control::kNvPolicyRfAndImei, control::kNvPolicyDefaultFile, control::kEraseBoot,
    control::kSoftwareVersionButton, control::kRestoreAllPorts, control::kReleaseAll,
    control::kLine1Download,     control::kLine1BackupNv,      control::kLine1RestoreNv,
    control::kUpdateButton,
};

// Status lines kept on screen after a failed or stopped job.
constexpr std::size_t kHistoryPaneLines = 6;

// The last count status lines of a history, each "9:05:07 text" (the time
// of day of its stamp). Lines without a stamp (the status header of the
// action log) are not status lines; a text repeated at once (FinishJob
// writes its text before and after the log) shows once.
std::string LastStatusLines(std::string_view history, std::size_t count) {
  constexpr std::string_view kDashes = "\u2014\u2014";
  std::vector<std::string> lines;
  std::string previousText;
  while (!history.empty()) {
    const std::size_t end = history.find('\n');
    const std::string_view line = history.substr(0, end);
    history.remove_prefix(end == std::string_view::npos ? history.size() : end + 1);
    const std::size_t dashes = line.find(kDashes);
    const std::size_t blank = line.find(' ');
    if (dashes == std::string_view::npos || blank == std::string_view::npos || blank > dashes) continue;
    const std::string text(line.substr(dashes + kDashes.size()));
    if (text == previousText) continue;
    previousText = text;
    const std::string time(line.substr(blank + 1, dashes - blank - 1));
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::string shown = std::sscanf(time.c_str(), "%d:%d:%d", &hour, &minute, &second) == 3
                            ? Format("%d:%02d:%02d", hour, minute, second)
                            : time;
    shown += ' ';
    shown += text;
    lines.push_back(std::move(shown));
  }
  const std::size_t from = lines.size() > count ? lines.size() - count : 0;
  std::string pane;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!pane.empty()) pane += '\n';
    pane += lines[i];
  }
  return pane;
}

// "80c4a1f2", or "" while the line's stick has not said its ESN.
std::string EsnShown(const LineContext& ctx) {
  const std::int64_t esn = ctx.esn.load();
  return esn < 0 ? std::string() : Format("%08x", static_cast<unsigned>(esn));
}

}  // namespace

std::string_view FormLanguageText(int control, bool german) {
  for (const FormText& t : kFormTexts) {
    if (t.control == control) return german ? t.german : t.english;
  }
  return {};
}

void SetWorkFolderImagePaths(LineRecord& record) {
  record.SetPath(RecordPath::ImageFolder, kWorkFolder);
  for (const ImageFile& file : kImageSet) {
    if (file.recordField) record.SetPath(*file.recordField, WorkFolderPath(file.fileName));
  }
}

// Passes boxes to the front end until shut-down; from then on a worker that
// still reports gets the default answer at once instead of a box nobody sees.
class CLumardView::ShutdownDialogs final : public Dialogs {
 public:
  // closed_ is atomic because workers read it while StopThreads sets it. Closing affects calls
  // that come later; a box already passed to inner_ still waits for its answer there.
  explicit ShutdownDialogs(Dialogs& inner) : inner_(inner) {}
  BoxAnswer ShowBox(const BoxRequest& request) override {
    if (closed_.load()) return request.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
    return inner_.ShowBox(request);
  }
  void ShowFileError(FileErrorCause cause, std::string_view fileName) override {
    if (!closed_.load()) inner_.ShowFileError(cause, fileName);
  }
  std::optional<std::string> AskSaveFileName(std::string_view suggested) override {
    if (closed_.load()) return std::nullopt;
    return inner_.AskSaveFileName(suggested);
  }
  void Close() { closed_.store(true); }

 private:
  Dialogs& inner_;
  std::atomic<bool> closed_{false};
};

namespace {
// Takes the platform by value, so only the copy in env_ gets the document's clock. Jobs and
// searches that run on env_ then use the clock that AppendStatus stamps its lines with.
Platform WithClock(Platform platform, Clock& clock) {
  platform.clock = &clock;
  return platform;
}
}  // namespace

CLumardView::CLumardView(CLumardDoc& doc, const Platform& platform, FormControls& form, Dialogs& dialogs,
                         UiDispatcher& ui)
    : doc_(doc),
      platform_(platform),
      form_(form),
      userDialogs_(dialogs),
      ui_(ui),
      dialogs_(std::make_unique<ShutdownDialogs>(dialogs)),
      env_{doc, *this, *dialogs_, WithClock(platform, doc.LineClock())},
      connectionManager_(std::make_unique<ConnectionManager>(*platform.registry, *platform.files,
                                                             *platform.resources, *platform.processes,
                                                             *dialogs_)),
      workers_(std::make_unique<LineWorkers>(env_, [this](const std::function<bool()>& done) { ui_.PumpUntil(done); })) {
  startDirectory_ = platform_.files->CurrentDirectory();
}

// Needed even when OnDestroy was not called, since destroying a std::thread that is still joinable
// ends the program. After OnDestroy the threads are already joined and there is nothing to wait
// for.
CLumardView::~CLumardView() { StopThreads(); }

void CLumardView::OnUi(const std::function<void()>& task) { ui_.RunAndWait(task); }

void CLumardView::SetFrameCloseHandler(std::function<void()> handler) {
  std::lock_guard lock(textMutex_);
  frameCloseHandler_ = std::move(handler);
}

// ---------------------------------------------------------------- texts

void CLumardView::ApplyEnglishTexts() {
  OnUi([this] {
    for (const FormText& t : kFormTexts) form_.SetText(t.control, t.english);
    form_.Redraw();
  });
}

void CLumardView::ApplyGermanTexts() {
  OnUi([this] {
    for (const FormText& t : kFormTexts) form_.SetText(t.control, t.german);
    form_.Redraw();
  });
}

// ---------------------------------------------------------------- notifications

void CLumardView::AppendStatus(int line, std::string_view text, bool withTime) {
  std::string entry;
  if (withTime) {
    const LocalTime t = doc_.LineClock().Now();
    entry = Format("%d.%d.%d %d:%d:%d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    entry += "\u2014\u2014";
  }
  entry.append(text);
  entry.push_back('\n');
  {
    std::lock_guard lock(textMutex_);
    statusHistory_[static_cast<std::size_t>(line)] += entry;
    lastStatus_[static_cast<std::size_t>(line)] = std::string(text);
  }
  const std::string shown(text);
  OnUi([this, line, &shown] { form_.SetText(control::StatusText(line), shown); });
}

void CLumardView::SetStatusHistory(int line, std::string text) {
  std::lock_guard lock(textMutex_);
  statusHistory_[static_cast<std::size_t>(line)] = std::move(text);
}

void CLumardView::SetStage(int line, const JobStage& stage) {
  const bool german = GermanUi();
  const std::string name = JobStageText(stage, german);
  const std::string left = TimeLeftText(stage, german);
  OnUi([&] {
    form_.SetText(control::StageText(line), name);
    form_.SetText(control::TimeLeftText(line), left);
  });
}

void CLumardView::ShowStickVersions(int line) {
  if (line != 0) return;
  const LineContext& ctx = doc_.Line(line);
  std::string firmware = ctx.FirmwareVersion();
  std::string windows = ctx.VersionSlot(kSlotWindows);
  std::string mac = ctx.VersionSlot(kSlotMac);
  if (windows.empty()) return;  // nothing new to show
  firmware += " (Firmware)";
  windows += " (Windows)";
  mac += " (Mac)";
  {
    std::lock_guard lock(textMutex_);
    firmwareDisplay_[static_cast<std::size_t>(line)] = firmware;
  }
  OnUi([&] {
    form_.SetText(control::kCurrentFirmware, firmware);
    form_.SetText(control::kCurrentWindows, windows);
    form_.SetText(control::kCurrentMac, mac);
  });
}

void CLumardView::SetProgress(int line, int percent) {
  const std::string shown = Format("%d%c", std::min(percent, 100), '%');
  OnUi([this, line, percent, &shown] {
    const int bar = control::ProgressBar(line);
    // The range is set only by a 0, so a run has to begin with SetProgress(line, 0), as StartJob
    // does, before other values mean anything on the bar.
    if (percent == 0) {
      form_.SetProgressRange(bar, 0, 100);
      form_.SetProgressPosition(bar, 0);
    } else {
      form_.SetProgressPosition(bar, percent);
    }
    form_.SetText(control::PercentText(line), shown);
  });
}

void CLumardView::SetLineIcon(int line, int picture) {
  if (picture < 0 || picture > 3) {
    dialogs_->PlainBox("出现不可知的状态类型!");
    return;
  }
  int bitmap = kPictureBitmaps[picture];
  // A missing bitmap is reported but does not stop the change: 0 is stored and passed on, so
  // StatusPictureBitmap does not go on reporting the former state.
  if (!platform_.resources->HasBitmap(bitmap)) {
    dialogs_->PlainBox(kPictureLoadFailures[picture]);
    bitmap = 0;  // nothing to show
  }
  {
    std::lock_guard lock(textMutex_);
    statusBitmap_[static_cast<std::size_t>(line)] = bitmap;
  }
  OnUi([this, line, bitmap] { form_.SetPicture(control::StatusPicture(line), bitmap); });
}

void CLumardView::UpdateLineControls(int line, bool startEnabled) {
  // Gathered over all lines before the task is sent: with one of several lines running, busy is
  // true and allBusy false, so the shared options are off while kStartAll and kStopAll are both
  // on.
  bool busy = false;
  bool allBusy = true;
  for (int i = 0; i < kLineCount; ++i) {
    const bool running = doc_.Line(i).Running();
    busy = busy || running;
    allBusy = allBusy && running;
  }
  OnUi([this, line, startEnabled, busy, allBusy] {
    for (int id : kSharedOptionControls) form_.SetEnabled(id, !busy);
    form_.SetEnabled(control::kStopAll, busy);
    form_.SetEnabled(control::kStartAll, !allBusy);
    form_.SetEnabled(control::StartButton(line), startEnabled);
    form_.SetEnabled(control::StopButton(line), !startEnabled);
    for (int i = 0; i < kLineCount; ++i) form_.SetEnabled(control::RestorePortButton(i), !busy);
  });
}

void CLumardView::ShowPortLabel(int line) {
  const std::int32_t port = doc_.Line(line).record.DiagPort();
  const std::string label = (port == 0 || port == 1) ? std::string(kNoVersion) : Format("COM%d", port);
  {
    std::lock_guard lock(textMutex_);
    portLabel_[static_cast<std::size_t>(line)] = label;
  }
  // Sticks for which no line is free are said to wait (the table of lines).
  std::string waiting;
  if (LinesInUse() > 1) {
    const std::size_t count = doc_.Places().Waiting().size();
    if (count == 1) waiting = TextIn(UiText::OneStickWaits, GermanUi());
    if (count > 1) waiting = FormatIn(UiText::SticksWait, GermanUi(), count);
  }
  OnUi([this, line, &label, &waiting] {
    form_.SetText(line == 0 ? control::kPortLine1 : control::PortLabelEdit(line), label);
    if (LinesInUse() > 1) form_.SetText(control::kWaitingSticks, waiting);
  });
}

void CLumardView::ShowVersionTexts(int line) {
  const LineContext& ctx = doc_.Line(line);
  std::string firmware = ctx.FirmwareVersion();
  std::string windows = ctx.VersionSlot(kSlotWindows);
  std::string mac = ctx.VersionSlot(kSlotMac);
  if (!windows.empty()) {
    firmware += " (Firmware)";
    windows += " (Windows)";
    mac += " (Mac)";
  } else {
    firmware = windows = mac = std::string(kNoVersion);
  }
  {
    std::lock_guard lock(textMutex_);
    firmwareDisplay_[static_cast<std::size_t>(line)] = firmware;
  }
  const bool ready = firmware != kNoVersion && firmware != "No Phone";
  const bool running = ctx.Running();
  const bool german = GermanUi();
  // A stick left in its downloader or programmer can be updated from there.
  const std::string leftIn = LeftInText(ctx.LeftIn(), german);
  if (line != 0) {
    // With several lines in use each line's status says whether its stick
    // is ready, as line 1's does; a running job's status is its own.
    const bool inUse = LinesInUse() > 1 && line < LinesInUse();
    const std::string status = !leftIn.empty() ? leftIn
                               : ready        ? TextIn(UiText::Ready, german)
                                              : TextIn(JobText::Searching, german);
    const std::string esn = EsnShown(ctx);
    OnUi([&] {
      form_.SetText(control::FirmwareDisplayEdit(line), firmware);
      if (!inUse) return;
      form_.SetText(control::EsnText(line), esn);
      if (running) return;
      form_.SetText(control::StatusText(line), status);
      // The line's own start button: its stick can be updated.
      form_.SetEnabled(control::StartButton(line), ready || !leftIn.empty());
    });
    return;
  }
  if (LinesInUse() > 1) {
    const std::string esn = EsnShown(ctx);
    OnUi([&] { form_.SetText(control::EsnText(0), esn); });
  }
  OnUi([&] {
    form_.SetText(control::kCurrentFirmware, firmware);
    form_.SetText(control::kCurrentWindows, windows);
    form_.SetText(control::kCurrentMac, mac);
    if (!leftIn.empty()) {
      form_.SetText(control::kStatusLine1, leftIn);
      if (!running) form_.SetEnabled(control::kUpdateButton, true);
    } else if (ready) {
      form_.SetText(control::kStatusLine1, InLanguage(UiText::Ready, german));
      if (!running) form_.SetEnabled(control::kUpdateButton, true);
    } else {
      form_.SetText(control::kStatusLine1, InLanguage(JobText::Searching, german));
      form_.SetEnabled(control::kUpdateButton, false);
    }
  });
}

void CLumardView::FinishJob(int line, std::string_view text, JobResult code) {
  JobEndRecord end;
  end.ended = true;
  end.text = std::string(text);
  end.code = code;
  {
    std::lock_guard lock(textMutex_);
    end.lastStatus = lastStatus_[static_cast<std::size_t>(line)];
  }
  AppendStatus(line, text, true);
  ActionLogFailure logFailure;
  // The log keeps the status texts as they are, with the meaning of the
  // Chinese ones beside them.
  if (!WriteActionLog(*platform_.files, doc_.LineClock(), StartDirectory(), line + 1,
                      WithMeanings(StatusHistory(line), GermanUi()),
                      &logFailure, &end.logPath)) {
    // The log is the user's record of a failed update: its loss is said, not hidden.
    const std::string failure = ActionLogFailureText(logFailure, GermanUi());
    std::fprintf(stderr, "lx70-updater: %s\n", failure.c_str());
    AppendStatus(line, failure, true);
  }
  AppendStatus(line, text, true);
  LineContext& ctx = doc_.Line(line);
  const bool dmss = ctx.engine.Mode() == ProtocolMode::DmssDownload;
  end.mode = ctx.engine.Mode();
  {
    std::lock_guard lock(textMutex_);
    jobEnd_[static_cast<std::size_t>(line)] = end;
  }

  const bool passed = code == JobResult::PassedRelease || code == JobResult::PassedKeep;
  SetLineIcon(line, static_cast<int>(passed ? LinePicture::Pass : LinePicture::Fail));
  switch (code) {
    case JobResult::PassedRelease:
    case JobResult::Stopped:
    case JobResult::Failed:
      doc_.ReleaseStick(line, dmss);
      break;
    case JobResult::FailedRestartByHand:
      if (dmss) dialogs_->PlainBox(Format("线路%d任务失败，请手动重启相应手机", line + 1));
      break;
    case JobResult::PassedKeep:
    case JobResult::FailedKeep:
      break;
  }
  ctx.running.store(0);
  // A failure's reason stays on screen until the next UPDATE, whatever the
  // port search shows in the status line meanwhile.
  const std::string pane = passed ? std::string() : LastStatusLines(StatusHistory(line), kHistoryPaneLines);
  {
    std::lock_guard lock(textMutex_);
    historyPane_[static_cast<std::size_t>(line)] = pane;
  }
  UpdateLineControls(line, true);
  OnUi([this, line, &pane] {
    form_.SetText(control::StageText(line), "");
    form_.SetText(control::TimeLeftText(line), "");
    form_.SetText(control::HistoryPane(line), pane);
    form_.SetProgressPosition(control::ProgressBar(line), 0);
  });
  SetProgress(line, 0);
  ResumePortSearch(line);
}

// ---------------------------------------------------------------- JobHost

std::string CLumardView::StartDirectory() const {
  std::lock_guard lock(textMutex_);
  return startDirectory_;
}

void CLumardView::RequestFrameClose() {
  std::function<void()> handler;
  {
    std::lock_guard lock(textMutex_);
    // Copied under the lock and called outside it, so that a handler calling members which take
    // textMutex_ does not block on it.
    handler = frameCloseHandler_;
  }
  if (handler) handler();
}

void CLumardView::RestartConnectionManagerIfFound() {
  if (connectionManager_->Found()) connectionManager_->RestartConnectionManager();
}

void CLumardView::EndProcess(int exitCode) { ui_.EndProcess(exitCode); }

// ---------------------------------------------------------------- members over the layers

int CLumardView::BackupNvItems(int line, std::string_view nvFilePath) {
  return BackupLineNvItems(env_, line, nvFilePath);
}

int CLumardView::RestoreNvItems(int line, std::string_view nvFilePath) {
  return RestoreLineNvItems(env_, line, nvFilePath, static_cast<NvPolicy>(doc_.nvPolicy.load()));
}

int CLumardView::ReadDownloadCheckBlock(int line, std::uint8_t* block) {
  return ReadLineDownloadCheckBlock(env_, line, block);
}

void CLumardView::DeleteImageFiles() { lx70::DeleteImageFiles(*platform_.files); }

int CLumardView::WriteEmbeddedFile(int resourceId, std::string_view fileName) {
  FileErrorCause cause = FileErrorCause::None;
  const int written =
      lx70::WriteEmbeddedFile(*platform_.resources, *platform_.files, *dialogs_, resourceId, fileName, GermanUi(), &cause);
  // A cause the user can act on is told again when UPDATE finds the set incomplete.
  if (!written && !WriteFailureCauseText(cause, false).empty()) imageWriteFailure_.store(static_cast<int>(cause));
  return written;
}

// ---------------------------------------------------------------- state

std::string CLumardView::StatusHistory(int line) const {
  std::lock_guard lock(textMutex_);
  return statusHistory_[static_cast<std::size_t>(line)];
}

std::string CLumardView::HistoryPaneText(int line) const {
  std::lock_guard lock(textMutex_);
  return historyPane_[static_cast<std::size_t>(line)];
}

std::string CLumardView::PortLabel(int line) const {
  std::lock_guard lock(textMutex_);
  return portLabel_[static_cast<std::size_t>(line)];
}

std::string CLumardView::FirmwareDisplayText(int line) const {
  std::lock_guard lock(textMutex_);
  return firmwareDisplay_[static_cast<std::size_t>(line)];
}

int CLumardView::StatusPictureBitmap(int line) const {
  std::lock_guard lock(textMutex_);
  return statusBitmap_[static_cast<std::size_t>(line)];
}

JobEndRecord CLumardView::LastJobEnd(int line) const {
  std::lock_guard lock(textMutex_);
  return jobEnd_[static_cast<std::size_t>(line)];
}

bool CLumardView::ConnectionManagerFound() const { return connectionManager_->Found() != 0; }

bool CLumardView::JobThreadRunning(int line) const { return workers_->JobThreadRunning(line); }

bool CLumardView::AnyJobThreadRunning() const { return workers_->AnyJobThreadRunning(); }

void CLumardView::RequestJobStop(int line) {
  std::int32_t expected = 1;
  if (!doc_.Line(line).running.compare_exchange_strong(expected, 0)) return;
  AppendStatus(line, InLanguage(UiText::Stopping, GermanUi()), true);
}

bool CLumardView::PortSearchActive(int line) const { return workers_->PortSearchActive(line); }

// ---------------------------------------------------------------- threads

void CLumardView::ResumePortSearch(int line) { workers_->ResumePortSearch(line); }

void CLumardView::PausePortSearchAndWait(int line) { workers_->PausePortSearchAndWait(line); }

void CLumardView::StartPortSearch(int line) {
  lineBeingSearched_.store(line);
  workers_->StartPortSearch(line);
}

void CLumardView::StartJob(int line) {
  LineContext& ctx = doc_.Line(line);
  // The engine has one user at a time: a line whose job thread still runs
  // does not start another.
  if (JobThreadRunning(line)) return;

  doc_.carrierVersionText = ctx.VersionSlot(kSlotCarrier);
  if (doc_.carrierVersionText.find(doc_.requiredCarrierTag) == std::string::npos) {
    dialogs_->OwnBox(kUpdaterTitle, InLanguage(JobText::CarrierMismatch, GermanUi()), BoxIcon::Exclamation);
    RequestFrameClose();
    return;
  }
  if (ctx.LeftIn() != StickLeftIn::None) {
    NvJournal journal;
    // Without a journal there is nothing to restore: the user decides.
    if (!UnfinishedJournalOf(Environment(), line, &journal) &&
        dialogs_->ShowBox({BoxOwner::MainFrame, std::string(kUpdaterTitle),
                           TextIn(UiText::NoBackupResumeAnyway, GermanUi()),
                           BoxButtons::YesNo, BoxIcon::Exclamation}) != BoxAnswer::Yes) {
      return;
    }
  }
  SetLineIcon(line, static_cast<int>(LinePicture::Ready));
  // A stick in its downloader or programmer is there, though DIAG cannot name it.
  const bool deviceRequired = ctx.LeftIn() == StickLeftIn::None;
  const auto writeFailure = static_cast<FileErrorCause>(imageWriteFailure_.load());
  if (!doc_.CheckImageSet(*platform_.files, *dialogs_, line, deviceRequired, writeFailure)) {
    std::string text = TextIn(UiText::ImageSetMissing, GermanUi());
    const std::string named = WriteFailureCauseText(writeFailure, GermanUi());
    if (!named.empty()) {
      text += "\n";
      text += InLanguage(UiText::ImagesUnwritten, GermanUi());
      text += named;
    }
    dialogs_->ShowBox({BoxOwner::Form, std::string(kProgramName), text, BoxButtons::Ok, BoxIcon::None});
    return;
  }
  for (int i = 0; i < kLineCount; ++i) {
    if (!doc_.Line(i).Running()) UpdateLineControls(i, false);
  }
  ctx.running.store(1);
  UpdateLineControls(line, false);

  // The search must have stopped at its checkpoint before the job takes the
  // line's engine; the re-plug thread stays paused for the rest of the run.
  PausePortSearchAndWait(line);
  workers_->PauseReplug();

  SetLineIcon(line, static_cast<int>(LinePicture::Running));
  lineBeingSearched_.store(line);
  SetProgress(line, 0);
  {
    std::lock_guard lock(textMutex_);
    historyPane_[static_cast<std::size_t>(line)].clear();
  }
  OnUi([this, line] { form_.SetText(control::HistoryPane(line), ""); });

  workers_->StartJob(line);
  // Other lines stay disabled until the new thread has settled in.
  doc_.LineClock().Sleep(100);
  for (int i = 0; i < kLineCount; ++i) {
    if (!doc_.Line(i).Running()) UpdateLineControls(i, true);
  }
}

void CLumardView::StopThreads() {
  doc_.StopWorkers();
  dialogs_->Close();
  workers_->StopAll();
}

void CLumardView::SetStartDirectory(std::string directory) {
  std::lock_guard lock(textMutex_);
  startDirectory_ = std::move(directory);
}

// ---------------------------------------------------------------- close

void CLumardView::OnPrivateMessage() {
  const int line = LineBeingSearched();
  // The port belongs to the line's worker: the search is paused around the
  // close, and a running job keeps its port.
  if (!JobThreadRunning(line)) {
    PausePortSearchAndWait(line);
    SerialPort& port = doc_.Line(line).engine.Port();
    if (port.IsOpen()) port.Close();
    ResumePortSearch(line);
  }
  doc_.LineClock().Sleep(1500);
  const std::string program = platform_.files->ProgramFilePath();
  // "C:\tools\a.exe" has its last backslash at index 8, so the first 9 characters, "C:\tools\",
  // become the folder. A path without a backslash gives an empty folder and the bare program name.
  const std::size_t slash = program.find_last_of('\\');
  const std::string folder = program.substr(0, slash == std::string::npos ? 0 : slash + 1);
  platform_.processes->ShellOpen(folder + "UnInstallAll.exe");
}

}  // namespace lx70
