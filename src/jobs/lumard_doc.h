// The document: the eight lines' stored records and, beside them, each
// line's protocol objects, what is known about its stick and its running
// flag; plus the document-wide NV policy and language flag.
//
// Threads: a line's record, engine and AT channel are used by one thread at a
// time: the line's port search while no job runs, its job thread while one
// runs. Fields that the user-interface thread also reads (version texts,
// line state, running flag) are guarded or atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/dialogs.h"
#include "jobs/line_places.h"
#include "jobs/line_record.h"
#include "jobs/stoppable_clock.h"
#include "nv/nv_policy.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/serial_channel.h"
#include "protocol/at_channel.h"
#include "protocol/protocol_engine.h"

namespace lx70 {

enum class LineState : std::int32_t { NoPort = 0, NoStick = 1, Identified = 2 };
// Where a stick that does not answer DIAG was found: still in the downloader
// or the flash programmer of an update that was interrupted.
enum class StickLeftIn : std::int32_t { None = 0, Downloader = 1, Programmer = 2 };
enum class OperationMode : std::int32_t { Download = 1, Repair = 2, BackupNv = 3, RestoreNv = 4 };

inline constexpr std::string_view kNoVersion = "NULL";
inline constexpr int kBaudRate = 115200;

// Version slots: nine 31-byte texts; slot 0 firmware, 2 Windows software,
// 4 Mac software, 8 carrier version.
using VersionSlots = std::array<std::uint8_t, kVersionSlotsSize>;
inline constexpr int kSlotFirmware = 0;
inline constexpr int kSlotWindows = 2;
inline constexpr int kSlotMac = 4;
inline constexpr int kSlotCarrier = 8;

class LineContext {
 public:
  LineContext(SerialDevices& devices, Clock& clock);

  LineRecord record;
  ProtocolEngine engine;
  AtChannel at;
  std::atomic<std::int32_t> lineState{static_cast<std::int32_t>(LineState::NoPort)};
  // 1 from the start of a job until its end; clearing it asks the job to stop.
  std::atomic<std::int32_t> running{0};
  // Set by the port search when the stick answers its downloader or its
  // programmer instead of DIAG; the next job resumes the update from there.
  std::atomic<std::int32_t> leftIn{static_cast<std::int32_t>(StickLeftIn::None)};
  // The ESN the last identification read; -1 when none (no stick, or it
  // did not say).
  std::atomic<std::int64_t> esn{-1};
  StickLeftIn LeftIn() const { return static_cast<StickLeftIn>(leftIn.load()); }
  std::int32_t operationMode = static_cast<std::int32_t>(OperationMode::Download);
  std::array<std::uint8_t, kFlashParametersSize> flashParameters{};

  // Guarded texts shared with the user-interface thread.
  std::string FirmwareVersion() const;
  void SetFirmwareVersion(std::string_view text);
  std::string VersionSlot(int slot) const;
  void ClearVersionSlot(int slot);
  void SetVersionSlots(const VersionSlots& slots);
  void ClearVersionSlots();

  LineState State() const { return static_cast<LineState>(lineState.load()); }
  void SetState(LineState s) { lineState.store(static_cast<std::int32_t>(s)); }
  bool Running() const { return running.load() == 1; }

 private:
  mutable std::mutex textMutex_;
  VersionSlots versionSlots_{};
  std::string firmwareVersion_{kNoVersion};
};

struct DocumentSettings {
  std::uint16_t languageId = 0x0409;   // the system default language
  std::string serviceCode = "000000";  // the SPC; never shown or logged
};

class CLumardDoc {
 public:
  // clock is the run's clock; the document puts a StoppableClock in front of
  // it for every line's engine and AT channel and for the workers.
  CLumardDoc(SerialDevices& devices, Clock& clock, const DocumentSettings& settings);
  CLumardDoc(const CLumardDoc&) = delete;
  CLumardDoc& operator=(const CLumardDoc&) = delete;

  LineContext& Line(int index) { return *lines_[static_cast<std::size_t>(index)]; }
  const LineContext& Line(int index) const { return *lines_[static_cast<std::size_t>(index)]; }

  // The new-document step: program folder paths, NV files, line states.
  // programFilePath is the program file's full Windows path.
  void NewDocument(std::string_view programFilePath);

  int OpenDiagPort(int line, int portNumber, int baudRate);
  int OpenDataPort(int line, int portNumber, int baudRate);
  int IdentifyStick(int line);
  void ReleaseStick(int line, bool inDmssMode);
  int CheckNvFolder(FileSystem& files, Dialogs& dialogs, std::string_view path);
  // writeFailure: why the image files could not be written at start-up.
  int CheckImageSet(FileSystem& files, Dialogs& dialogs, int line, bool deviceRequired,
                    FileErrorCause writeFailure = FileErrorCause::None);

  // The raw document file of eight records. Open refuses a file that is not
  // exactly eight records or whose path fields are not zero-terminated,
  // with a plain box saying why; nothing of such a file is used.
  bool OpenDocumentFile(FileSystem& files, Dialogs& dialogs, std::string_view path);
  bool SaveDocumentFile(FileSystem& files, Dialogs& dialogs, std::string_view path);
  const std::string& DocumentPath() const { return documentPath_; }

  bool German() const { return german_; }
  std::atomic<std::int32_t> nvPolicy{static_cast<std::int32_t>(NvPolicy::RestoreRfAndImei)};
  std::int32_t checkEfsImage = 0;
  // Slot 8 of the line whose job started last, and the tag it must contain
  // (empty in this build, which every text contains).
  std::string carrierVersionText;
  std::string requiredCarrierTag;

  bool AnyRunning() const;

  // Which stick belongs to which line (by its place on the bus).
  LinePlaces& Places() { return places_; }
  const LinePlaces& Places() const { return places_; }

  // The clock of the lines and their workers.
  Clock& LineClock() { return clock_; }
  // Shut-down: from now on every wait of the lines' workers passes at once
  // and the waits without limit give up, so the workers can be joined.
  void StopWorkers() { clock_.Stop(); }
  bool Stopping() const { return clock_.Stopped(); }

 private:
  StoppableClock clock_;
  std::array<std::unique_ptr<LineContext>, kLineCount> lines_;
  LinePlaces places_;
  bool german_ = false;
  std::string documentPath_;
};

}  // namespace lx70
