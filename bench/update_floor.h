// The pause floor of a whole update, at time scale 1, for a given image set:
// the download job's fixed pauses on the path where every try succeeds at
// once, and its progress pacing, read from the job's own tables
// (jobs/download_steps.h). Exchanges cost nothing here: they end when their
// answer is whole, so what they add is the stick's latency and the
// updater's own work, which the benchmarks measure against this floor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "jobs/download_steps.h"
#include "jobs/port_search.h"

namespace lx70::bench {

inline constexpr std::uint64_t kStreamBlockSize = 1024;

// The NV restore's own pauses on its success path: the settle after
// offline and after mode 4 (nv/nv_restore.cpp).
inline constexpr double kNvRestoreSettleMs = 1000 + 1000;

struct UpdateFloorInput {
  // Size of each file of the image set, by file name.
  std::map<std::string, std::uint64_t> sizes;
  // The whole product: the port search identifies the stick first and waits
  // before the job may take the line.
  bool portSearchFirst = false;
};

// Blocks of a file sent blockSize bytes at a time; an empty file is one
// empty block.
inline std::uint64_t BlocksOf(std::uint64_t length, std::uint64_t blockSize) {
  return length == 0 ? 1 : (length + blockSize - 1) / blockSize;
}

// The raises of the percentage in a paced stage and the pauses they cost.
inline double PacedPauseMs(std::uint64_t length, const Pacing& pacing) {
  if (pacing.progressStart == 0) return 0;
  const std::uint64_t blocks = BlocksOf(length, kStreamBlockSize);
  const std::uint64_t step =
      (length / kStreamBlockSize) / static_cast<std::uint64_t>(pacing.progressEnd - pacing.progressStart);
  const std::uint64_t raises = step == 0 ? blocks : blocks / step;
  double ms = 0;
  for (std::uint64_t i = 1; i <= raises; ++i) {
    const std::uint64_t percent = static_cast<std::uint64_t>(pacing.progressStart) + i;
    ms += pacing.beforeRaiseMs + pacing.afterRaiseMs;
    if (pacing.everyPercent != 0 && percent % static_cast<std::uint64_t>(pacing.everyPercent) == 0) {
      ms += pacing.extraMs;
    }
  }
  return ms;
}

inline double UpdateFloorMs(const UpdateFloorInput& in) {
  auto size = [&in](std::string_view name) {
    const auto it = in.sizes.find(std::string(name));
    return it == in.sizes.end() ? std::uint64_t{0} : it->second;
  };
  const JobSteps& s = kJobSteps;
  double ms = 0;
  if (in.portSearchFirst) ms += kSearchAfterServiceCodeMs + kSearchAfterIdentifyMs;

  // Quieting the stick, its reboot, the wait for its ports, item 22.
  ms += s.afterFlagMs + s.afterRebootMs + s.portLookPauseMs + s.afterSavedItemMs;
  // The switch into the downloader.
  ms += s.after5CMs + s.afterServiceCodeMs + s.afterOfflineMs + s.afterStatusMs + s.afterSwitchMs;
  // The programmer.
  ms += s.afterLoadMs + s.afterGoMs;
  // The first stage pass and the images' progress pacing.
  ms += s.afterProbeMs + s.afterPartitionMs + s.beforeNandProgrammerMs;
  for (const StageRules& stage : kStageRules) {
    const int data = StageFileRow(stage.type, ImagePart::Data);
    ms += PacedPauseMs(size(kImageSet[static_cast<std::size_t>(data)].fileName), stage.pacing);
  }
  // The restart: its pause, the port wait, the first comeback pass.
  ms += s.afterStreamResetMs + s.portLookPauseMs + s.comebackPauseMs;
  ms += kNvRestoreSettleMs;
  // The last port wait and comeback, the flags, the AT commands, the end.
  ms += s.portLookPauseMs + s.comebackPauseMs + s.afterComebackMs;
  ms += s.afterFlagOffMs + s.afterAutorunOnMs + s.afterRunFMs + s.afterRun9Ms + s.lastPauseMs;
  return ms;
}

}  // namespace lx70::bench
