// The whole product, end to end: lx70-updater --auto against lx70-stick-sim
// on pseudo-terminals, in a temporary prefix, at the time scale of
// LX70_TIME_SCALE (1 when unset; `make bench` sets a small one so that it
// ends quickly). The wall time is set against the pause floor that the
// download job's fixed pauses and progress pacing plus the port search's
// first identification set at that scale (bench/update_floor.h); the
// processor time is the updater's alone.
//
//   wall W s, pause floor P s, ratio R, cpu C s
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/local_time.h"
#include "platform/posix/child_process.h"
#include "platform/scaled_clock.h"
#include "update_floor.h"

namespace {

namespace fs = std::filesystem;
using namespace lx70;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pause floor at scale 1, in ms, for the set in imageSet.
double FloorMs(const fs::path& imageSet) {
  bench::UpdateFloorInput input;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(imageSet, ignored)) {
    if (entry.is_regular_file(ignored)) input.sizes[entry.path().filename().string()] = entry.file_size(ignored);
  }
  input.portSearchFirst = true;
  return bench::UpdateFloorMs(input);
}

}  // namespace

int main() {
  const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  const fs::path bin = build / "bin";
  const fs::path imageSet = build / "image_set";
  if (!fs::exists(bin / "lx70-updater") || !fs::exists(bin / "lx70-stick-sim")) {
    std::fprintf(stderr, "full_update: build lx70-updater and lx70-stick-sim first (%s)\n", bin.c_str());
    return 1;
  }
  double scale = 1;
  std::string scaleError;
  if (!TimeScaleFromEnvironment(&scale, &scaleError)) {
    std::fprintf(stderr, "full_update: %s\n", scaleError.c_str());
    return 1;
  }
  const std::string scaleText = std::to_string(scale);
  std::random_device random;
  const fs::path root = fs::temp_directory_path() / ("lx70-bench-" + std::to_string(random()));
  fs::create_directories(root / "prefix");
  fs::create_directories(root / "work");
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"LX70_PREFIX", (root / "prefix").string()}, {"LX70_TIME_SCALE", scaleText},
      {"LX70_LOCK_DIR", root.string()}};

  ScaledClock realTime(1.0, &HostLocalTime);
  std::string error;
  auto stick = ChildProcess::Start({(bin / "lx70-stick-sim").string(),
                                    {"--prefix", (root / "prefix").string(), "--image-set", imageSet.string(),
                                     "--report", (root / "report.json").string()},
                                    environment,
                                    {},
                                    (root / "stick.log").string(),
                                    "/dev/null",
                                    {}},
                                   &error);
  if (!stick) {
    std::fprintf(stderr, "full_update: %s\n", error.c_str());
    return 1;
  }
  for (int i = 0; i < 400 && ReadWhole(root / "prefix" / "system.reg").find("lxusbser6k") == std::string::npos; ++i) {
    realTime.Sleep(50);
  }
  const std::uint32_t start = realTime.TickCount();
  auto updater = ChildProcess::Start({(bin / "lx70-updater").string(),
                                      {"--auto"},
                                      environment,
                                      {},
                                      (root / "updater.log").string(),
                                      "/dev/null",
                                      (root / "work").string()},
                                     &error);
  const int code = updater ? updater->Wait() : -1;
  const double wallS = (realTime.TickCount() - start) / 1000.0;
  // The updater is the only child waited for so far.
  const double cpuS = WaitedChildrenCpuSeconds();
  stick->Stop(realTime, 5000);
  const bool passed = ReadWhole(root / "report.json").find("\"passed\": true") != std::string::npos;
  const double floorS = FloorMs(imageSet) * scale / 1000.0;
  std::error_code ignored;
  fs::remove_all(root, ignored);
  if (code != 0 || !passed) {
    std::fprintf(stderr, "full_update: the update failed (exit code %d, verdict %s)\n", code,
                 passed ? "passed" : "not passed");
    return 1;
  }
  std::printf("full update at time scale %s\n", scaleText.c_str());
  std::printf("wall %.1f s, pause floor %.1f s, ratio %.3f, cpu %.2f s\n", wallS, floorS,
              floorS > 0 ? wallS / floorS : 0.0, cpuS);
  return 0;
}
