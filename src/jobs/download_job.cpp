#include "jobs/download_job.h"

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "firmware/image_catalogue.h"
#include "firmware/image_check.h"
#include "jobs/download_steps.h"
#include "jobs/job_texts.h"
#include "jobs/line_operations.h"
#include "jobs/port_search.h"
#include "nv/nv_backup.h"
#include "protocol/challenge_answer.h"

namespace lx70 {
namespace {

constexpr std::uint16_t kSavedNvItem = 22;
constexpr std::size_t kSavedNvLength = 50;
constexpr std::size_t kSavedNvKept = 22;  // bytes 22 to 49 are cleared
constexpr std::uint8_t kCheckSubsystemId = 0xA3;
constexpr std::uint32_t kProgrammerAddress = 0x00800000;
constexpr std::uint32_t kProbeAddress = 0xFFFFFFFF;
constexpr std::size_t kStreamBlock = 1024;

constexpr std::string_view kFailureCaption = "Error";
constexpr std::string_view kFailureBoxText = "Download failure, Please download again!";

const JobSteps& kSteps = kJobSteps;
// The ESN asked for at the start and after every return of the stick.
constexpr Tries kEsnRead{3, 200};

// The job's view of its line.
class Job {
 public:
  Job(JobEnvironment& env, int line)
      : env_(env),
        line_(line),
        german_(env.host.GermanUi()),
        ctx_(env.doc.Line(line)),
        engine_(ctx_.engine),
        clock_(*env.platform.clock) {}

  // The whole job tells the user its stages and time left; a step run on
  // its own does not.
  void PlanStages(const JobSizes& sizes) { pace_ = std::make_unique<JobPace>(PlanJob(sizes)); }
  void EnterStage(JobStageKind kind, int image = 0) {
    if (pace_) PublishStage(pace_->Enter(kind, image, clock_.TickCount()));
  }
  // The time left as the user's clock counts it (the demo's time is scaled).
  void PublishStage(JobStage stage) {
    if (stage.leftMs) stage.leftMs = static_cast<std::uint32_t>(*stage.leftMs * clock_.RealMsPerMs());
    host().SetStage(line_, stage);
  }

  JobEnvironment& env() { return env_; }
  int line() const { return line_; }
  bool german() const { return german_; }
  LineContext& ctx() { return ctx_; }
  ProtocolEngine& engine() { return engine_; }
  JobHost& host() { return env_.host; }
  Dialogs& dialogs() { return env_.dialogs; }
  FileSystem& files() { return *env_.platform.files; }
  bool stopping() const { return env_.doc.Stopping(); }
  // The user asked the job to stop (its running flag cleared from outside,
  // by the close confirmation or a second signal). The job clears the flag
  // itself only right before it ends.
  bool StopRequested() const { return !ctx_.Running(); }
  // While the stage series runs, a stop request ends every retry at once.
  void SetStoppableRetries(bool on) { stoppableRetries_ = on; }

  // Every fixed pause of the job: slept on the line clock and entered in
  // the line's pause ledger.
  void Wait(std::uint32_t ms) {
    if (ms == 0) return;
    clock_.Sleep(ms);
    env_.pauses->Add(line_, ms);
  }
  int ReopenDiag() { return env_.doc.OpenDiagPort(line_, ctx_.record.DiagPort(), kBaudRate); }
  int ReopenModem() { return env_.doc.OpenDataPort(line_, ctx_.record.DataPort(), kBaudRate); }
  void Do(const Pause& p) {
    Wait(p.before);
    if (p.reopen == Reopen::Diag) ReopenDiag();
    if (p.reopen == Reopen::Modem) ReopenModem();
    Wait(p.after);
  }
  // Tries op once, then once more after each pause in turn.
  template <typename Op>
  int Retry(const Pauses& pauses, Op op) {
    if (op()) return 1;
    for (const Pause& p : pauses) {
      if (stoppableRetries_ && StopRequested()) return 0;
      Do(p);
      if (op()) return 1;
    }
    return 0;
  }
  // As Retry, but every pause and try is taken even once a stop was asked
  // for.
  template <typename Op>
  int RetryToTheEnd(const Pauses& pauses, Op op) {
    const bool stoppable = stoppableRetries_;
    stoppableRetries_ = false;
    const int result = Retry(pauses, op);
    stoppableRetries_ = stoppable;
    return result;
  }
  // Up to tries.tries tries; tries.waitMs after every failed one.
  template <typename Op>
  int TriesWaitingAfterEach(const Tries& tries, Op op) {
    for (int i = 0; i < tries.tries; ++i) {
      if (op()) return 1;
      Wait(tries.waitMs);
    }
    return 0;
  }

  std::string Text(JobText id) const { return TextIn(id, german_); }
  void Status(std::string_view text) { host().AppendStatus(line_, text, true); }
  void Progress(int percent) {
    host().SetProgress(line_, percent);
    if (pace_) PublishStage(pace_->Now(clock_.TickCount()));
  }
  void FailureBox(std::string_view text) { dialogs().OwnBox(kFailureCaption, text, BoxIcon::Error); }
  void StopRunning() { ctx_.running.store(0); }
  // Ends the job in failure as the ending says for the view's language;
  // returns 0.
  int EndInFailure(const FailureEnding& ending) {
    const FailureEnding::InLanguage& in = german_ ? ending.german : ending.english;
    if (!in.first.text.empty()) {
      host().FinishJob(line_, in.first.text, in.first.result);
    } else if (!in.statusOnly.empty()) {
      Status(in.statusOnly);
    }
    if (ending.stopsRunning) StopRunning();
    if (!in.second.text.empty()) host().FinishJob(line_, in.second.text, in.second.result);
    if (in.box) FailureBox(kFailureBoxText);
    if (ending.failPicture) host().SetLineIcon(line_, static_cast<int>(LinePicture::Fail));
    return 0;
  }
  std::string Path(RecordPath field) const { return ctx_.record.Path(field); }

  // The NV policies that back up before the download and keep a journal.
  bool KeepsJournal() const {
    const auto policy = static_cast<NvPolicy>(env_.doc.nvPolicy.load());
    return policy == NvPolicy::RestoreRfOnly || policy == NvPolicy::RestoreRfAndImei;
  }
  // How far the update got, in the journal beside the line's NV backup.
  // false, with a status line, when the journal could not be written: the
  // job must then not go on to change the stick, or a later run would trust
  // a journal that no longer says where the update stands.
  bool MarkStage(NvStage stage) {
    if (!KeepsJournal() || withoutBackup) return true;
    FileErrorCause cause = FileErrorCause::Generic;
    if (MarkLineNvStage(env_, Path(RecordPath::NvFile), stage, &cause)) return true;
    Status(NvJournalUnwrittenText(Path(RecordPath::NvFile), cause, german_));
    return false;
  }

  // Waits for the stick's ports as pacing says; afterMissPause(n) runs
  // once the pause after the n-th look that found nothing has passed. false
  // when the workers are being stopped or the user asked the job to stop:
  // nothing is sent to the stick while it waits.
  bool WaitForPorts(const PortLooks& pacing, std::function<void(int misses)> afterMissPause = {}) {
    PortWait wait = LinePortWait(env_, line_, pacing);
    wait.stopping = [this] { return stopping() || StopRequested(); };
    wait.afterMissPause = std::move(afterMissPause);
    return WaitForStickPorts(wait);
  }

  // The ESN of the stick the job started with, when it could be read.
  void ReadStartEsn() {
    std::uint32_t esn = 0;
    if (TriesWaitingAfterEach(kEsnRead, [&] { return engine_.ReadEsn(&esn); })) startEsn_ = esn;
  }
  // After the stick came back into the line's place: false, with the job
  // ended and nothing done to it, when the stick there now answers with
  // another ESN than the one the job started with. A stick that does not
  // say its ESN is taken on the place alone; the steps that follow need it
  // to answer. A job that could not read the ESN at its start (a resumed
  // update starts in the downloader) keeps the first one it reads.
  bool SameStickBack() {
    std::uint32_t esn = 0;
    if (!TriesWaitingAfterEach(kEsnRead, [&] { return engine_.ReadEsn(&esn); })) return true;
    if (!startEsn_) startEsn_ = esn;
    if (esn == *startEsn_) return true;
    host().FinishJob(line_,
                     FormatIn(JobText::OtherStickInPlace, german_, esn, *startEsn_),
                     JobResult::FailedKeep);
    FailureBox(kFailureBoxText);
    return false;
  }

  // Where an interrupted update left the stick (None: a new update).
  StickLeftIn resumedFrom = StickLeftIn::None;
  // The pass of the stage series that runs, from 0.
  int pass = 0;
  // A successful job ends the run (one line in use).
  bool runEnds = false;
  // A resumed update with no NV backup to restore.
  bool withoutBackup = false;
  // The saved NV item 22, when it could be read before the download.
  bool haveSavedItem = false;
  std::array<std::uint8_t, kNvItemSize> savedItem{};

 private:
  JobEnvironment& env_;
  int line_;
  bool german_;
  LineContext& ctx_;
  ProtocolEngine& engine_;
  Clock& clock_;
  bool stoppableRetries_ = false;
  std::optional<std::uint32_t> startEsn_;
  std::unique_ptr<JobPace> pace_;
};

// Bytes of the files the job sends, for its time plan (0 for a file that
// cannot be opened: that stage fails anyway).
JobSizes SizesOf(Job& job) {
  auto size = [&job](RecordPath field) -> std::uint64_t {
    std::unique_ptr<File> file = job.files().Open(job.Path(field), FileAccess::Read, FileShare::DenyWrite);
    return file ? file->Length() : 0;
  };
  JobSizes sizes;
  sizes.programmer = size(RecordPath::Armprg);
  sizes.partition = size(RecordPath::Partition);
  for (int i = 0; i < kImageStageCount; ++i) {
    const StageRules& rules = kStageRules[static_cast<std::size_t>(i)];
    sizes.images[static_cast<std::size_t>(i)] = size(rules.image) + (rules.hasHeader ? size(rules.header) : 0);
  }
  return sizes;
}

// ---- the image stages ----

// An image file opened for the stage, read in blocks.
struct OpenImage {
  std::unique_ptr<File> file;
  std::uint64_t length = 0;
};

// Opens the stage's image file; false, with the stage's status shown, when it
// cannot be opened or is empty where the stage tests the length.
bool OpenStageImage(Job& job, const StageRules& rules, OpenImage* out) {
  out->file = job.files().Open(job.Path(rules.image), FileAccess::Read, FileShare::DenyWrite);
  if (!out->file) {
    job.Status(rules.imageOpenFail);
    return false;
  }
  out->length = out->file->Length();
  if (rules.imageLengthTested && out->length == 0) {
    job.Status(rules.lengthFail);
    return false;
  }
  return true;
}

// The stage's header file read whole; false, with the stage's status shown,
// when it cannot be.
bool ReadStageHeader(Job& job, const StageRules& rules, std::vector<std::uint8_t>* header) {
  switch (ReadSmallFile(job.files(), job.Path(rules.header), header)) {
    case SmallFileStatus::Ok:
      return true;
    case SmallFileStatus::OpenFailed:
      job.Status(rules.headerOpenFail);
      return false;
    case SmallFileStatus::BadLength:
    case SmallFileStatus::TooLong:
      job.Status(rules.lengthFail);
      return false;
  }
  return false;
}

// The percentage of a paced stage: raised once every step blocks, each raise
// with the stage's pauses. Unpaced stages show nothing.
class StagePacer {
 public:
  StagePacer(Job& job, const Pacing& pacing, std::uint64_t length)
      : job_(job), pacing_(pacing), percent_(pacing.progressStart) {
    if (pacing_.progressStart == 0) return;
    job_.Progress(percent_);
    step_ = (length / kStreamBlock) / static_cast<std::uint64_t>(pacing_.progressEnd - pacing_.progressStart);
  }
  // After each block; false when the user stopped the download.
  bool BlockWritten() {
    if (pacing_.progressStart == 0 || ++count_ < step_) return true;
    ++percent_;
    job_.Wait(pacing_.beforeRaiseMs);
    job_.Progress(percent_);
    if (pacing_.everyPercent != 0 && percent_ % pacing_.everyPercent == 0) job_.Wait(pacing_.extraMs);
    job_.Wait(pacing_.afterRaiseMs);
    count_ = 0;
    if (job_.ctx().Running()) return true;
    job_.Status("downloading is stopped by manual!");
    return false;
  }

 private:
  Job& job_;
  const Pacing& pacing_;
  int percent_;
  std::uint64_t step_ = 0;
  std::uint64_t count_ = 0;
};

// The image's blocks from address 0, each with the stage's write tries; an
// empty file sends one empty block.
bool StreamBlocks(Job& job, const StageRules& rules, OpenImage& image) {
  ProtocolEngine& engine = job.engine();
  StagePacer pacer(job, rules.pacing, image.length);
  std::array<std::uint8_t, kStreamBlock> buffer{};
  std::uint64_t offset = 0;
  for (;;) {
    const std::uint64_t rest = image.length - offset;
    const auto length = static_cast<std::size_t>(rest < kStreamBlock ? rest : kStreamBlock);
    const bool last = rest <= kStreamBlock;
    std::size_t got = 0;
    if (!image.file->Read(buffer.data(), length, &got) || got != length) {
      // A file that cannot be read whole cannot be streamed.
      job.Status(rules.imageOpenFail);
      return false;
    }
    const auto address = static_cast<std::uint32_t>(offset);
    if (!job.Retry(rules.writePauses, [&] {
          return engine.StreamWrite(buffer.data(), address, static_cast<std::uint32_t>(length));
        })) {
      job.Status(engine.LastError());
      return false;
    }
    offset += length;
    if (!pacer.BlockWritten()) return false;
    if (last) return true;
  }
}

// One stage: its header read (or its image opened first), the image opened
// on the stick, its image file, the blocks, the image closed.
int StreamStage(Job& job, ImageStage stage) {
  const StageRules& rules = RulesOf(stage);
  ProtocolEngine& engine = job.engine();
  OpenImage image;
  std::vector<std::uint8_t> header;
  if (rules.hasHeader ? !ReadStageHeader(job, rules, &header) : !OpenStageImage(job, rules, &image)) return 0;

  const std::uint8_t* headerData = header.empty() ? nullptr : header.data();
  const auto headerLength = static_cast<std::uint32_t>(header.size());
  if (!job.Retry(rules.openPauses,
                 [&] { return engine.StreamOpenMultiImage(rules.type, headerData, headerLength); })) {
    job.Status(rules.openFail);
    return 0;
  }
  if (rules.hasHeader && !OpenStageImage(job, rules, &image)) return 0;
  if (!StreamBlocks(job, rules, image)) return 0;

  image.file.reset();
  if (!job.Retry(rules.closePauses, [&] { return engine.StreamClose(); })) {
    job.Status(rules.closeFail);
    return 0;
  }
  return 1;
}

// One try of a stage in the series. Between two images (each one closed) is
// a safe point to stop at.
auto StageTry(Job& job, ImageStage stage) {
  return [&job, stage] {
    if (job.StopRequested()) return 0;
    job.EnterStage(JobStageKind::WritingImages, static_cast<int>(stage) + 1);
    return StreamStage(job, stage);
  };
}

// ---- one pass of the stage series ----

// Another pass closes what the last one left open and checks that the
// programmer still answers; then the probe block.
int ProbeProgrammer(Job& job) {
  ProtocolEngine& engine = job.engine();
  if (job.pass > 0) {
    job.Wait(kSteps.repassBeforeCloseMs);
    engine.StreamClose();
    job.Wait(kSteps.repassAfterCloseMs);
    if (!job.Retry(kSteps.repassNop, [&] { return engine.StreamNop(); })) {
      job.Wait(kSteps.afterFailedProbeMs);
      return 0;
    }
  }
  job.EnterStage(JobStageKind::WritingImages, 1);
  std::array<std::uint8_t, kStreamBlock> probe{};
  probe[0] = 'a';
  if (!job.Retry(kSteps.probe, [&] { return engine.StreamWrite(probe.data(), kProbeAddress, kStreamBlock); })) {
    job.Wait(kSteps.afterFailedProbeMs);
    return 0;
  }
  job.Wait(kSteps.afterProbeMs);
  return 1;
}

int EnterSecurityMode(Job& job) {
  return job.Retry(kSteps.securityMode, [&] { return job.engine().StreamSecurityMode(); });
}

// partition.mbn with StreamPartitionTable (files over 1024 bytes refused).
// Its own tries run to their end even once a stop was asked for.
int SendPartitionFile(Job& job) {
  std::vector<std::uint8_t> table;
  switch (ReadSmallFile(job.files(), job.Path(RecordPath::Partition), &table)) {
    case SmallFileStatus::Ok:
      break;
    case SmallFileStatus::OpenFailed:
      job.Status("open file fail!");
      return 0;
    case SmallFileStatus::BadLength:
    case SmallFileStatus::TooLong:
      job.Status("The length of file is not correct");
      return 0;
  }
  return job.RetryToTheEnd(kSteps.partitionFile, [&] {
    return job.engine().StreamPartitionTable(table.data(), static_cast<std::uint32_t>(table.size()));
  });
}

int SendPartitionTable(Job& job) {
  if (!job.Retry(kSteps.partitionTable, [&] { return SendPartitionFile(job); })) return 0;
  job.Wait(kSteps.afterPartitionMs);
  return 1;
}

int WriteBootLoaderHeader(Job& job) {
  return job.Retry(kSteps.bootLoaderHeader, StageTry(job, ImageStage::BootLoaderHeader));
}

int WriteSecondBootLoader(Job& job) {
  if (job.Retry(kSteps.secondBootLoader, StageTry(job, ImageStage::SecondBootLoader))) return 1;
  if (!job.StopRequested()) job.Wait(kSteps.afterSecondBootLoaderFailMs);
  return 0;
}

int WriteOemBootLoader(Job& job) { return job.Retry(kSteps.oemBootLoader, StageTry(job, ImageStage::OemBootLoader)); }

int WriteModemImage(Job& job) { return job.Retry(kSteps.modemImage, StageTry(job, ImageStage::ModemImage)); }

// Tried once, after its pause.
int WriteNandProgrammer(Job& job) {
  if (job.StopRequested()) return 0;
  job.EnterStage(JobStageKind::WritingImages, static_cast<int>(ImageStage::NandProgrammer) + 1);
  job.Wait(kSteps.beforeNandProgrammerMs);
  return StageTry(job, ImageStage::NandProgrammer)();
}

int WriteFileSystem(Job& job) { return job.Retry(kSteps.fileSystem, StageTry(job, ImageStage::FileSystem)); }

// A step of the job: run after its stage is entered, its progress milestone
// shown (the percentage the steps before it have reached) and its journal
// stage marked, each where given. 1 to go on; 0 when the job (or in a pass
// of the stage series, the pass) ends there.
struct JobStep {
  int (*run)(Job&);
  int progress = 0;
  std::optional<JobStageKind> stage{};
  std::optional<NvStage> journal{};
  // How the job ends when the journal cannot be marked.
  const FailureEnding* unwritten = &kJobEndings.journalUnwritten;
};

int RunSteps(Job& job, std::span<const JobStep> steps) {
  for (const JobStep& step : steps) {
    if (step.stage) job.EnterStage(*step.stage);
    if (step.progress != 0) job.Progress(step.progress);
    if (step.journal && !job.MarkStage(*step.journal)) return job.EndInFailure(*step.unwritten);
    if (!step.run(job)) return 0;
  }
  return 1;
}

constexpr JobStep kPassSteps[] = {
    {.run = ProbeProgrammer},
    {.run = EnterSecurityMode},
    {.run = SendPartitionTable, .progress = 23},
    {.run = WriteBootLoaderHeader},
    {.run = WriteSecondBootLoader, .progress = 24},
    {.run = WriteOemBootLoader},
    {.run = WriteModemImage, .progress = 25},
    {.run = WriteNandProgrammer},
    {.run = WriteFileSystem},
};

// ---- the steps of the update ----

// A stop request taken in the downloader or the programmer, or while the
// flashed stick restarts: the stick is left where it is (no reset, which
// would start a half-written flash) and the journal keeps the backup, so the
// next run finds it there and finishes the update.
int EndStoppedMidUpdate(Job& job) {
  job.Status(job.Text(JobText::StoppedAtSafePoint));
  return job.EndInFailure(kJobEndings.stoppedMidUpdate);
}

// The status header that opens the action log; nothing is shown for it.
void WriteStatusHeader(Job& job) {
  job.host().SetStatusHistory(job.line(), "Current Version : " + job.ctx().FirmwareVersion() + "\n" +
                                              "Download Version : " +
                                              job.env().doc.Line(0).record.Path(RecordPath::ImageFolder) + "\n" +
                                              "Armprg path : " + job.Path(RecordPath::Armprg) + "\n\n");
}

// The line's own carrier slot: another line's job may start meanwhile.
bool CarrierMatches(Job& job) {
  return job.ctx().VersionSlot(kSlotCarrier).find(job.env().doc.requiredCarrierTag) != std::string::npos;
}

// Quiets the stick in its own firmware; none of this stops the job.
int QuietStick(Job& job) {
  ProtocolEngine& engine = job.engine();
  job.Status(job.Text(JobText::Downloading));
  job.TriesWaitingAfterEach(kSteps.quietOffline, [&] { return engine.GoOffline(); });
  job.TriesWaitingAfterEach(kSteps.quietFlag, [&] { return engine.SetFlagAA(1); });
  job.Wait(kSteps.afterFlagMs);
  return 1;
}

int RebootStick(Job& job) {
  ProtocolEngine& engine = job.engine();
  job.TriesWaitingAfterEach(kSteps.quietAutorun, [&] { return engine.SetAutorun(0); });
  job.TriesWaitingAfterEach(kSteps.quietReset, [&] { return engine.GoOffline() && engine.ResetPhone(); });
  job.ctx().at.SendCommand("AT+WRST");
  job.Wait(kSteps.afterRebootMs);
  return 1;
}

// The stick comes back; the user is asked once to re-plug it.
int AwaitRebootedStick(Job& job) {
  if (job.WaitForPorts(kStickWaits.job, [&](int misses) {
        if (misses == kSteps.reinsertBoxAfterMisses) job.FailureBox(job.Text(JobText::Reinsert));
      })) {
    return 1;
  }
  return job.StopRequested() ? job.EndInFailure(kJobEndings.stoppedByUser) : 0;
}

int ReopenRebootedStick(Job& job) {
  FindLinePorts(job.env(), job.line());
  job.TriesWaitingAfterEach(kSteps.reopenPort, [&] { return job.ReopenDiag(); });
  if (!job.SameStickBack()) return 0;
  job.host().ShowPortLabel(job.line());
  return 1;
}

// NV item 22, kept to be written back after the download; then the download
// check, whose outcome is not looked at.
int KeepItem22AndCheck(Job& job) {
  ProtocolEngine& engine = job.engine();
  WriteStatusHeader(job);
  std::array<std::uint8_t, kNvItemSize> item{};
  std::uint16_t status = 0;
  if (job.TriesWaitingAfterEach(kSteps.savedItemRead,
                                [&] { return engine.ReadNvItem(kSavedNvItem, item.data(), &status); })) {
    job.savedItem.fill(0);
    std::memcpy(job.savedItem.data(), item.data(), kSavedNvKept);
    static_assert(kSavedNvKept < kSavedNvLength);
    job.haveSavedItem = true;
  }
  job.Wait(kSteps.afterSavedItemMs);
  std::array<std::uint8_t, kCheckBlockSize> block{};
  ReadLineDownloadCheckBlock(job.env(), job.line(), block.data());
  job.Retry(kSteps.downloadCheck, [&] { return engine.DownloadCheck(block.data(), kCheckSubsystemId); });
  return 1;
}

// The NV backup the policy asks for, or its default file checked before
// anything is flashed.
int BackUpNv(Job& job) {
  CLumardDoc& doc = job.env().doc;
  job.EnterStage(JobStageKind::SavingNv);
  const auto policy = static_cast<NvPolicy>(doc.nvPolicy.load());
  bool nvReady = true;
  if (policy == NvPolicy::LoadDefaultFile) {
    nvReady = CheckLineNvFile(job.env(), job.line(), doc.Line(0).record.Path(RecordPath::DefaultNvFile)) != 0;
  }
  if (policy == NvPolicy::RestoreRfOnly || policy == NvPolicy::RestoreRfAndImei) {
    const std::string folder = job.Path(RecordPath::NvFolder);
    bool ok = doc.CheckNvFolder(job.files(), job.dialogs(), folder) != 0;
    if (!ok) {
      job.Wait(kSteps.nvFolderRetryMs);
      ok = doc.CheckNvFolder(job.files(), job.dialogs(), folder) != 0;
    }
    if (ok) ok = SaveLineNvForUpdate(job.env(), job.line(), job.Path(RecordPath::NvFile)) != 0;
    nvReady = ok;
  }
  return nvReady ? 1 : job.EndInFailure(kJobEndings.nvNotReady);
}

// The versions again, the carrier check and the challenge. This is the last
// point where the stick is still untouched: a stop leaves it in its own
// firmware.
int CheckVersionsAndAnswerChallenge(Job& job) {
  ProtocolEngine& engine = job.engine();
  for (int i = 0; i < kSteps.versionReads; ++i) {
    VersionSlots slots{};
    engine.GetFourVersions(slots.data());
    job.ctx().SetVersionSlots(slots);
  }
  if (!CarrierMatches(job)) {
    job.dialogs().OwnBox(kUpdaterTitle, job.Text(JobText::CarrierMismatch), BoxIcon::Exclamation);
    job.host().RequestFrameClose();
  }
  std::array<std::uint8_t, kChallengeSize> challenge{};
  if (job.Retry(kSteps.challenge, [&] { return engine.GetChallenge(challenge.data()); })) {
    std::array<std::uint8_t, kChallengeAnswerSize> answer{};
    if (ChallengeAnswer(challenge.data(), answer.data())) engine.SendChallengeAnswer(answer.data());
  }
  return job.StopRequested() ? job.EndInFailure(kJobEndings.stoppedByUser) : 1;
}

// 1 when the stick answers as a DMSS downloader and its flash parameters
// were read into the line's flash parameter record.
int SwitchOnce(Job& job) {
  ProtocolEngine& engine = job.engine();
  if (!job.Retry(kSteps.command5C, [&] { return engine.SendCommand5C(); })) return 0;
  job.Wait(kSteps.after5CMs);
  job.Retry(kSteps.serviceCode, [&] { return engine.SendSpc(); });
  job.Wait(kSteps.afterServiceCodeMs);
  if (!job.Retry(kSteps.offline, [&] { return engine.GoOffline(); })) return 0;
  job.Wait(kSteps.afterOfflineMs);
  bool answered = false;
  for (int poll = 0; poll < kSteps.statusPolls && !answered; ++poll) {
    if (engine.QueryStatus040E()) {
      answered = true;
    } else {
      job.Wait(kSteps.statusPollPauseMs);
    }
  }
  if (!answered) {
    engine.QueryStatus040E();  // one last poll; its answer does not count
    return 0;
  }
  job.Wait(kSteps.afterStatusMs);
  // The stick may already be leaving the bus: the outcome is not looked at.
  job.Retry(kSteps.toDownloader, [&] { return engine.SwitchToDownloader(); });
  job.Wait(kSteps.afterSwitchMs);
  if (!job.WaitForPorts(kStickWaits.downloader)) return 0;
  job.ReopenDiag();
  if (!job.Retry(kSteps.dmssNop, [&] { return engine.DmssNop(); })) return 0;
  std::uint8_t* parameters = job.ctx().flashParameters.data();
  return job.Retry(kSteps.dmssParameters, [&] { return engine.DmssGetParameters(parameters); });
}

// After a failed switch the user re-plugs the stick and the switch is tried
// once more.
int SwitchAfterReplug(Job& job) {
  job.FailureBox(job.Text(JobText::Reinsert));
  job.Wait(kSteps.afterReinsertBoxMs);
  if (!job.WaitForPorts(kStickWaits.replug)) return job.stopping() ? 0 : EndStoppedMidUpdate(job);
  job.TriesWaitingAfterEach(kSteps.reopenPort, [&] { return job.ReopenModem(); });
  if (job.ReopenDiag() && job.env().doc.IdentifyStick(job.line())) job.host().ShowPortLabel(job.line());
  if (!job.SameStickBack()) return 0;
  if (SwitchOnce(job)) return 1;
  if (job.stopping()) return 0;
  if (job.StopRequested()) return EndStoppedMidUpdate(job);
  return job.EndInFailure(kJobEndings.switchFailed);
}

// Into the downloader, with one re-plug by the user as the fallback.
int SwitchToDownloader(Job& job) {
  if (!SwitchOnce(job)) {
    if (job.StopRequested()) return EndStoppedMidUpdate(job);
    if (!SwitchAfterReplug(job)) return 0;
  }
  job.host().ShowPortLabel(job.line());
  return 1;
}

int ConfirmStillRunning(Job& job) { return job.ctx().Running() ? 1 : job.EndInFailure(kJobEndings.stoppedByUser); }

// armprg.bin into the stick's RAM at 0x00800000 in DMSS blocks of 1017 bytes.
int WriteProgrammerToRam(Job& job) {
  ProtocolEngine& engine = job.engine();
  std::unique_ptr<File> file = job.files().Open(job.Path(RecordPath::Armprg), FileAccess::Read, FileShare::DenyWrite);
  if (!file) {
    const std::string text = Format("Line%d :\tOpen armprg.bin fail!", job.line() + 1);
    engine.SetLastError(text);
    job.dialogs().PlainBox(text);
    return 0;
  }
  const std::uint64_t size = file->Length();
  std::array<std::uint8_t, kMaxDmssWriteData> block{};
  std::uint64_t offset = 0;
  for (;;) {
    const std::uint64_t rest = size - offset;
    const auto length = static_cast<std::uint16_t>(rest < kMaxDmssWriteData ? rest : kMaxDmssWriteData);
    const bool last = rest <= kMaxDmssWriteData;
    std::size_t got = 0;
    if (!file->Read(block.data(), length, &got) || got != length) return 0;
    if (!engine.DmssWrite(block.data(), kProgrammerAddress + static_cast<std::uint32_t>(offset), length)) return 0;
    offset += length;
    if (last) break;
  }
  return 1;
}

// The started programmer greeted: hello, then a no-op.
int GreetProgrammer(Job& job) {
  ProtocolEngine& engine = job.engine();
  if (!job.Retry(kSteps.hello, [&] { return engine.StreamHello(); })) return 0;
  return job.Retry(kSteps.streamNop, [&] { return engine.StreamNop(); });
}

// The programmer into RAM; a resumed update that left the stick in its
// programmer greets it instead.
int LoadProgrammer(Job& job) {
  ProtocolEngine& engine = job.engine();
  if (job.resumedFrom == StickLeftIn::Programmer) {
    engine.SetMode(ProtocolMode::Streaming);
    // The cut-off update may have left an image open, which refuses a hello.
    engine.StreamClose();
    return GreetProgrammer(job) ? 1 : job.EndInFailure(kJobEndings.programmerStart);
  }
  if (!job.Retry(kSteps.loadProgrammer, [&] { return WriteProgrammerToRam(job); })) {
    return job.EndInFailure(kJobEndings.programmerLoad);
  }
  return 1;
}

// DmssGo, then hello and no-op to the started programmer.
int StartProgrammer(Job& job) {
  if (job.resumedFrom == StickLeftIn::Programmer) return 1;
  ProtocolEngine& engine = job.engine();
  job.Wait(kSteps.afterLoadMs);
  // The fourth go is sent whatever happened: the programmer may run already.
  if (!job.Retry(kSteps.go, [&] { return engine.DmssGo(0x0080, 0); })) {
    job.Do(kReopenDiagAfter2000);
    engine.DmssGo(0x0080, 0);
  }
  job.Wait(kSteps.afterGoMs);
  return GreetProgrammer(job) ? 1 : job.EndInFailure(kJobEndings.programmerStart);
}

// The stage series, pass after pass until one completes. A stop request ends
// it at its next safe point instead of failing pass after pass.
int WriteImages(Job& job) {
  job.host().ShowPortLabel(job.line());
  bool failed = true;
  job.SetStoppableRetries(true);
  for (int pass = 0; pass < kSteps.stagePasses && failed && !job.StopRequested(); ++pass) {
    job.pass = pass;
    failed = !RunSteps(job, kPassSteps);
  }
  job.SetStoppableRetries(false);
  if (failed && job.StopRequested()) return EndStoppedMidUpdate(job);
  if (failed) return job.EndInFailure(kJobEndings.images);
  return 1;
}

// 60 passes of reopening the ports and identifying the stick.
int ReopenAndIdentify(Job& job) {
  for (int pass = 0; pass < kSteps.comebackPasses; ++pass) {
    if (job.StopRequested()) return 0;
    job.Wait(kSteps.comebackPauseMs);
    job.TriesWaitingAfterEach(kSteps.reopenPort, [&] { return job.ReopenModem(); });
    if (job.ReopenDiag() && job.env().doc.IdentifyStick(job.line())) return 1;
  }
  return 0;
}

// Stream reset, then the wait for the stick's normal firmware (60 passes of
// reopening and identifying after its ports are back).
int RestartFlashedStick(Job& job) {
  job.EnterStage(JobStageKind::Restarting);
  job.engine().StreamReset();
  job.Wait(kSteps.afterStreamResetMs);
  if (!job.WaitForPorts(kStickWaits.job) || !ReopenAndIdentify(job)) {
    if (job.stopping()) return 0;
    if (job.StopRequested()) return EndStoppedMidUpdate(job);
    return job.EndInFailure(kJobEndings.restart);
  }
  if (!job.SameStickBack()) return 0;
  job.host().ShowPortLabel(job.line());
  return 1;
}

// NV item 22 goes back only when it was read before.
int WriteBackItem22(Job& job) {
  if (job.haveSavedItem) {
    std::uint16_t status = 0;
    job.TriesWaitingAfterEach(kSteps.savedItemWrite,
                              [&] { return job.engine().WriteNvItem(kSavedNvItem, job.savedItem.data(), &status); });
  }
  return 1;
}

// A resumed update restores the kept backup only into the stick it came from.
bool ResumedStickOwnsBackup(Job& job) {
  if (job.withoutBackup) return true;
  NvJournal journal;
  if (!UnfinishedJournalOf(job.env(), job.line(), &journal)) return true;
  std::uint32_t esn = 0;
  const bool read = job.TriesWaitingAfterEach(Tries{3, 200}, [&] { return job.engine().ReadEsn(&esn); }) != 0;
  if (read && esn == journal.esn) return true;
  job.host().FinishJob(job.line(),
                       read ? FormatIn(JobText::EsnNotBackups, job.german(), esn, journal.esn)
                            : job.Text(JobText::EsnUnreadForResume),
                       JobResult::FailedRestartByHand);
  job.host().SetLineIcon(job.line(), static_cast<int>(LinePicture::Fail));
  return false;
}

int RestoreNv(Job& job) {
  JobEnvironment& env = job.env();
  CLumardDoc& doc = env.doc;
  const int L = job.line();
  const auto policy = static_cast<NvPolicy>(doc.nvPolicy.load());
  if (job.resumedFrom != StickLeftIn::None && job.KeepsJournal() && !ResumedStickOwnsBackup(job)) return 0;
  if (policy == NvPolicy::NoBackup || job.withoutBackup) return 1;
  int restored = 0;
  if (policy == NvPolicy::LoadDefaultFile) {
    restored = RestoreLineNvItems(env, L, doc.Line(0).record.Path(RecordPath::DefaultNvFile), policy);
  } else {
    restored = job.Retry(kSteps.restore, [&] { return RestoreLineNvItems(env, L, job.Path(RecordPath::NvFile), policy); });
  }
  if (restored) return 1;
  return job.EndInFailure(policy == NvPolicy::RestoreRfOnly ? kJobEndings.restoreRfOnly : kJobEndings.restore);
}

// Once the items are back the job runs to its end; only a stick that is not
// there to wait for lets a stop request end it here. The job goes on even
// without the stick; found, it shows the versions that the update brought.
int AwaitRestoredStick(Job& job) {
  if (!job.WaitForPorts(kStickWaits.job)) return job.StopRequested() ? EndStoppedMidUpdate(job) : 0;
  const bool back = ReopenAndIdentify(job) != 0;
  if (!job.SameStickBack()) return 0;
  if (back) job.host().ShowStickVersions(job.line());
  return 1;
}

int ClearUpdateFlag(Job& job) {
  job.host().ShowPortLabel(job.line());
  job.Wait(kSteps.afterComebackMs);
  job.TriesWaitingAfterEach(kSteps.flagOff, [&] { return job.engine().SetFlagAA(0); });
  job.Wait(kSteps.afterFlagOffMs);
  return 1;
}

int RestoreAutorun(Job& job) {
  job.TriesWaitingAfterEach(kSteps.autorunOn, [&] { return job.engine().SetAutorun(1); });
  job.Wait(kSteps.afterAutorunOnMs);
  auto atCommand = [&](std::string_view command) {
    for (int i = 0; i < kSteps.atTries; ++i) {
      if (job.ctx().at.SendCommand(command)) return;
      job.ReopenModem();
      job.Wait(kSteps.atRetryPauseMs);
    }
  };
  atCommand("AT+WCDRUN=F");
  job.Wait(kSteps.afterRunFMs);
  atCommand("AT+WCDRUN=9");
  job.Wait(kSteps.afterRun9Ms);
  return 1;
}

// The last reset. A run of one line ends with its job; with several lines
// the others still need the images and the connection manager stays
// stopped: the close does both once every job has ended.
int ResetStick(Job& job) {
  job.TriesWaitingAfterEach(kSteps.endOffline, [&] { return job.engine().GoOffline(); });
  job.TriesWaitingAfterEach(kSteps.endReset, [&] { return job.engine().ResetPhone(); });
  job.runEnds = job.host().RunEndsWithJob();
  if (job.runEnds) lx70::DeleteImageFiles(job.files());
  return 1;
}

int LastPause(Job& job) {
  job.Wait(kSteps.lastPauseMs);
  return 1;
}

// The job's end: its success shown, or, without a backup to restore, not a
// success.
int ReportSuccess(Job& job) {
  JobHost& host = job.host();
  const int L = job.line();
  const bool runEnds = job.runEnds;
  if (runEnds) host.RestartConnectionManagerIfFound();
  if (job.withoutBackup) {
    // The firmware is in, but nothing could give the items back.
    host.FinishJob(L, job.Text(JobText::WrittenWithoutBackup), JobResult::FailedRestartByHand);
    return 0;
  }
  if (!runEnds) {
    // The line is free for its next stick.
    host.FinishJob(L, job.Text(JobText::SucceededStatus), JobResult::PassedKeep);
    return 1;
  }
  job.Status(job.Text(JobText::SucceededStatus));
  job.StopRunning();
  job.dialogs().OwnBox(kUpdaterTitle, job.Text(JobText::Succeeded), BoxIcon::Information);
  host.EndProcess(0);
  return 1;
}

// The update in order: the stick prepared in its own firmware and switched
// into its downloader, then the firmware written, the stick restarted, its
// NV items and flags restored. A resumed update starts at the firmware write.
constexpr JobStep kUpdateSteps[] = {
    {.run = QuietStick, .progress = 1, .stage = JobStageKind::Identifying},
    {.run = RebootStick, .progress = 2},
    {.run = AwaitRebootedStick, .progress = 3},
    {.run = ReopenRebootedStick, .progress = 7},
    {.run = KeepItem22AndCheck, .progress = 8},
    {.run = BackUpNv, .progress = 9},
    {.run = CheckVersionsAndAnswerChallenge, .progress = 20, .stage = JobStageKind::Switching},
    // From here on the journal keeps the backup for a later run.
    {.run = SwitchToDownloader, .journal = NvStage::Downloader, .unwritten = &kJobEndings.nvNotReady},
    {.run = ConfirmStillRunning, .progress = 21},

    {.run = LoadProgrammer, .stage = JobStageKind::LoadingProgrammer},
    {.run = StartProgrammer, .progress = 22},
    {.run = WriteImages, .journal = NvStage::Programmer},
    {.run = RestartFlashedStick, .progress = 80, .journal = NvStage::Restart},
    {.run = WriteBackItem22, .progress = 81, .stage = JobStageKind::RestoringNv, .journal = NvStage::Restore},
    {.run = RestoreNv, .progress = 82},
    {.run = AwaitRestoredStick, .progress = 95, .stage = JobStageKind::Finishing},
    {.run = ClearUpdateFlag, .progress = 96},
    {.run = RestoreAutorun, .progress = 97},
    {.run = ResetStick, .progress = 98},
    {.run = LastPause, .progress = 99},
    {.run = ReportSuccess, .progress = 100},
};
// Where a resumed update starts.
constexpr std::size_t kFirstWriteStep = 9;
static_assert(kUpdateSteps[kFirstWriteStep].run == LoadProgrammer);

// The start of a resumed update: the status header, what is known of the
// stick's NV backup, and the engine in the protocol the stick speaks now.
void ResumeInterrupted(Job& job, StickLeftIn from) {
  const int L = job.line();
  job.resumedFrom = from;
  job.Progress(kUpdateSteps[0].progress);
  WriteStatusHeader(job);
  job.Status(LeftInText(from, job.german()));
  NvJournal journal;
  if (job.KeepsJournal() && UnfinishedJournalOf(job.env(), L, &journal)) {
    job.Status(FormatIn(JobText::ResumedWithBackup, job.german(), journal.time.c_str()));
  } else {
    job.withoutBackup = true;
    job.Status(job.Text(JobText::ResumedWithoutBackup));
  }
  job.engine().SetMode(from == StickLeftIn::Downloader ? ProtocolMode::DmssDownload : ProtocolMode::Streaming);
}

}  // namespace

int RunDownloadJob(JobEnvironment& env, int line) {
  // The line keeps its place while its stick is away, so no other stick
  // takes it and the job waits for its own stick only.
  struct PlaceHold {
    LinePlaces& places;
    int line;
    PlaceHold(LinePlaces& p, int l) : places(p), line(l) { places.Hold(line, true); }
    ~PlaceHold() { places.Hold(line, false); }
    PlaceHold(const PlaceHold&) = delete;
    PlaceHold& operator=(const PlaceHold&) = delete;
  } hold(env.doc.Places(), line);
  Job job(env, line);
  job.PlanStages(SizesOf(job));
  const auto from = static_cast<StickLeftIn>(job.ctx().leftIn.exchange(static_cast<std::int32_t>(StickLeftIn::None)));
  std::span<const JobStep> steps = kUpdateSteps;
  if (from == StickLeftIn::None) {
    job.ReadStartEsn();
  } else {
    ResumeInterrupted(job, from);
    steps = steps.subspan(kFirstWriteStep);
  }
  return RunSteps(job, steps);
}

}  // namespace lx70
