// The whole product, end to end: lx70-updater --auto against lx70-stick-sim
// on pseudo-terminals, in a temporary prefix, at the time scale of
// LX70_TIME_SCALE (1 when unset; `make bench` sets a small one so that it
// ends quickly). The wall time is set against the pause floor at that
// scale: the pause ledger of the port search's first round and the job, run
// in process on the same image set against a stick that answers at once
// (bench/update_floor.h); the processor time is the updater's alone.
//
//   wall W s, pause floor P s, ratio R, cpu C s
//   stick time S s
//   sticks N: wall W s, one stick W1 s, ratio R, cpu C s, one stick cpu C1 s
//                                                    (with --sticks N)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/local_time.h"
#include "platform/posix/child_process.h"
#include "platform/scaled_clock.h"
#include "ui/instant_update.h"
#include "update_floor.h"

namespace {

namespace fs = std::filesystem;
using namespace lx70;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pause floor at scale 1, in ms, for the set in imageSet: the pause
// ledger of the port search's first round and the job, run in process
// against a stick that answers at once. 0 when that update fails.
double FloorMs(const fs::path& imageSet) {
  std::map<std::string, Bytes> set;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(imageSet, ignored)) {
    if (!entry.is_regular_file(ignored)) continue;
    const std::string bytes = ReadWhole(entry.path());
    set[entry.path().filename().string()] = Bytes(bytes.begin(), bytes.end());
  }
  if (set.count("armprg.bin") == 0) return 0;
  const testing::InstantUpdate instant = testing::RunInstantUpdate(set, {}, true);
  return instant.passed ? bench::FloorMs(*instant.pauses, 0) : 0;
}

// One run: lx70-stick-sim with its sticks, then one lx70-updater --auto for
// all of them, timed from the updater's start to its end.
struct RunResult {
  bool ok = false;
  double wallS = 0;
  double cpuS = 0;         // the updater's processor time
  double stickAnswerMs = 0;  // the sticks' own modelled answer time, stick ms
};

RunResult RunOnce(const fs::path& bin, const fs::path& imageSet, const std::string& scaleText, int sticks) {
  RunResult result;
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
                                     "--report", (root / "report.json").string(), "--sticks", std::to_string(sticks)},
                                    environment,
                                    {},
                                    (root / "stick.log").string(),
                                    "/dev/null",
                                    {}},
                                   &error);
  if (!stick) {
    std::fprintf(stderr, "full_update: %s\n", error.c_str());
    return result;
  }
  // Every stick's diagnostic port listed (COM7, COM107, ...).
  const std::string last = "COM" + std::to_string(7 + 100 * (sticks - 1)) + "\"";
  for (int i = 0; i < 400 && ReadWhole(root / "prefix" / "system.reg").find(last) == std::string::npos; ++i) {
    realTime.Sleep(50);
  }
  std::vector<std::string> arguments = {"--auto"};
  if (sticks > 1) arguments.insert(arguments.end(), {"--sticks", std::to_string(sticks)});
  const double cpuBefore = WaitedChildrenCpuSeconds();
  const std::uint32_t start = realTime.TickCount();
  auto updater = ChildProcess::Start({(bin / "lx70-updater").string(), arguments, environment, {},
                                      (root / "updater.log").string(), "/dev/null", (root / "work").string()},
                                     &error);
  const int code = updater ? updater->Wait() : -1;
  result.wallS = (realTime.TickCount() - start) / 1000.0;
  // The updater is the only child waited for since.
  result.cpuS = WaitedChildrenCpuSeconds() - cpuBefore;
  stick->Stop(realTime, 5000);
  const std::string report = ReadWhole(root / "report.json");
  // The run's verdict comes first when there are several sticks.
  const bool passed = report.find("\"passed\": true") != std::string::npos &&
                      report.find("\"passed\": false") == std::string::npos;
  for (std::size_t at = report.find("\"answer_ms\": "); at != std::string::npos;
       at = report.find("\"answer_ms\": ", at + 1)) {
    result.stickAnswerMs += std::atof(report.c_str() + at + 13);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  if (code != 0 || !passed) {
    std::fprintf(stderr, "full_update: the update of %d stick(s) failed (exit code %d, verdict %s)\n", sticks, code,
                 passed ? "passed" : "not passed");
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace

// full_update [--sticks N]: with N, N sticks against one updater and one
// stick alone in the same run, the ratio of their wall times and the
// updater's processor time of each.
int main(int argc, char** argv) {
  int sticks = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--sticks") sticks = std::atoi(argv[i + 1]);
  }
  if (argc > 1 && (sticks < 1 || sticks > 8)) {
    std::fprintf(stderr, "usage: full_update [--sticks N]   (N from 1 to 8)\n");
    return 2;
  }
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
  const RunResult one = RunOnce(bin, imageSet, scaleText, 1);
  if (!one.ok) return 1;
  const double floorS = bench::FloorSeconds(FloorMs(imageSet), scale);
  std::printf("full update at time scale %s\n", scaleText.c_str());
  std::printf("wall %.1f s, pause floor %.1f s, ratio %.3f, cpu %.2f s\n", one.wallS, floorS,
              floorS > 0 ? one.wallS / floorS : 0.0, one.cpuS);
  // What the stick itself took to answer, at this scale: with the floor,
  // what a single update cannot go below.
  std::printf("stick time %.1f s\n", one.stickAnswerMs * scale / 1000.0);
  if (sticks == 0) return 0;
  const RunResult many = RunOnce(bin, imageSet, scaleText, sticks);
  if (!many.ok) return 1;
  std::printf("sticks %d: wall %.1f s, one stick %.1f s, ratio %.3f, cpu %.2f s, one stick cpu %.2f s\n", sticks,
              many.wallS, one.wallS, one.wallS > 0 ? many.wallS / one.wallS : 0.0, many.cpuS, one.cpuS);
  return 0;
}
