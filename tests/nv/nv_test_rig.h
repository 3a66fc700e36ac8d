// One line wired for the NV backup and restore tests: an engine on the
// diagnostic port of a simulated stick (in memory, on virtual time), in-memory
// files holding the NV folder, and recording notifications and dialogs.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "base/dialogs.h"
#include "base/line_notifications.h"
#include "nv/nv_context.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/fakes/virtual_clock.h"
#include "protocol/protocol_engine.h"
#include "sim/fault_script.h"
#include "sim/memory_stick_host.h"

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

// The download-check block the rig's search "finds": it starts with the
// marker, so the stick accepts it.
inline std::array<std::uint8_t, 128> CheckBlock() {
  std::array<std::uint8_t, 128> block{};
  const std::uint8_t marker[] = {0x2C, 0x1A, 0xBE, 0x6E};
  std::copy(std::begin(marker), std::end(marker), block.begin());
  block[127] = 0x99;
  return block;
}

// A stick whose every item reads and writes, so that only the faults of a
// test refuse anything; the transcript keeps a silent stick's every retry.
inline StickConfig PlainStick() {
  StickConfig config;
  config.inactiveItems.clear();
  config.writeProtectedItems.clear();
  config.transcriptLimit = 20000;
  return config;
}

inline FaultScript Faults(std::string_view text) {
  FaultScript script;
  std::string error;
  EXPECT_TRUE(FaultScript::Parse(text, &script, &error)) << error;
  return script;
}

struct NvRig {
  explicit NvRig(std::string_view faults = "", StickConfig config = PlainStick())
      : host(clock, std::move(config), Faults(faults)) {
    EXPECT_EQ(engine.Port().Open(host.Presence().ports.diag, 115200, 8, 1), 1);
    files.AddFolder(kNvFolder);
  }

  SimulatedStick& Stick() { return host.Stick(); }

  std::vector<TranscriptEntry> Requests(StickCommand command) {
    std::vector<TranscriptEntry> out;
    for (const TranscriptEntry& entry : Stick().Transcript()) {
      if (entry.command == command) out.push_back(entry);
    }
    return out;
  }
  // Item numbers of the NV reads or writes, in wire order.
  std::vector<std::uint16_t> Items(StickCommand command) {
    std::vector<std::uint16_t> out;
    for (const TranscriptEntry& entry : Requests(command)) out.push_back(LoadLe16(entry.request.data() + 1));
    return out;
  }
  std::vector<std::uint64_t> TimesOf(StickCommand command, std::uint16_t item) {
    std::vector<std::uint64_t> out;
    for (const TranscriptEntry& entry : Requests(command)) {
      if (LoadLe16(entry.request.data() + 1) == item) out.push_back(entry.timeMs);
    }
    return out;
  }
  // The mode changes in wire order: 1 offline, 4 mode 4.
  std::vector<int> Modes() {
    std::vector<int> out;
    for (const TranscriptEntry& entry : Stick().Transcript()) {
      if (entry.command == StickCommand::DiagOffline) out.push_back(1);
      if (entry.command == StickCommand::DiagMode4) out.push_back(4);
    }
    return out;
  }

  VirtualClock clock;
  MemoryStickHost host;
  ProtocolEngine engine{host, clock};
  MemoryFileSystem files;
  RecordingNotifications notify;
  RecordingDialogs dialogs;
  NvContext context{engine, files, clock, notify, dialogs, 0, false,
                    [](std::uint8_t* block) {
                      const auto found = CheckBlock();
                      std::copy(found.begin(), found.end(), block);
                      return 1;
                    }};
};

}  // namespace lx70::testing
