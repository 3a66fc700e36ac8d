// One line wired for the NV backup and restore tests: an engine on an
// in-memory port with the NV peer behind it, in-memory files holding the NV
// folder, and recording notifications and dialogs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/dialogs.h"
#include "base/line_notifications.h"
#include "nv/nv_context.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/fakes/memory_serial.h"
#include "platform/fakes/virtual_clock.h"
#include "protocol/protocol_engine.h"
#include "nv_test_peer.h"

namespace lx70::testing {

struct StatusLine {
  int line;
  std::string text;
  bool withTime;
  bool operator==(const StatusLine&) const = default;
};

class RecordingNotifications final : public LineNotifications {
 public:
  std::vector<StatusLine> status;
  std::vector<int> progress;

  void AppendStatus(int line, std::string_view text, bool withTime) override {
    status.push_back({line, std::string(text), withTime});
  }
  void SetProgress(int, int percent) override { progress.push_back(percent); }
  void SetLineIcon(int, int) override {}
  void UpdateLineControls(int, bool) override {}
  void ShowPortLabel(int) override {}
  void ShowVersionTexts(int) override {}
  void FinishJob(int, std::string_view, JobResult) override {}
};

class RecordingDialogs final : public Dialogs {
 public:
  std::vector<BoxRequest> boxes;
  std::vector<std::pair<FileErrorCause, std::string>> fileErrors;

  BoxAnswer ShowBox(const BoxRequest& request) override {
    boxes.push_back(request);
    return BoxAnswer::Ok;
  }
  void ShowFileError(FileErrorCause cause, std::string_view fileName) override {
    fileErrors.emplace_back(cause, std::string(fileName));
  }
  std::optional<std::string> AskSaveFileName(std::string_view) override { return std::nullopt; }
};

inline constexpr const char* kNvFolder = "C:\\nv";
inline constexpr const char* kNvPath = "C:\\nv\\Channel1.nvm";

// The download-check block the rig's search "finds".
inline std::array<std::uint8_t, 128> CheckBlock() {
  std::array<std::uint8_t, 128> block{};
  const std::uint8_t marker[] = {0x2C, 0x1A, 0xBE, 0x6E};
  std::copy(std::begin(marker), std::end(marker), block.begin());
  block[127] = 0x99;
  return block;
}

struct NvRig {
  static constexpr int kPort = 5;

  VirtualClock clock;
  MemorySerialDevices devices;
  std::shared_ptr<MemoryCable> cable = devices.Attach(kPort);
  NvTestPeer peer{cable, clock};
  ProtocolEngine engine{devices, clock};
  MemoryFileSystem files;
  RecordingNotifications notify;
  RecordingDialogs dialogs;
  NvContext context{engine, files, clock, notify, dialogs, 0, false,
                    [](std::uint8_t* block) {
                      const auto found = CheckBlock();
                      std::copy(found.begin(), found.end(), block);
                      return 1;
                    }};

  NvRig() {
    engine.Port().Open(kPort, 115200, 8, 1);
    files.AddFolder(kNvFolder);
  }
};

}  // namespace lx70::testing
