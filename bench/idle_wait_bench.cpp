// The updater waiting for a stick that is not there: lx70-updater --auto in
// an empty temporary prefix, its processor time (user plus system, from
// /proc/<pid>/stat) over LX70_IDLE_SECONDS of wall time (default 30) after
// two seconds of start-up, at the time scale of LX70_TIME_SCALE.
//
//   idle wait W s, cpu C s, U % of a core
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/host.h"
#include "platform/local_time.h"
#include "platform/posix/child_process.h"
#include "platform/scaled_clock.h"

// Runs the updater as a child process with its own prefix, lock and work directories, then samples
// its processor time and a wall tick count at both ends of one sleep. The difference counts only
// if the child lived through the whole window, so that is checked before anything is printed. The
// time scale goes to the child's environment, while the window itself is slept on a clock of scale
// 1.
int main() {
  namespace fs = std::filesystem;
  using namespace lx70;
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
  if (!fs::exists(bin / "lx70-updater")) {
    std::fprintf(stderr, "idle_wait: build lx70-updater first (%s)\n", bin.c_str());
    return 1;
  }
  const char* secondsText = std::getenv("LX70_IDLE_SECONDS");
  // atof gives 0 for text that is not a number, so "abc", "0" and "-5" all fall back to 30.
  const double seconds = secondsText != nullptr && std::atof(secondsText) > 0 ? std::atof(secondsText) : 30.0;
  double scale = 1;
  std::string scaleError;
  if (!TimeScaleFromEnvironment(&scale, &scaleError)) {
    std::fprintf(stderr, "idle_wait: %s\n", scaleError.c_str());
    return 1;
  }
  const std::string scaleText = std::to_string(scale);
  std::random_device random;
  const fs::path root = fs::temp_directory_path() / ("lx70-idle-" + std::to_string(random()));
  fs::create_directories(root / "prefix");
  fs::create_directories(root / "work");

  ScaledClock realTime(1.0, &HostLocalTime);
  std::string error;
  auto updater = ChildProcess::Start({(bin / "lx70-updater").string(),
                                      {"--auto"},
                                      {{"LX70_PREFIX", (root / "prefix").string()},
                                       {"LX70_TIME_SCALE", scaleText},
                                       {"LX70_LOCK_DIR", root.string()}},
                                      {},
                                      (root / "updater.log").string(),
                                      "/dev/null",
                                      (root / "work").string()},
                                     &error);
  if (!updater) {
    std::fprintf(stderr, "idle_wait: %s\n", error.c_str());
    return 1;
  }
  realTime.Sleep(2000);
  const double cpuStart = RunningChildCpuSeconds(updater->Pid());
  const std::uint32_t wallStart = realTime.TickCount();
  realTime.Sleep(static_cast<std::uint32_t>(seconds * 1000));
  const double cpuEnd = RunningChildCpuSeconds(updater->Pid());
  // Measured, not taken from seconds, because a sleep can overrun. The unsigned subtraction stays
  // right if the 32-bit tick count wraps once in between.
  const double wallS = (realTime.TickCount() - wallStart) / 1000.0;
  // Has to be asked before Stop, which would make an updater that kept waiting look ended too.
  const bool ended = updater->Ended(nullptr);
  updater->Stop(realTime, 5000);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  // A negative reading counts as a failed sample.
  if (ended || cpuStart < 0 || cpuEnd < 0) {
    std::fprintf(stderr, "idle_wait: the updater did not keep waiting\n");
    return 1;
  }
  const double cpuS = cpuEnd - cpuStart;
  std::printf("idle wait at time scale %s\n", scaleText.c_str());
  // For example, 0.6 s of cpu over 30 s of wall time prints 2.00 %.
  std::printf("idle wait %.1f s, cpu %.2f s, %.2f %% of a core\n", wallS, cpuS, 100.0 * cpuS / wallS);
  return 0;
}
