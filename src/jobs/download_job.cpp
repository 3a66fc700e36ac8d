#include "jobs/download_job.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "firmware/image_catalogue.h"
#include "firmware/image_check.h"
#include "jobs/line_operations.h"
#include "jobs/port_search.h"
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
constexpr int kStagePasses = 20;
constexpr int kComebackPasses = 60;

constexpr std::string_view kFailureCaption = "Error";
constexpr std::string_view kFailureBoxText = "Download failure, Please download again!";
constexpr std::string_view kGermanFailed = "Download fehlgeschlagen";
constexpr std::string_view kGermanFailedBang = "Download fehlgeschlagen!";
constexpr std::string_view kReinsertEnglish =
    "Please reinsert the Stick, then press \"OK\" to finish the update.";
constexpr std::string_view kReinsertGerman =
    "Bitte stecken Sie das Ger-t erneut ein und best-tigen Sie mit \"OK\" um das Update abzuschlie-en.";
constexpr std::string_view kCarrierEnglish = "Selected Update Version does not apply to your device!";
constexpr std::string_view kCarrierGerman = "Gewählte Software Version stimmt nicht mit dem Gerät überein!";

// What a retry does before its next try: wait, reopen a port, wait again.
enum class Reopen { None, Diag, Modem };
struct Pause {
  std::uint32_t before = 0;
  Reopen reopen = Reopen::None;
  std::uint32_t after = 0;
};
// The pauses between the tries of one step (at most five).
struct Pauses {
  constexpr Pauses() = default;
  constexpr Pauses(std::initializer_list<Pause> list) {
    for (const Pause& p : list) items[count++] = p;
  }
  const Pause* begin() const { return items.data(); }
  const Pause* end() const { return items.data() + count; }
  std::array<Pause, 5> items{};
  std::size_t count = 0;
};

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

  JobEnvironment& env() { return env_; }
  int line() const { return line_; }
  bool german() const { return german_; }
  LineContext& ctx() { return ctx_; }
  ProtocolEngine& engine() { return engine_; }
  JobHost& host() { return env_.host; }
  Dialogs& dialogs() { return env_.dialogs; }
  FileSystem& files() { return *env_.platform.files; }
  bool stopping() const { return env_.doc.Stopping(); }

  void Wait(std::uint32_t ms) {
    if (ms > 0) clock_.Sleep(ms);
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
      Do(p);
      if (op()) return 1;
    }
    return 0;
  }
  // Up to tries tries; waitMs after every failed one.
  template <typename Op>
  int TriesWaitingAfterEach(int tries, std::uint32_t waitMs, Op op) {
    for (int i = 0; i < tries; ++i) {
      if (op()) return 1;
      Wait(waitMs);
    }
    return 0;
  }

  std::string Text(std::string_view english, std::string_view germanText) const {
    return std::string(german_ ? germanText : english);
  }
  void Status(std::string_view text) { host().AppendStatus(line_, text, true); }
  void Progress(int percent) { host().SetProgress(line_, percent); }
  void FailureBox(std::string_view text) { dialogs().OwnBox(kFailureCaption, text, BoxIcon::Error); }
  void StopRunning() { ctx_.running.store(0); }
  std::string Path(RecordPath field) const { return ctx_.record.Path(field); }

  // The NV policies that back up before the download and keep a journal.
  bool KeepsJournal() const {
    const auto policy = static_cast<NvPolicy>(env_.doc.nvPolicy.load());
    return policy == NvPolicy::RestoreRfOnly || policy == NvPolicy::RestoreRfAndImei;
  }
  // How far the update got, in the journal beside the line's NV backup.
  void MarkStage(NvStage stage) {
    if (KeepsJournal()) MarkLineNvStage(env_, Path(RecordPath::NvFile), stage);
  }

  // Calls FindStickPorts until it finds the stick, waiting afterPollMs after
  // each call; onMiss(n) runs after the n-th unsuccessful call. false when
  // the workers are being stopped.
  template <typename OnMiss>
  bool WaitForPorts(std::uint32_t afterPollMs, OnMiss onMiss) {
    for (int misses = 0;;) {
      if (stopping()) return false;
      const int found = FindLinePorts(env_);
      Wait(afterPollMs);
      if (found) return true;
      onMiss(++misses);
    }
  }
  bool WaitForPorts(std::uint32_t afterPollMs) {
    return WaitForPorts(afterPollMs, [](int) {});
  }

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
};

// ---- stages ----

struct StageRules {
  std::uint8_t type;
  bool hasHeader;
  RecordPath header;
  RecordPath image;
  Pauses openPauses;
  Pauses writePauses;
  Pauses closePauses;
  std::string_view headerOpenFail;
  std::string_view imageOpenFail;
  std::string_view lengthFail;  // empty: the length is not tested
  bool imageLengthTested;
  std::string_view openFail;
  std::string_view closeFail;
  int progressStart;  // 0: no progress
  int progressEnd;
};

constexpr Pause kReopenDiagAfter2000{0, Reopen::Diag, 2000};
constexpr Pause kReopenModemAfter2000{0, Reopen::Modem, 2000};

const StageRules& RulesOf(ImageStage stage) {
  static const StageRules kRules[kImageStageCount] = {
      {2, false, RecordPath::LxsblHdCfgData, RecordPath::LxsblHdCfgData,
       {{2000}, kReopenDiagAfter2000}, {{500}, kReopenDiagAfter2000}, {{500}, kReopenDiagAfter2000},
       "", "open file fail!", "The length of file is not correct", true,
       "进入Secondbootloaderheader模式失败!", "ClosePacket error", 0, 0},
      {3, false, RecordPath::Lxsbl, RecordPath::Lxsbl,
       {{500}, kReopenDiagAfter2000}, {{500}, kReopenDiagAfter2000}, {{500}, kReopenDiagAfter2000},
       "", "open file fail!", "The length of file is not correct", true,
       "enter Secondbootloader mode fail!", "ClosePacket error", 0, 0},
      {4, true, RecordPath::OemsblHd, RecordPath::Oemsbl,
       {{2000}}, {{500}, kReopenDiagAfter2000}, {{500}, kReopenDiagAfter2000},
       "open file fail!", "open file fail!", "The length of file is not correct", true,
       "enter DownloadOEMbootloader mode fail!", "ClosePacket error", 0, 0},
      {5, true, RecordPath::AmssHd, RecordPath::Amss,
       {{2000}, {92000}}, {{2000}, kReopenModemAfter2000, {2000, Reopen::Modem, 2000}},
       {{500}, kReopenModemAfter2000},
       "打开文件失败！", "打开文件失败!", "文件长度不正确", false,
       "进入DownloadOEMbootloader模式失败!", "ClosePackert error", 26, 50},
      {10, true, RecordPath::NandPrgHd, RecordPath::NandPrgCombined,
       {{2000}, {2000}, {2000}}, {{2000}, kReopenModemAfter2000, {2000, Reopen::Modem, 2000}}, {},
       "打开文件失败！", "打开文件失败！", "文件长度不正确", false,
       "下载nandprghd失败!", "ClosePacket出错", 0, 0},
      {9, false, RecordPath::Efs, RecordPath::Efs,
       {{2000}, {2000}}, {{2000, Reopen::Modem, 2000}, {2000, Reopen::Modem, 2000}}, {{200}, {200}},
       "", "Open file fail", "", false,
       "Enter Download EFS mode fail!", "ClosePackert error", 51, 80},
  };
  return kRules[static_cast<int>(stage)];
}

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

int StreamImageImpl(Job& job, ImageStage stage) {
  const StageRules& rules = RulesOf(stage);
  ProtocolEngine& engine = job.engine();
  OpenImage image;
  std::vector<std::uint8_t> header;

  // 1. The header file read whole, or the image file opened first.
  if (rules.hasHeader) {
    switch (ReadSmallFile(job.files(), job.Path(rules.header), &header)) {
      case SmallFileStatus::Ok:
        break;
      case SmallFileStatus::OpenFailed:
        job.Status(rules.headerOpenFail);
        return 0;
      case SmallFileStatus::BadLength:
      case SmallFileStatus::TooLong:
        job.Status(rules.lengthFail);
        return 0;
    }
  } else if (!OpenStageImage(job, rules, &image)) {
    return 0;
  }

  // 2. Open the image on the stick.
  const std::uint8_t* headerData = header.empty() ? nullptr : header.data();
  const auto headerLength = static_cast<std::uint32_t>(header.size());
  if (!job.Retry(rules.openPauses,
                 [&] { return engine.StreamOpenMultiImage(rules.type, headerData, headerLength); })) {
    job.Status(rules.openFail);
    return 0;
  }

  // 3. The image file of a stage with a header.
  if (rules.hasHeader && !OpenStageImage(job, rules, &image)) return 0;

  // 4. Progress pacing of the two long stages.
  const bool paced = rules.progressStart != 0;
  int percent = rules.progressStart;
  std::uint64_t step = 0;
  std::uint64_t count = 0;
  if (paced) {
    job.Progress(percent);
    step = (image.length / kStreamBlock) / static_cast<std::uint64_t>(rules.progressEnd - rules.progressStart);
  }

  // 5. The blocks, from address 0; an empty file sends one empty block.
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
      return 0;
    }
    const auto address = static_cast<std::uint32_t>(offset);
    if (!job.Retry(rules.writePauses, [&] {
          return engine.StreamWrite(buffer.data(), address, static_cast<std::uint32_t>(length));
        })) {
      job.Status(engine.LastError());
      return 0;
    }
    offset += length;

    if (paced && ++count >= step) {
      ++percent;
      if (stage == ImageStage::ModemImage) {
        job.Wait(50);
        job.Progress(percent);
        if (percent % 15 == 0) job.Wait(2000);
      } else {
        job.Progress(percent);
        job.Wait(500);
      }
      count = 0;
      if (!job.ctx().Running()) {
        job.Status("downloading is stopped by manual!");
        return 0;
      }
    }
    if (last) break;
  }

  // 6. Close the image.
  image.file.reset();
  if (!job.Retry(rules.closePauses, [&] { return engine.StreamClose(); })) {
    job.Status(rules.closeFail);
    return 0;
  }
  return 1;
}

int LoadProgrammerImpl(Job& job) {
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

int StartProgrammerImpl(Job& job) {
  ProtocolEngine& engine = job.engine();
  // The fourth go is sent whatever happened: the programmer may run already.
  if (!job.Retry({{500}, kReopenDiagAfter2000}, [&] { return engine.DmssGo(0x0080, 0); })) {
    job.Do(kReopenDiagAfter2000);
    engine.DmssGo(0x0080, 0);
  }
  job.Wait(2000);
  if (!job.Retry({{2000}, kReopenDiagAfter2000}, [&] { return engine.StreamHello(); })) return 0;
  return job.Retry({{1000, Reopen::Diag, 0}, {1000, Reopen::Diag, 0}}, [&] { return engine.StreamNop(); });
}

int SendPartitionTableImpl(Job& job) {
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
  return job.Retry({{2000}, {2000}}, [&] {
    return job.engine().StreamPartitionTable(table.data(), static_cast<std::uint32_t>(table.size()));
  });
}

// 60 passes of reopening the ports and identifying the stick.
int ReopenAndIdentify(Job& job) {
  for (int pass = 0; pass < kComebackPasses; ++pass) {
    job.Wait(1000);
    job.TriesWaitingAfterEach(3, 2000, [&] { return job.ReopenModem(); });
    if (job.ReopenDiag() && job.env().doc.IdentifyStick(job.line())) return 1;
  }
  return 0;
}

int RestartStickImpl(Job& job) {
  job.engine().StreamReset();
  job.Wait(3000);
  if (!job.WaitForPorts(1000)) return 0;
  return ReopenAndIdentify(job);
}

int SwitchImpl(Job& job) {
  ProtocolEngine& engine = job.engine();
  if (!job.Retry({{300}, {3000}, {5000}}, [&] { return engine.SendCommand5C(); })) return 0;
  job.Wait(500);
  job.Retry({{300}}, [&] { return engine.SendSpc(); });
  job.Wait(50);
  if (!job.Retry({{300}, {5000}, {0, Reopen::Diag, 8000}}, [&] { return engine.GoOffline(); })) return 0;
  job.Wait(50);
  bool answered = false;
  for (int poll = 0; poll < 100 && !answered; ++poll) {
    if (engine.QueryStatus040E()) {
      answered = true;
    } else {
      job.Wait(500);
    }
  }
  if (!answered) {
    engine.QueryStatus040E();  // one last poll; its answer does not count
    return 0;
  }
  job.Wait(50);
  // The stick may already be leaving the bus: the outcome is not looked at.
  job.Retry({{3000}, {5000}, {0, Reopen::Diag, 8000}}, [&] { return engine.SwitchToDownloader(); });
  job.Wait(5000);
  if (!WaitForStickPorts(job.env(), {nullptr, [&] { return job.stopping(); }, nullptr})) return 0;
  job.ReopenDiag();
  if (!job.Retry({{2000}, {3000}, {5000, Reopen::Diag, 0}, {8000}, {0, Reopen::Diag, 10000}},
                 [&] { return engine.DmssNop(); })) {
    return 0;
  }
  std::uint8_t* parameters = job.ctx().flashParameters.data();
  return job.Retry({{5000}, {3000}, {5000}, {0, Reopen::Diag, 8000}},
                   [&] { return engine.DmssGetParameters(parameters); });
}

bool CarrierMatches(CLumardDoc& doc) {
  return doc.carrierVersionText.find(doc.requiredCarrierTag) != std::string::npos;
}

// ---- the two halves ----

// Part one: from the normal firmware into the DMSS downloader. 1 to go on.
int PrepareDevice(Job& job) {
  JobEnvironment& env = job.env();
  CLumardDoc& doc = env.doc;
  ProtocolEngine& engine = job.engine();
  LineContext& ctx = job.ctx();
  const int L = job.line();

  job.Progress(1);
  job.Status(job.Text("Downloading...", "Gerät wird aktualisiert..."));

  // Quiet the stick; none of this stops the job.
  job.TriesWaitingAfterEach(3, 3000, [&] { return engine.GoOffline(); });
  job.TriesWaitingAfterEach(3, 1000, [&] { return engine.SetFlagAA(1); });
  job.Wait(3000);
  job.Progress(2);
  job.TriesWaitingAfterEach(3, 2000, [&] { return engine.SetAutorun(0); });
  job.TriesWaitingAfterEach(3, 3000, [&] { return engine.GoOffline() && engine.ResetPhone(); });
  ctx.at.SendCommand("AT+WRST");
  job.Wait(10000);
  job.Progress(3);

  // The stick comes back; the user is asked once to re-plug it.
  if (!job.WaitForPorts(1000, [&](int misses) {
        if (misses == 5) job.FailureBox(job.Text(kReinsertEnglish, kReinsertGerman));
      })) {
    return 0;
  }
  job.Progress(7);
  FindLinePorts(env);
  job.TriesWaitingAfterEach(3, 2000, [&] { return job.ReopenDiag(); });
  job.host().ShowPortLabel(L);
  job.Progress(8);

  // The status header that opens the action log.
  job.host().SetStatusHistory(L, "Current Version : " + ctx.FirmwareVersion() + "\n" + "Download Version : " +
                                     doc.Line(0).record.Path(RecordPath::ImageFolder) + "\n" +
                                     "Armprg path : " + job.Path(RecordPath::Armprg) + "\n\n");

  // NV item 22, kept to be written back after the download.
  std::array<std::uint8_t, kNvItemSize> item{};
  std::uint16_t status = 0;
  if (job.TriesWaitingAfterEach(3, 200, [&] { return engine.ReadNvItem(kSavedNvItem, item.data(), &status); })) {
    job.savedItem.fill(0);
    std::memcpy(job.savedItem.data(), item.data(), kSavedNvKept);
    static_assert(kSavedNvKept < kSavedNvLength);
    job.haveSavedItem = true;
  }
  job.Wait(200);

  // The download check; its outcome is not looked at.
  std::array<std::uint8_t, kCheckBlockSize> block{};
  ReadLineDownloadCheckBlock(env, L, block.data());
  job.Retry({{200}, {1000}}, [&] { return engine.DownloadCheck(block.data(), kCheckSubsystemId); });
  job.Progress(9);

  // The NV backup.
  const auto policy = static_cast<NvPolicy>(doc.nvPolicy.load());
  bool nvReady = true;
  if (policy == NvPolicy::LoadDefaultFile) {
    // The file that will be restored is checked before anything is flashed.
    nvReady = CheckLineNvFile(env, L, doc.Line(0).record.Path(RecordPath::DefaultNvFile)) != 0;
  }
  if (policy == NvPolicy::RestoreRfOnly || policy == NvPolicy::RestoreRfAndImei) {
    const std::string folder = job.Path(RecordPath::NvFolder);
    bool ok = doc.CheckNvFolder(job.files(), job.dialogs(), folder) != 0;
    if (!ok) {
      job.Wait(200);
      ok = doc.CheckNvFolder(job.files(), job.dialogs(), folder) != 0;
    }
    if (ok) ok = SaveLineNvForUpdate(env, L, job.Path(RecordPath::NvFile)) != 0;
    nvReady = ok;
  }
  if (!nvReady) {
    job.StopRunning();
    if (job.german()) {
      job.Status(kGermanFailed);
    } else {
      job.FailureBox(kFailureBoxText);
    }
    return 0;
  }
  job.Progress(20);

  // Versions again, the carrier check and the challenge.
  for (int i = 0; i < 3; ++i) {
    VersionSlots slots{};
    engine.GetFourVersions(slots.data());
    ctx.SetVersionSlots(slots);
  }
  if (!CarrierMatches(doc)) {
    job.dialogs().OwnBox(kUpdaterTitle, job.Text(kCarrierEnglish, kCarrierGerman), BoxIcon::Exclamation);
    job.host().RequestFrameClose();
  }
  std::array<std::uint8_t, kChallengeSize> challenge{};
  if (job.Retry({{500}, {500}}, [&] { return engine.GetChallenge(challenge.data()); })) {
    std::array<std::uint8_t, kChallengeAnswerSize> answer{};
    if (ChallengeAnswer(challenge.data(), answer.data())) engine.SendChallengeAnswer(answer.data());
  }

  // Into the downloader, with one re-plug by the user as the fallback.
  job.MarkStage(NvStage::Downloader);
  if (!SwitchImpl(job)) {
    job.FailureBox(job.Text(kReinsertEnglish, kReinsertGerman));
    job.Wait(1000);
    for (;;) {
      if (job.stopping()) return 0;
      if (FindLinePorts(env)) break;
      job.Wait(1000);
    }
    job.TriesWaitingAfterEach(3, 2000, [&] { return job.ReopenModem(); });
    if (job.ReopenDiag() && doc.IdentifyStick(L)) job.host().ShowPortLabel(L);
    if (!SwitchImpl(job)) {
      if (job.stopping()) return 0;
      job.StopRunning();
      if (job.german()) {
        job.Status(kGermanFailed);
      } else {
        job.host().FinishJob(L, "switch to DownLoad mode fail!", 5);
        job.FailureBox(kFailureBoxText);
      }
      return 0;
    }
  }
  job.host().ShowPortLabel(L);
  job.Progress(21);

  if (!ctx.Running()) {
    if (job.german()) {
      job.host().FinishJob(L, kGermanFailed, 5);
    } else {
      job.host().FinishJob(L, "action stop!", 2);
    }
    job.host().SetLineIcon(L, static_cast<int>(LinePicture::Fail));
    return 0;
  }
  return 1;
}

// One pass of the stage series; true when it completed.
bool StagePass(Job& job, int pass) {
  ProtocolEngine& engine = job.engine();
  JobEnvironment& env = job.env();
  const int L = job.line();

  if (pass > 0) {
    job.Wait(2000);
    engine.StreamClose();
    job.Wait(2000);
    if (!job.Retry({{500}}, [&] { return engine.StreamNop(); })) {
      job.Wait(5000);
      return false;
    }
  }
  std::array<std::uint8_t, kStreamBlock> probe{};
  probe[0] = 'a';
  if (!job.Retry({{500}, kReopenDiagAfter2000},
                 [&] { return engine.StreamWrite(probe.data(), kProbeAddress, kStreamBlock); })) {
    job.Wait(5000);
    return false;
  }
  job.Wait(2000);
  if (!job.Retry({{500}, kReopenDiagAfter2000}, [&] { return engine.StreamSecurityMode(); })) return false;
  job.Progress(23);
  if (!job.Retry({{5000}, kReopenDiagAfter2000}, [&] { return SendPartitionTable(env, L); })) return false;
  job.Wait(2000);
  auto stage = [&](ImageStage s) { return [&env, L, s] { return StreamImage(env, L, s); }; };
  if (!job.Retry({{500}, kReopenDiagAfter2000}, stage(ImageStage::BootLoaderHeader))) return false;
  job.Progress(24);
  if (!job.Retry({{500}, {0}}, stage(ImageStage::SecondBootLoader))) {
    job.Wait(2000);
    return false;
  }
  if (!job.Retry({{500}, kReopenDiagAfter2000}, stage(ImageStage::OemBootLoader))) return false;
  job.Progress(25);
  if (!job.Retry({{2000}}, stage(ImageStage::ModemImage))) return false;
  job.Wait(10000);
  if (!StreamImage(env, L, ImageStage::NandProgrammer)) return false;
  if (!job.Retry({{2000}, {2000}}, stage(ImageStage::FileSystem))) return false;
  job.Progress(80);
  return true;
}

// Part two: programmer, images, restart, NV restore, flags, success.
int WriteFirmware(Job& job) {
  JobEnvironment& env = job.env();
  CLumardDoc& doc = env.doc;
  ProtocolEngine& engine = job.engine();
  LineContext& ctx = job.ctx();
  const int L = job.line();
  JobHost& host = job.host();

  if (!job.Retry({{200}}, [&] { return LoadProgrammer(env, L); })) {
    host.FinishJob(L, job.Text("Download armprg.bin fail!", kGermanFailedBang), 4);
    job.StopRunning();
    if (job.german()) {
      host.FinishJob(L, kGermanFailedBang, 4);
    } else {
      job.FailureBox(kFailureBoxText);
    }
    return 0;
  }
  job.Progress(22);
  job.Wait(5000);
  if (!StartProgrammer(env, L)) {
    host.FinishJob(L, job.Text("skip fail!", kGermanFailedBang), 4);
    job.StopRunning();
    return 0;
  }
  job.MarkStage(NvStage::Programmer);
  host.ShowPortLabel(L);

  bool failed = true;
  for (int pass = 0; pass < kStagePasses && failed; ++pass) failed = !StagePass(job, pass);
  if (failed) {
    if (job.german()) {
      host.FinishJob(L, kGermanFailedBang, 4);
    } else {
      host.FinishJob(L, "Download fail, please check the log file to get fail information!", 4);
      job.FailureBox(kFailureBoxText);
    }
    job.StopRunning();
    return 0;
  }

  job.MarkStage(NvStage::Restart);
  if (!RestartStick(env, L)) {
    if (job.stopping()) return 0;
    job.StopRunning();
    if (job.german()) {
      host.FinishJob(L, kGermanFailedBang, 4);
    } else {
      host.FinishJob(L, "reset modem fail!", 5);
      job.FailureBox(kFailureBoxText);
    }
    return 0;
  }
  host.ShowPortLabel(L);
  job.Progress(81);

  // NV item 22 goes back only when it was read before.
  if (job.haveSavedItem) {
    std::uint16_t status = 0;
    job.TriesWaitingAfterEach(3, 200, [&] { return engine.WriteNvItem(kSavedNvItem, job.savedItem.data(), &status); });
  }
  job.Progress(82);

  const auto policy = static_cast<NvPolicy>(doc.nvPolicy.load());
  job.MarkStage(NvStage::Restore);
  if (policy != NvPolicy::NoBackup) {
    int restored = 0;
    if (policy == NvPolicy::LoadDefaultFile) {
      restored = RestoreLineNvItems(env, L, doc.Line(0).record.Path(RecordPath::DefaultNvFile), policy);
    } else {
      restored = job.Retry({{2000}, {2000}},
                           [&] { return RestoreLineNvItems(env, L, job.Path(RecordPath::NvFile), policy); });
    }
    if (!restored) {
      const bool rfOnly = policy == NvPolicy::RestoreRfOnly;
      host.FinishJob(L, job.Text("Restore NV fail!", rfOnly ? "fehlgeschlagen" : kGermanFailed),
                     job.german() ? 4 : 5);
      host.SetLineIcon(L, static_cast<int>(LinePicture::Fail));
      return 0;
    }
  }

  job.Progress(95);
  if (!job.WaitForPorts(1000)) return 0;
  ReopenAndIdentify(job);  // the job goes on even without the stick
  job.Progress(96);
  host.ShowPortLabel(L);
  job.Wait(1000);

  job.TriesWaitingAfterEach(3, 2000, [&] { return engine.SetFlagAA(0); });
  job.Wait(500);
  job.Progress(97);
  job.TriesWaitingAfterEach(3, 2000, [&] { return engine.SetAutorun(1); });
  job.Wait(500);
  auto atCommand = [&](std::string_view command) {
    for (int i = 0; i < 3; ++i) {
      if (ctx.at.SendCommand(command)) return;
      job.ReopenModem();
      job.Wait(5000);
    }
  };
  atCommand("AT+WCDRUN=F");
  job.Wait(2000);
  atCommand("AT+WCDRUN=9");
  job.Wait(1000);
  job.Progress(98);
  job.TriesWaitingAfterEach(3, 3000, [&] { return engine.GoOffline(); });
  job.TriesWaitingAfterEach(3, 3000, [&] { return engine.ResetPhone(); });

  lx70::DeleteImageFiles(job.files());
  job.Progress(99);
  job.Wait(3000);
  job.Progress(100);
  host.RestartConnectionManagerIfFound();

  job.Status(job.Text("The update was successful.", "Update wurde erfolgreich durchgeführt."));
  job.StopRunning();
  job.dialogs().OwnBox(kUpdaterTitle,
                       job.Text("The update was successful.", "Das Update wurde erfolgreich durchgeführt."),
                       BoxIcon::Information);
  host.EndProcess(0);
  return 1;
}

// Runs one step of the job on its own, with the job's view of the line.
template <auto Step, typename... Args>
int RunStep(JobEnvironment& env, int line, Args... args) {
  Job job(env, line);
  return Step(job, args...);
}

}  // namespace

int SwitchToDownloadMode(JobEnvironment& env, int line) { return RunStep<SwitchImpl>(env, line); }
int LoadProgrammer(JobEnvironment& env, int line) { return RunStep<LoadProgrammerImpl>(env, line); }
int StartProgrammer(JobEnvironment& env, int line) { return RunStep<StartProgrammerImpl>(env, line); }
int SendPartitionTable(JobEnvironment& env, int line) { return RunStep<SendPartitionTableImpl>(env, line); }
int StreamImage(JobEnvironment& env, int line, ImageStage stage) {
  return RunStep<StreamImageImpl>(env, line, stage);
}
int RestartStick(JobEnvironment& env, int line) { return RunStep<RestartStickImpl>(env, line); }

int RunDownloadJob(JobEnvironment& env, int line) {
  Job job(env, line);
  if (!PrepareDevice(job)) return 0;
  return WriteFirmware(job);
}

}  // namespace lx70
