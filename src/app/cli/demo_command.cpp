/*
 * Stages a whole update in a throwaway folder: the embedded files are written out, the simulator
 * is started on them as a child process, and once its ports appear in the prefix this same program
 * is run as the updater. Both children get the same environment, so they meet in the same prefix
 * and run at the same time scale. The simulator is stopped after the updater has ended, and its
 * report is read after that. Report and updater exit code together decide the result: 0 for a good
 * update, 1 for a failed one or an absent report, 2 when the set-up did not succeed.
 */
#include "app/cli/demo_command.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/verdict_summary.h"
#include "base/text.h"
#include "firmware/embedded_files.h"
#include "firmware/embedded_resource_table.h"
#include "platform/host.h"
#include "platform/local_time.h"
#include "platform/posix/child_process.h"
#include "platform/resources_table.h"
#include "platform/scaled_clock.h"

namespace lx70 {
namespace {

namespace fs = std::filesystem;

// Without LX70_TIME_SCALE the demo's update takes well under a minute.
constexpr double kDemoTimeScale = 0.02;
// The viewer sees "Ready to start update." this long before UPDATE is
// pressed for them.
constexpr int kPressAfterMs = 3000;
// Both bounds are real milliseconds, used with the unscaled clock, so LX70_TIME_SCALE does not
// shorten them.
constexpr std::uint32_t kPortsWaitMs = 20000;
constexpr std::uint32_t kStopGraceMs = 5000;

// Empty when there is none (TMPDIR naming no folder, say), with *error.
fs::path MakeTemporaryFolder(std::error_code* error) {
  const fs::path temporary = fs::temp_directory_path(*error);
  if (*error) return {};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = temporary / Format("lx70-demo-%08x", static_cast<unsigned>(random()));
    // An existing name gives false here, so a clash leads to another random number and a folder
    // that was already there is never taken over.
    if (fs::create_directory(candidate, *error)) return candidate;
  }
  return {};
}

// Removes the demo's folder whatever way the demo ends.
struct FolderRemover {
  fs::path folder;
  ~FolderRemover() {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw; a folder that
    // cannot be removed is left behind silently.
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

// The files the updater carries, written out so that the simulated stick
// can tell whether its flash holds exactly them.
bool WriteImageSet(const fs::path& folder) {
  TableResources resources(EmbeddedResourceTable());
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return false;
  for (const EmbeddedFile& file : kEmbeddedFiles) {
    const auto bytes = resources.Find(kEmbeddedFileType, file.resourceId);
    std::ofstream out(folder / std::string(file.fileName), std::ios::binary);
    if (bytes) out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    // A file that could not be opened also leaves the stream false, so this one test covers open
    // and write.
    if (!out) return false;
  }
  return true;
}

// A file that is missing or cannot be opened gives an empty string. Callers count on that:
// PortsPublished reads it as not ready yet, RunDemo as no report written.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Wants both signs, a com entry under dosdevices and the driver's name in system.reg, because the
// simulator may have written only one of them when this is polled. A folder that does not exist
// yet is simply not ready.
bool PortsPublished(const fs::path& prefix) {
  std::error_code error;
  if (!fs::exists(prefix / "dosdevices", error)) return false;
  bool link = false;
  for (const auto& entry : fs::directory_iterator(prefix / "dosdevices", error)) {
    // rfind with position 0 is a prefix test: "com5" matches, "xcom5" does not.
    if (entry.path().filename().string().rfind("com", 0) == 0) link = true;
  }
  return link && ReadWhole(prefix / "system.reg").find("lxusbser6k") != std::string::npos;
}

}  // namespace

int RunDemo(const DemoOptions& options) {
  ScaledClock realTime(1.0, &HostLocalTime);
  const fs::path program = fs::path(options.programPath);
  // Looked for in the folder of programPath, so the two programs have to lie side by side.
  const fs::path simulator = program.parent_path() / "lx70-stick-sim";
  std::error_code error;
  if (!fs::exists(simulator, error)) {
    std::fprintf(stderr, "demo: %s not found; build it first (make build)\n", simulator.c_str());
    return 2;
  }
  std::error_code folderError;
  // Declared before the child process objects and so destroyed after them, on every return from
  // here on.
  FolderRemover remover{MakeTemporaryFolder(&folderError)};
  if (remover.folder.empty()) {
    std::fprintf(stderr, "demo: cannot create a temporary folder (%s)\n", folderError.message().c_str());
    return 2;
  }
  const fs::path prefix = remover.folder / "prefix";
  const fs::path imageSet = remover.folder / "image-set";
  const fs::path report = remover.folder / "report.json";
  const fs::path simulatorLog = remover.folder / "stick-sim.log";
  if (!fs::create_directories(prefix, error)) {
    std::fprintf(stderr, "demo: cannot create %s (%s)\n", prefix.c_str(), error.message().c_str());
    return 2;
  }
  if (!WriteImageSet(imageSet)) {
    std::fprintf(stderr, "demo: cannot write the image set into %s\n", imageSet.c_str());
    return 2;
  }
  double scale = kDemoTimeScale;
  std::string scaleError;
  const char* scaleSetting = std::getenv("LX70_TIME_SCALE");
  // A variable that is set but empty counts as not set and leaves the demo's 0.02; a value that is
  // refused ends the demo before any child starts.
  if (scaleSetting != nullptr && *scaleSetting != 0 && !TimeScaleFromEnvironment(&scale, &scaleError)) {
    std::fprintf(stderr, "demo: %s\n", scaleError.c_str());
    return 2;
  }
  const std::string scaleText = Format("%g", scale);
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"LX70_PREFIX", prefix.string()},
      {"LX70_TIME_SCALE", scaleText},
      // A real stick on the machine is not the demo's, and so neither is
      // the machine's single-instance lock: a real update may run beside it.
      {"LX70_SYSFS_ROOT", (remover.folder / "no-sysfs").string()},
      {"LX70_LOCK_DIR", remover.folder.string()}};

  std::printf("demo: simulated stick in %s, time scale %s\n", prefix.c_str(), scaleText.c_str());
  // Text still buffered here would otherwise appear after whatever the children print to the same
  // output.
  std::fflush(stdout);
  std::string startError;
  std::unique_ptr<ChildProcess> stick = ChildProcess::Start(
      {simulator.string(),
       {"--prefix", prefix.string(), "--image-set", imageSet.string(), "--report", report.string(), "--sticks",
        std::to_string(options.sticks)},
       environment,
       {},
       simulatorLog.string(),
       {},
       {}},
      &startError);
  if (!stick) {
    std::fprintf(stderr, "demo: %s\n", startError.c_str());
    return 2;
  }
  // The ports are checked before the bound, so ports that appear during the last sleep still
  // count. The time is the sum of the sleeps: 20000 / 50 allows 400 of them. A simulator that has
  // ended stops the wait at once.
  for (std::uint32_t waited = 0; !PortsPublished(prefix); waited += 50) {
    int code = 0;
    if (stick->Ended(&code) || waited >= kPortsWaitMs) {
      // The log's text is printed as well, since its folder is removed on return.
      std::fprintf(stderr, "demo: the simulated stick did not publish its ports (log: %s)\n%s",
                   simulatorLog.c_str(), ReadWhole(simulatorLog).c_str());
      return 2;
    }
    realTime.Sleep(50);
  }

  std::vector<std::string> arguments;
  if (options.sticks > 1) {
    arguments = {"--auto", "--sticks", std::to_string(options.sticks)};
  } else if (options.terminal) {
    arguments = {"--press-update-after", std::to_string(kPressAfterMs)};
  } else {
    arguments = {"--auto"};
  }
  // Started before SIGINT is ignored below: an ignored signal stays ignored across exec, so the
  // other order could pass that on to the updater.
  std::unique_ptr<ChildProcess> updater =
      ChildProcess::Start({options.programPath, arguments, environment, {}, {}, {}, {}}, &startError);
  if (!updater) {
    std::fprintf(stderr, "demo: %s\n", startError.c_str());
    return 2;
  }
  // Ctrl+C reaches the children (the form takes it as its own key); the demo
  // stays to clean up after them.
  const auto previous = std::signal(SIGINT, SIG_IGN);
  const int updaterCode = updater->Wait();
  stick->Stop(realTime, kStopGraceMs);
  // Restored only after the simulator has been stopped, so that Ctrl+C during the grace period
  // does not cut the clean-up short.
  std::signal(SIGINT, previous);

  const std::string verdict = ReadWhole(report);
  std::printf("\ndemo: the updater ended with exit code %d\n", updaterCode);
  if (verdict.empty()) {
    std::printf("demo: the simulated stick wrote no report (log: %s)\n", simulatorLog.c_str());
    return 1;
  }
  // The whole verdict stays in a file; the screen gets its summary.
  std::error_code keptError;
  // Lies outside the demo's own folder and so outlives it. The name is fixed: each demo that gets
  // this far replaces the verdict of the one before.
  const fs::path kept = fs::temp_directory_path(keptError) / "lx70-demo-verdict.json";
  {
    std::ofstream out(kept, std::ios::binary | std::ios::trunc);
    out << verdict;
  }
  std::printf("demo: the simulated stick's verdict (all of it in %s):\n", kept.c_str());
  for (const std::string& line : VerdictSummary(verdict)) std::printf("  %s\n", line.c_str());
  // With several sticks the report's first "passed" is the whole run's.
  const bool good = updaterCode == 0 && (options.sticks > 1 ? VerdictSays(verdict, "passed")
                                                            : VerdictSays(verdict, "flash_matches") &&
                                                                  VerdictSays(verdict, "nv_restored"));
  std::printf("demo: %s\n", good ? "flash matches the image set, NV items restored"
                                 : "the update did not complete");
  // The updater's own code is not passed on: if it ends with 3, the demo returns 1.
  return good ? 0 : 1;
}

}  // namespace lx70
