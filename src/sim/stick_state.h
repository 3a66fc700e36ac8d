// What the simulated stick keeps: flash, RAM, NV items, flags and the
// protocol state of the program it runs. The protocol handlers work on it;
// SimulatedStick owns one and reports from it.
//
// Not thread-safe; one transport thread (or the test) at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "sim/nv_store.h"
#include "sim/stick_command.h"
#include "sim/stick_config.h"

namespace lx70 {

// The program the stick runs on its diagnostic port.
enum class StickMode { Normal, Dmss, Programmer };

std::string_view StickModeName(StickMode mode);

// One image in flash, by streaming image type.
struct StickFlashImage {
  Bytes header;
  Bytes data;
  bool open = false;    // opened and not closed yet
  bool closed = false;  // completed by a close since it was opened
  std::uint32_t lastBlockAddress = 0;
  bool anyBlock = false;
};

// The downloader's RAM: bytes written by DMSS writes, with the extents that
// were written.
class StickRam {
 public:
  StickRam(std::uint32_t base, std::uint32_t size) : base_(base), size_(size) {}
  // false when [address, address + length) leaves the window.
  bool Write(std::uint32_t address, const std::uint8_t* data, std::size_t length);
  // True when the written extents form one block that starts at the base.
  bool ContiguousFromBase() const;
  // The written bytes from the base up to the end of the first extent.
  Bytes Image() const;
  std::size_t Extents() const { return extents_.size(); }
  void Clear();

 private:
  std::uint32_t base_;
  std::uint32_t size_;
  Bytes bytes_;                                  // from base_, grown as written
  std::map<std::uint32_t, std::uint32_t> extents_;  // start -> end, merged
};

// Streaming programmer session.
enum class ProgrammerPhase { Idle, Greeted, Secured, Ready, ImageOpen };

struct StickState {
  explicit StickState(const StickConfig& c);

  StickConfig config;

  // Firmware.
  StickVersionTexts versions;
  std::string buildText;
  bool newFirmware = false;  // booted the firmware an update installed

  // Normal firmware state (lost at every restart unless noted).
  bool offline = false;
  bool challengeIssued = false;
  bool challengeAnswered = false;
  int diagMode = 6;                        // kept
  std::vector<std::string> spcs;           // kept: every code received
  std::vector<std::uint8_t> flagAAHistory;  // kept
  std::vector<std::uint8_t> autorunHistory;
  std::uint8_t flagAA = 0;                 // kept
  std::uint8_t autorun = 1;                // kept
  std::vector<std::string> runSettings;    // AT+WCDRUN arguments, kept
  Bytes downloadCheckBlock;                // the last block received
  std::uint32_t downloadChecks = 0;

  // NV items now, and as they were when the stick first entered its
  // downloader (the state an update must restore).
  NvStore nv;
  std::optional<NvStore> nvBefore;

  // Downloader and programmer.
  StickRam ram;
  Bytes programmer;  // the RAM image that go started
  ProgrammerPhase phase = ProgrammerPhase::Idle;
  int openType = -1;
  std::uint8_t securityMode = 0;
  bool modemImageWritten = false;

  // Flash.
  Bytes partitionTable;
  std::map<int, StickFlashImage> images;
};

// One request as the stick classified it. payload excludes the check bytes.
struct StickRequest {
  StickCommand command = StickCommand::DiagUnknown;
  int argument = -1;  // NV item, mode value or image type; -1 none
  const std::uint8_t* payload = nullptr;
  std::size_t length = 0;
  // An NV status the answer must carry instead of the real one (refuse).
  std::optional<std::uint16_t> refuseStatus;
};

// Where a re-enumeration takes the stick.
enum class StickRestart { None, Normal, Dmss };

// A handler's answer.
struct StickReply {
  Bytes payload;        // frame payload, or text when text is set
  bool text = false;    // sent as is (AT replies, the text probe)
  bool silent = false;  // no answer at all
  StickRestart restart = StickRestart::None;
  std::vector<std::string> events;  // state changes worth a line
};

}  // namespace lx70
