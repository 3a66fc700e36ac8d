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
#include "jobs/job_stage.h"
#include "jobs/port_search.h"

namespace lx70::bench {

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
