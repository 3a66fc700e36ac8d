#include "app/service_commands.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/app_texts.h"
#include "app/run_summary.h"
#include "base/dialogs.h"
#include "base/json_line.h"
#include "base/line_notifications.h"
#include "base/text.h"
#include "discovery/port_finder.h"
#include "firmware/embedded_files.h"
#include "firmware/image_check.h"
#include "jobs/line_operations.h"
#include "jobs/lumard_doc.h"
#include "jobs/port_search.h"
#include "nv/nv_backup.h"
#include "nv/nv_context.h"
#include "nv/nv_policy.h"
#include "nv/nv_restore.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/locale.h"
#include "platform/resources.h"
#include "platform/stick_identity.h"
#include "ui/lumard_view.h"
#include "ui/main_frame.h"
#include "ui/ui_texts.h"

namespace lx70 {
namespace {

void PrintLine(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  // Flushed line by line, so progress appears as it happens even when the stream is a pipe or
  // file.
  std::fflush(out);
}

// The notifications of the NV layer, as lines on the stream.
class ConsoleNotifications final : public LineNotifications {
 public:
  explicit ConsoleNotifications(std::FILE* out) : out_(out) {}
  void AppendStatus(int, std::string_view text, bool) override { PrintLine(out_, text); }
  void SetProgress(int, int percent) override {
    percent = std::min(percent, 100);
    // Repeats are dropped after the cap: 41, 41, 42 prints two lines, and 100 followed by 130
    // prints one. The initial -1 lets a first 0 through.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    PrintLine(out_, Format("progress %d%%", percent));
  }
  void SetLineIcon(int, int) override {}
  void UpdateLineControls(int, bool) override {}
  void ShowPortLabel(int) override {}
  void ShowVersionTexts(int) override {}
  void FinishJob(int, std::string_view text, JobResult) override { PrintLine(out_, text); }

 private:
  std::FILE* out_;
  int lastPercent_ = -1;
};

// "[caption] text"; built by appending (GCC 12's -Wrestrict misfires on the
// chained operator+ at -O3).
std::string BoxLine(std::string_view caption, std::string_view text) {
  std::string line;
  line += '[';
  line += caption;
  line += "] ";
  line += text;
  return line;
}

// Boxes as lines; each answered with its default (OK, or No).
class ConsoleDialogs final : public Dialogs {
 public:
  ConsoleDialogs(std::FILE* out, UserPathMapper userPath) : out_(out), userPath_(std::move(userPath)) {}
  BoxAnswer ShowBox(const BoxRequest& request) override {
    PrintLine(out_, BoxLine(request.caption, request.text));
    return request.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
  }
  void ShowFileError(FileErrorCause cause, std::string_view fileName) override {
    const std::string shown = userPath_ ? userPath_(fileName) : std::string(fileName);
    PrintLine(out_, BoxLine(kProgramName, FileErrorText(cause, shown)));
  }
  std::optional<std::string> AskSaveFileName(std::string_view) override { return std::nullopt; }

 private:
  std::FILE* out_;
  UserPathMapper userPath_;
};

// The serial devices as the commands see them: why the last open of each
// port failed, so that a stick held by another program is told apart from
// no stick at all.
class OpenRecorder final : public SerialDevices {
 public:
  explicit OpenRecorder(SerialDevices& inner) : inner_(inner) {}
  std::unique_ptr<SerialChannel> Open(std::string_view devicePath, std::string_view settings,
                                      SerialError* why) override {
    SerialError cause = SerialError::None;
    std::unique_ptr<SerialChannel> channel = inner_.Open(devicePath, settings, &cause);
    if (why != nullptr) *why = cause;
    std::lock_guard lock(mutex_);
    last_[ComPortNumber(devicePath)] = channel ? SerialError::None : cause;
    return channel;
  }
  SerialPortDetails Details(int portNumber, bool findHolder) override {
    return inner_.Details(portNumber, findHolder);
  }
  SerialError LastFailure(int port) const {
    std::lock_guard lock(mutex_);
    const auto it = last_.find(port);
    return it == last_.end() ? SerialError::None : it->second;
  }

 private:
  SerialDevices& inner_;
  mutable std::mutex mutex_;
  std::map<int, SerialError> last_;
};

enum class FindResult { Identified, LeftIn, NotFound, Busy };

// One line's worth of the updater: the document's line 1 with its engine
// and AT channel, found and identified as the port search does it.
class AttachedStick {
 public:
  explicit AttachedStick(const ServiceCommandEnvironment& environment)
      : environment_(environment),
        recorder_(*environment.platform.serial),
        doc_(recorder_, *environment.platform.clock,
             DocumentSettings{environment.platform.locale->SystemDefaultLanguage(),
                              environment.serviceCode}) {}

  // Identified, or LeftIn when it answers only its downloader or programmer
  // (Line().LeftIn()); NotFound when no stick came within the wait, Busy
  // when one was listed but another program held its port until then.
  // Line 1 waits for a stick up to the command's bound; the other lines
  // (info with several sticks attached) take one look.
  FindResult Find(int index = 0) {
    Clock& clock = *environment_.platform.clock;
    LineContext& line = doc_.Line(index);
    const std::uint32_t start = clock.TickCount();
    const std::uint32_t waitMs = index == 0 ? environment_.findWaitMs : 0;
    std::int32_t probedPort = 0;
    bool busy = false;
    FindResult result = FindResult::NotFound;
    // A look ends the wait once the stick is identified or known to be left
    // in its downloader or programmer.
    auto lookAndIdentify = [&] {
      // Line 1 takes the first stick listed and keeps it: with several
      // sticks attached every look describes the same one.
      const LinePlaces::Look look = doc_.Places().LookFor(*environment_.platform.registry, index);
      const std::int32_t diag = look.diagPort;
      const std::int32_t data = look.dataPort;
      if (!look.found || diag == 0) return false;
      line.record.SetNumber(RecordNumber::DiagPort, diag);
      line.record.SetNumber(RecordNumber::DataPort, data);
      const bool opened = doc_.OpenDiagPort(index, diag, kBaudRate) == 1;
      busy = !opened && recorder_.LastFailure(diag) == SerialError::Busy;
      if (busy) busyPort_ = diag;
      if (data != 0) doc_.OpenDataPort(index, data, kBaudRate);
      if (!opened) return false;
      const auto pause = [&clock](std::uint32_t ms) {
        clock.Sleep(ms);
        return true;
      };
      if (SendServiceCodeAndIdentify(doc_, index, pause) == Identification::Identified) {
        result = FindResult::Identified;
        return true;
      }
      // Silent to DIAG: perhaps left in the middle of an update. Each
      // port is asked once (a silent one costs the no-ops' time-outs).
      if (diag == probedPort) return false;
      probedPort = diag;
      const StickLeftIn where = ProbeLeftIn(line.engine);
      line.leftIn.store(static_cast<std::int32_t>(where));
      if (where == StickLeftIn::None) return false;
      result = FindResult::LeftIn;
      return true;
    };
    PortWait wait;
    wait.clock = &clock;
    wait.look = lookAndIdentify;
    wait.pacing = kStickWaits.command;
    wait.afterLook = [&](int, bool) { return clock.TickCount() - start < waitMs; };
    if (WaitForStickPorts(wait)) return result;
    return busy ? FindResult::Busy : FindResult::NotFound;
  }

  // The busy port as the user knows it, and who holds it.
  RunEnding BusyEnding() {
    RunEnding ending;
    ending.outcome = RunOutcome::Busy;
    ending.exitCode = kExitBusy;
    ending.busyPort = Format("COM%d", busyPort_);
    const SerialPortDetails details = recorder_.Details(busyPort_, true);
    if (!details.device.empty()) ending.busyPort += " (" + details.device + ")";
    ending.busyHolder = details.holder;
    return ending;
  }

  CLumardDoc& Doc() { return doc_; }
  LineContext& Line(int index = 0) { return doc_.Line(index); }

 private:
  const ServiceCommandEnvironment& environment_;
  OpenRecorder recorder_;
  CLumardDoc doc_;
  int busyPort_ = 0;
};

bool German(const ServiceCommandEnvironment& environment) {
  return environment.platform.locale->SystemDefaultLanguage() == kLangGermanGermany;
}

std::FILE* ErrorStream(const ServiceCommandEnvironment& environment) {
  return environment.err != nullptr ? environment.err : environment.out;
}

// The search's first words, on the error stream: nothing is silent for the
// seconds of the wait.
void SaySearching(const ServiceCommandEnvironment& environment) {
  PrintLine(ErrorStream(environment),
            FormatIn(AppText::SearchingForStick, German(environment), unsigned{kStickVendorId}));
}

// No stick, or a busy one: the summary on the error stream (with what to
// check), the result event in JSON; returns the exit code.
int EndWithout(const ServiceCommandEnvironment& environment, RunEnding ending) {
  const bool german = German(environment);
  for (const std::string& line : RunSummaryLines(ending, german)) PrintLine(ErrorStream(environment), line);
  if (environment.json) PrintLine(environment.out, RunEndingJson(ending, german));
  return ending.exitCode;
}

int EndWithout(const ServiceCommandEnvironment& environment, AttachedStick& stick, FindResult found) {
  if (found == FindResult::Busy) return EndWithout(environment, stick.BusyEnding());
  RunEnding ending;
  ending.outcome = RunOutcome::NoStick;
  ending.exitCode = kExitNoStick;
  return EndWithout(environment, ending);
}

// The commands talk to the stick, so they keep out of a running updater's
// way (and it out of theirs) with its single-instance lock. false, with the
// updater's own text printed, when another copy holds it.
bool TakeInstanceLock(const ServiceCommandEnvironment& environment, std::unique_ptr<InstanceHandle>* handle) {
  if (environment.platform.instances == nullptr) return true;
  bool existed = false;
  *handle = environment.platform.instances->Create(kInstanceMutexName, &existed);
  if (!existed) return true;
  handle->reset();
  const std::string_view text = InLanguage(UiText::SecondCopy, German(environment));
  if (environment.json) {
    PrintLine(environment.out, JsonLine("box").Text("caption", kUpdaterTitle).Text("text", text).Text("answer", "OK").Done());
    PrintLine(environment.out, JsonLine("result").Number("exit", kExitBusy).Text("outcome", "busy").Done());
  } else {
    PrintLine(environment.out, BoxLine(kUpdaterTitle, text));
  }
  return false;
}

// text with the command's file named as the user named it.
std::string WithUserPath(std::string text, std::string_view windowsPath, const UserPathMapper& userPath) {
  if (!userPath || windowsPath.empty()) return text;
  const std::string shown = userPath(windowsPath);
  for (std::size_t at = text.find(windowsPath); at != std::string::npos; at = text.find(windowsPath, at + shown.size())) {
    text.replace(at, windowsPath.size(), shown);
  }
  return text;
}

// Why an NV command failed: the NV layer's own reason, else the device's.
std::string FailureReason(NvContext& context) {
  if (!context.failure.empty()) return context.failure;
  const std::string& device = context.engine.LastError();
  return device.empty() ? std::string("the stick did not answer") : device;
}

int RunNvCommand(const ServiceCommandEnvironment& environment, std::string_view nvFilePath,
                 bool backup) {
  std::FILE* out = environment.out;
  std::unique_ptr<InstanceHandle> instance;
  if (!TakeInstanceLock(environment, &instance)) return kExitBusy;
  AttachedStick stick(environment);
  SaySearching(environment);
  const FindResult found = stick.Find();
  if (found == FindResult::LeftIn) {
    // Its NV items cannot be reached before the update is finished.
    PrintLine(out, LeftInText(stick.Line().LeftIn(), stick.Doc().German()));
    PrintLine(out, "Run the updater to finish the update first.");
    return 1;
  }
  if (found != FindResult::Identified) return EndWithout(environment, stick, found);
  PrintLine(out, Format("stick on COM%d", stick.Line().record.DiagPort()));
  ConsoleNotifications notifications(out);
  ConsoleDialogs dialogs(out, environment.userPath);
  Resources* resources = environment.platform.resources;
  const bool german = stick.Doc().German();
  NvContext context{stick.Line().engine,
                    *environment.platform.files,
                    *environment.platform.clock,
                    notifications,
                    dialogs,
                    0,
                    german,
                    [resources](std::uint8_t* block) {
                      if (resources == nullptr) return 0;
                      const auto image = resources->Find(kEmbeddedFileType, kAmssResourceId);
                      return image ? DownloadCheckBlockFromImage(*image, block) : 0;
                    }};
  if (backup) {
    if (BackupNvItems(context, nvFilePath) != 1) {
      PrintLine(out, "NV backup failed: " + WithUserPath(FailureReason(context), nvFilePath, environment.userPath));
      return 1;
    }
    PrintLine(out, "NV backup written.");
    return 0;
  }
  if (!CheckNvBackupOwner(context, nvFilePath) ||
      RestoreNvItems(context, nvFilePath, NvPolicy::RestoreRfAndImei) != 1) {
    PrintLine(out, "NV restore failed: " + WithUserPath(FailureReason(context), nvFilePath, environment.userPath));
    return 1;
  }
  PrintLine(out, "NV items restored.");
  return 0;
}

// "COM7 /dev/ttyUSB2 (/dev/serial/by-id/...)", as far as the host knows.
std::string PortText(const Platform& platform, int port) {
  std::string text = Format("COM%d", port);
  // false skips the search for a program holding the port, which this text does not show.
  const SerialPortDetails details = platform.serial->Details(port, false);
  if (!details.device.empty()) text += " " + details.device;
  if (!details.stableName.empty()) text += " (" + details.stableName + ")";
  return text;
}

}  // namespace

int DownloadCheckBlockFromImage(std::span<const std::uint8_t> image, std::uint8_t* block) {
  // Only offsets that are multiples of 4 are tried: a marker at 8 is found, one at 6 is not.
  // Adding the marker's size in the bound keeps the comparison inside the image, and an image
  // shorter than the marker gives 0.
  for (std::size_t offset = 0; offset + kDownloadCheckMarker.size() <= image.size(); offset += 4) {
    if (std::equal(kDownloadCheckMarker.begin(), kDownloadCheckMarker.end(), image.begin() + static_cast<std::ptrdiff_t>(offset))) {
      // The caller's block must have room for kDownloadCheckBlockSize bytes. Close to the image's
      // end fewer are copied, and the rest of the block keeps what it held.
      const std::size_t length = std::min(kDownloadCheckBlockSize, image.size() - offset);
      std::memcpy(block, image.data() + offset, length);
      return 1;
    }
  }
  return 0;
}

namespace {

// What info prints of one line's stick.
void PrintStick(const ServiceCommandEnvironment& environment, AttachedStick& stick, int index, bool identified) {
  std::FILE* out = environment.out;
  LineContext& line = stick.Line(index);
  if (!identified) {
    PrintLine(out, Format("diagnostic port: COM%d", line.record.DiagPort()));
    if (line.LeftIn() == StickLeftIn::None) {
      PrintLine(out, "stick state: not answering");
      return;
    }
    PrintLine(out, "stick state: " + std::string(LeftInState(line.LeftIn())));
    PrintLine(out, LeftInText(line.LeftIn(), stick.Doc().German()));
    return;
  }
  const auto orNull = [](std::string text) { return text.empty() ? std::string(kNoVersion) : text; };
  PrintLine(out, "diagnostic port: " + PortText(environment.platform, line.record.DiagPort()));
  PrintLine(out, line.record.DataPort() != 0 ? "modem port: " + PortText(environment.platform, line.record.DataPort())
                                             : std::string("modem port: none"));
  PrintLine(out, "firmware version: " + orNull(line.FirmwareVersion()));
  PrintLine(out, "Windows software version: " + orNull(line.VersionSlot(kSlotWindows)));
  PrintLine(out, "Mac software version: " + orNull(line.VersionSlot(kSlotMac)));
  std::uint32_t esn = 0;
  PrintLine(out, line.engine.ReadEsn(&esn) ? Format("ESN: %08x", esn) : std::string("ESN: unreadable"));
}

// info --json: one "found" event per stick ("line" and "place" when
// several are attached).
void PrintStickJson(const ServiceCommandEnvironment& environment, AttachedStick& stick, int index, bool identified,
                    bool several) {
  LineContext& line = stick.Line(index);
  const auto orNull = [](std::string text) { return text.empty() ? std::string(kNoVersion) : text; };
  const auto port = [&](JsonLine& json, const std::string& role, int number) {
    if (number == 0) {
      json.Null(role + "_port");
      return;
    }
    const SerialPortDetails details = environment.platform.serial->Details(number, false);
    json.Text(role + "_port", Format("COM%d", number));
    if (details.device.empty()) {
      json.Null(role + "_device");
    } else {
      json.Text(role + "_device", details.device);
    }
    if (details.stableName.empty()) {
      json.Null(role + "_by_id");
    } else {
      json.Text(role + "_by_id", details.stableName);
    }
  };
  JsonLine json("found");
  if (several) {
    json.Number("line", index + 1).Text("place", stick.Doc().Places().PlaceOf(index).value_or(""));
  }
  json.Text("state", identified                                ? std::string_view("normal")
                     : line.LeftIn() == StickLeftIn::None ? std::string_view("not answering")
                                                          : LeftInState(line.LeftIn()));
  port(json, "diagnostic", line.record.DiagPort());
  port(json, "modem", identified ? line.record.DataPort() : 0);
  if (identified) {
    json.Text("firmware", orNull(line.FirmwareVersion()))
        .Text("windows", orNull(line.VersionSlot(kSlotWindows)))
        .Text("mac", orNull(line.VersionSlot(kSlotMac)));
  }
  std::uint32_t esn = 0;
  if (identified && line.engine.ReadEsn(&esn) != 0) {
    json.Text("esn", Format("%08x", esn));
  } else {
    json.Null("esn");
  }
  PrintLine(environment.out, json.Done());
}

}  // namespace

int RunInfoCommand(const ServiceCommandEnvironment& environment) {
  std::FILE* out = environment.out;
  std::unique_ptr<InstanceHandle> instance;
  if (!TakeInstanceLock(environment, &instance)) return kExitBusy;
  AttachedStick stick(environment);
  // Every stick attached takes a line, as the updater's lines would.
  stick.Doc().Places().SetLinesInUse(kLineCount);
  SaySearching(environment);
  const FindResult found = stick.Find(0);
  if (found == FindResult::NotFound || found == FindResult::Busy) return EndWithout(environment, stick, found);
  std::vector<std::pair<int, bool>> lines = {{0, found == FindResult::Identified}};
  for (int index = 1; index < kLineCount; ++index) {
    if (!stick.Doc().Places().PlaceOf(index)) continue;
    lines.emplace_back(index, stick.Find(index) == FindResult::Identified);
  }
  for (const auto& [index, identified] : lines) {
    if (environment.json) {
      PrintStickJson(environment, stick, index, identified, lines.size() > 1);
      continue;
    }
    // One stick reads as it always has; several say which line each takes.
    if (lines.size() > 1) {
      PrintLine(out, Format("line %d: stick at %s", index + 1,
                            stick.Doc().Places().PlaceOf(index).value_or("an unknown place").c_str()));
    }
    PrintStick(environment, stick, index, identified);
  }
  for (const std::string& place : stick.Doc().Places().Waiting()) {
    PrintLine(out, environment.json ? JsonLine("waiting").Text("place", place).Done()
                                    : "another stick at " + place + " waits for a free line");
  }
  if (environment.json) PrintLine(out, JsonLine("result").Number("exit", 0).Text("outcome", "found").Done());
  return 0;
}

int RunNvBackupCommand(const ServiceCommandEnvironment& environment, std::string_view nvFilePath) {
  return RunNvCommand(environment, nvFilePath, true);
}

int RunNvRestoreCommand(const ServiceCommandEnvironment& environment, std::string_view nvFilePath) {
  return RunNvCommand(environment, nvFilePath, false);
}

}  // namespace lx70
