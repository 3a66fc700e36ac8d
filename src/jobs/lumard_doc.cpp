#include "jobs/lumard_doc.h"

#include <cstring>

#include "base/text.h"
#include "firmware/image_check.h"
#include "host/folders.h"
#include "jobs/job_texts.h"
#include "platform/locale.h"

namespace lx70 {
namespace {

// The box that refuses a document file, with the reason in the UI language.
std::string RefusalText(bool german, const std::string& name, const std::string& reason) {
  return FormatIn(JobText::DocumentRefused, german, name.c_str(), reason.c_str());
}

}  // namespace

LineContext::LineContext(SerialDevices& devices, Clock& clock) : engine(devices, clock), at(devices, clock) {}

// Returns a copy made under the lock, so the reader keeps a valid text while a worker sets a new
// one.
std::string LineContext::FirmwareVersion() const {
  std::lock_guard lock(textMutex_);
  return firmwareVersion_;
}

void LineContext::SetFirmwareVersion(std::string_view text) {
  std::lock_guard lock(textMutex_);
  // The field holds 256 bytes with its terminator.
  firmwareVersion_ = std::string(text.substr(0, 255));
}

// slot is not range-checked here and must be 0 to 8. FieldText is given the slot's width because
// the slots lie back to back in one array.
std::string LineContext::VersionSlot(int slot) const {
  std::lock_guard lock(textMutex_);
  return FieldText(versionSlots_.data() + static_cast<std::size_t>(slot) * kVersionSlotWidth, kVersionSlotWidth);
}

void LineContext::ClearVersionSlot(int slot) {
  std::lock_guard lock(textMutex_);
  std::memset(versionSlots_.data() + static_cast<std::size_t>(slot) * kVersionSlotWidth, 0, kVersionSlotWidth);
}

// All slots change under one lock, so no reader sees a half-written text. Two separate VersionSlot
// calls may still fall on either side of the change.
void LineContext::SetVersionSlots(const VersionSlots& slots) {
  std::lock_guard lock(textMutex_);
  versionSlots_ = slots;
}

void LineContext::ClearVersionSlots() {
  std::lock_guard lock(textMutex_);
  versionSlots_.fill(0);
}

CLumardDoc::CLumardDoc(SerialDevices& devices, Clock& clock, const DocumentSettings& settings)
    : clock_(clock), german_(settings.languageId == kLangGermanGermany) {
  for (auto& line : lines_) {
    line = std::make_unique<LineContext>(devices, clock_);
    line->record.SetNumber(RecordNumber::BaudRate, kBaudRate);
    line->SetFirmwareVersion(german_ ? "Kein Telefon" : kNoVersion);
    line->engine.SetServiceCode(settings.serviceCode);
  }
  lines_[0]->record.SetNumber(RecordNumber::DiagPort, 1);
}

void CLumardDoc::NewDocument(std::string_view programFilePath) {
  const std::size_t slash = programFilePath.find_last_of('\\');
  // Keeps the trailing backslash: C:\App\prog.exe gives C:\App\. A path without a backslash gives
  // an empty folder, leaving armprg.bin as a bare name.
  const std::string programFolder(programFilePath.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
  for (int i = 0; i < kLineCount; ++i) {
    LineContext& line = Line(i);
    line.record.SetPath(RecordPath::Armprg, programFolder + "armprg.bin");
    line.record.SetPath(RecordPath::NvFolder, programFolder);
    line.record.SetPath(RecordPath::NvFile, programFolder + Format("\\Channel%d.nvm", i + 1));
    // Port number 0 stands for no port assigned. The test uses the record as it is, since this
    // step does not set the ports.
    line.SetState(line.record.DiagPort() == 0 ? LineState::NoPort : LineState::NoStick);
    line.SetFirmwareVersion(kNoVersion);
  }
}

int CLumardDoc::OpenDiagPort(int line, int portNumber, int baudRate) {
  SerialPort& port = Line(line).engine.Port();
  // An open port is closed before the new one is tried, so after a failed open the line has no
  // diagnostic port at all.
  if (port.IsOpen()) port.Close();
  return port.Open(portNumber, baudRate, 8, 1);
}

int CLumardDoc::OpenDataPort(int line, int portNumber, int baudRate) {
  AtChannel& at = Line(line).at;
  if (at.Port().IsOpen()) at.Port().Close();
  const int opened = at.Port().Open(portNumber, baudRate, 8, 1);
  // Timeout and attempts are set at each successful open; a failed open leaves the channel's
  // earlier values.
  if (opened) {
    at.SetTimeout(1000);
    at.SetAttempts(2);
  }
  return opened;
}

int CLumardDoc::IdentifyStick(int index) {
  LineContext& line = Line(index);
  ProtocolEngine& engine = line.engine;
  auto notFound = [&line] {
    line.SetState(LineState::NoStick);
    line.SetFirmwareVersion(kNoVersion);
    line.esn.store(-1);
    return 0;
  };
  std::uint32_t esn = 0;
  bool esnRead = false;
  if (!engine.CheckCommunication(&esn, &esnRead)) return notFound();
  line.esn.store(esnRead ? static_cast<std::int64_t>(esn) : -1);

  VersionSlots slots{};
  const int haveVersions = engine.GetFourVersions(slots.data());
  line.SetVersionSlots(slots);
  if (haveVersions) {
    line.SetFirmwareVersion(FieldText(slots.data(), kVersionSlotWidth));
    line.SetState(LineState::Identified);
    return 1;
  }
  std::array<std::uint8_t, kBuildTextSize> build{};
  if (engine.GetBuildText(build.data())) {
    line.SetFirmwareVersion(FieldText(build.data(), build.size()));
    line.SetState(LineState::Identified);
    return 1;
  }
  if (engine.ReadEsn(&esn)) {
    line.esn.store(esn);
    line.SetFirmwareVersion(Format("%x", esn));
    line.SetState(LineState::Identified);
    return 1;
  }
  return notFound();
}

// The caller must know which protocol the stick is speaking, as inDmssMode picks the reset
// command. The state drops to NoStick before the reset goes out, so the line does not show as
// identified while the stick restarts. The version text stays.
void CLumardDoc::ReleaseStick(int index, bool inDmssMode) {
  LineContext& line = Line(index);
  line.SetState(LineState::NoStick);
  if (inDmssMode) {
    line.engine.DmssReset();
  } else {
    line.engine.ResetPhone();
  }
}

int CLumardDoc::CheckNvFolder(FileSystem& files, Dialogs& dialogs, std::string_view path) {
  if (FolderExists(files, path)) return 1;
  // A string_view need not end in a zero, so the length goes along as the precision.
  dialogs.PlainBox(Format("Cannot create directory:%.*s", static_cast<int>(path.size()), path.data()));
  return 0;
}

int CLumardDoc::CheckImageSet(FileSystem& files, Dialogs& dialogs, int index, bool deviceRequired,
                              FileErrorCause writeFailure) {
  const LineContext& line = Line(index);
  const std::string folder = line.record.Path(RecordPath::ImageFolder);
  ImageSetCheckInput input;
  input.line = index;
  input.imageFolder = folder;
  input.lineState = static_cast<int>(line.State());
  input.deviceRequired = deviceRequired;
  input.german = german_;
  input.checkEfsImage = checkEfsImage;
  input.writeFailure = writeFailure;
  return lx70::CheckImageSet(files, dialogs, input);
}

// A snapshot only: a job may start or end right after its flag was read.
bool CLumardDoc::AnyRunning() const {
  for (const auto& line : lines_) {
    if (line->Running()) return true;
  }
  return false;
}

bool CLumardDoc::OpenDocumentFile(FileSystem& files, Dialogs& dialogs, std::string_view path) {
  const std::string name(path);
  FileErrorCause why = FileErrorCause::None;
  std::unique_ptr<File> file = files.Open(path, FileAccess::Read, FileShare::DenyWrite, &why);
  if (!file) {
    dialogs.ShowFileError(why, path);
    return false;
  }
  const std::uint64_t length = file->Length();
  std::vector<std::uint8_t> bytes;
  // Read one byte more than a valid file holds, so a longer file shows.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kDocumentFileSize + 1)));
  std::size_t got = 0;
  if (!file->Read(bytes.data(), bytes.size(), &got, &why)) {
    dialogs.ShowFileError(why, path);
    return false;
  }
  bytes.resize(got);
  file->Close();

  std::array<LineRecord, kLineCount> records;
  int badLine = 0;
  switch (ParseDocumentFile(bytes, &records, &badLine)) {
    case DocumentFileStatus::Ok:
      break;
    case DocumentFileStatus::WrongSize:
      dialogs.PlainBox(RefusalText(german_, name, FormatIn(JobText::DocumentWrongSize, german_, kDocumentFileSize)));
      return false;
    case DocumentFileStatus::UnterminatedPath:
      dialogs.PlainBox(
          RefusalText(german_, name, FormatIn(JobText::DocumentUnterminatedPath, german_, badLine)));
      return false;
  }
  // Only a line with a port searches for its stick, and the form shows line
  // 1: without one the updater would wait for ever without a word.
  if (records[0].DiagPort() <= 0) {
    dialogs.PlainBox(RefusalText(german_, name, TextIn(JobText::DocumentWithoutPort, german_)));
    return false;
  }
  for (int i = 0; i < kLineCount; ++i) Line(i).record = records[static_cast<std::size_t>(i)];
  documentPath_ = name;
  return true;
}

// Copies the records without a lock, so a worker must not be writing to them meanwhile.
bool CLumardDoc::SaveDocumentFile(FileSystem& files, Dialogs& dialogs, std::string_view path) {
  std::array<LineRecord, kLineCount> records;
  for (int i = 0; i < kLineCount; ++i) records[static_cast<std::size_t>(i)] = Line(i).record;
  const std::vector<std::uint8_t> bytes = SerializeDocumentFile(records);
  FileErrorCause why = FileErrorCause::None;
  std::unique_ptr<File> file = files.Open(path, FileAccess::Write, FileShare::Exclusive, &why);
  // Close is part of the test because it can report a failure of its own after a good write. The
  // first step that fails ends the chain and leaves its cause in why.
  if (!file || !file->Write(bytes.data(), bytes.size(), &why) || !file->Close(&why)) {
    dialogs.ShowFileError(why, path);
    return false;
  }
  // Set only after a complete save, so a failed one keeps the earlier document path.
  documentPath_ = std::string(path);
  return true;
}

}  // namespace lx70
