// lx70-stick-sim: the simulated stick on pseudo-terminals, published into a
// prefix for the updater (dosdevices links and system.reg entries), or with
// --sysfs as a USB device in a sysfs-shaped tree (and into the prefix too
// when --prefix is also given). With --wine-prefix it is also shown in a
// Wine prefix, for the Windows program under Wine. Runs until SIGINT/SIGTERM or until the given number of updates completed;
// prints one line per state change; writes a JSON verdict at exit.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "platform/host.h"
#include "platform/posix/prefix.h"
#include "platform/scaled_clock.h"
#include "sim/fault_script.h"
#include "sim/image_set.h"
#include "sim/pty_stick_host.h"
#include "sim/stick_verdict.h"
#include "sim/tool/wine_prefix_mirror.h"

namespace {

std::atomic<bool> g_stop{false};

// The handler only sets an atomic flag, since very little is allowed inside a signal handler; the
// wait loop in main polls it and does the actual shutdown.
extern "C" void OnSignal(int) { g_stop = true; }

// Fills the local time callback of the clock in main, which is used there only to sleep.
lx70::LocalTime NoLocalTime() { return {}; }

// A variable that is set but empty counts as unset and gives the fallback.
std::string FromEnvironment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? std::string(value) : fallback;
}

// If the file cannot be opened, *text keeps its old value.
bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The simulated LX70 stick on pseudo-terminals", "lx70-stick-sim"};
  std::string prefix;
  std::string sysfsDir;
  std::string faultsFile;
  std::string reportFile;
  std::string imageSetDir;
  int updates = 0;
  std::string winePrefix;
  // Read before the command line is parsed, so the environment gives the default and --wine-helper
  // replaces it.
  std::string wineHelper = FromEnvironment("LX70_WINE_REGISTRY_HELPER", "");
  app.add_option("--prefix", prefix, "prefix folder (default $LX70_PREFIX, else the user's data folder)");
  app.add_option("--sysfs", sysfsDir,
                 "publish as a USB device: DIR/sys (for LX70_SYSFS_ROOT) and DIR/dev (for LX70_DEV_ROOT)");
  app.add_option("--faults", faultsFile, "fault script, one rule per line");
  app.add_option("--report", reportFile, "write the JSON verdict to this file at exit");
  app.add_option("--updates", updates, "exit after this many completed updates (0: run until killed)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--image-set", imageSetDir, "folder holding the image set the flash must match");
  app.add_option("--wine-prefix", winePrefix,
                 "also show the stick in this Wine prefix (dosdevices links, Wine's registry)");
  app.add_option("--wine-helper", wineHelper,
                 "lx70-wine-registry.exe, the helper that edits Wine's registry (default $LX70_WINE_REGISTRY_HELPER)");
  // The macro returns from main by itself on a parse error and for --help.
  CLI11_PARSE(app, argc, argv);

  std::string error;
  std::string root;
  if (!lx70::Prefix::ResolveRoot(prefix, &root, &error)) {
    std::cerr << "lx70-stick-sim: " << error << "\n";
    return 2;
  }

  lx70::PtyHostOptions options;
  options.prefix = root;
  options.sysfsDir = sysfsDir;
  // This tests the option as typed, not the resolved root. No options or --prefix alone publish
  // into the prefix, --sysfs alone does not, and --sysfs with --prefix publishes to both.
  options.publishPrefix = sysfsDir.empty() || !prefix.empty();
  if (!lx70::TimeScaleFromEnvironment(&options.timeScale, &error)) {
    std::cerr << "lx70-stick-sim: " << error << "\n";
    return 2;
  }
  if (!faultsFile.empty()) {
    std::string text;
    if (!ReadText(faultsFile, &text)) {
      std::cerr << "lx70-stick-sim: cannot read " << faultsFile << "\n";
      return 2;
    }
    if (!lx70::FaultScript::Parse(text, &options.faults, &error)) {
      std::cerr << "lx70-stick-sim: " << faultsFile << ": " << error << "\n";
      return 2;
    }
  }
  lx70::StickImageSet imageSet;
  const bool haveSet = !imageSetDir.empty();
  if (haveSet && !lx70::LoadStickImageSet(imageSetDir, &imageSet, &error)) {
    std::cerr << "lx70-stick-sim: " << error << "\n";
    return 2;
  }
  // With a set given, the downloader starts only a RAM image equal to the set's programmer;
  // without one the field stays empty and the contents are not compared.
  if (haveSet) options.config.expectedProgrammer = imageSet.programmer;

  // The callbacks hold references to this mutex and to wine below. Both are declared before host,
  // so they are destroyed after it and outlive its calls; keep that order.
  std::mutex printing;
  options.onEvent = [&printing](std::string_view line) {
    std::lock_guard lock(printing);
    // std::endl flushes each line, so a program reading the output through a pipe sees an event at
    // once.
    std::cout << line << std::endl;
  };

  std::unique_ptr<lx70::WinePrefixMirror> wine;
  if (!winePrefix.empty()) {
    if (wineHelper.empty()) {
      std::cerr << "lx70-stick-sim: --wine-prefix needs --wine-helper (or LX70_WINE_REGISTRY_HELPER)\n";
      return 2;
    }
    // The error_code overload keeps exists from throwing; if the path cannot be examined, the
    // plain name wine64 is used.
    std::error_code ec;
    const std::string defaultWine = std::filesystem::exists("/usr/lib/wine/wine64", ec) ? "/usr/lib/wine/wine64" : "wine64";
    wine = lx70::WinePrefixMirror::Start({winePrefix, wineHelper, FromEnvironment("LX70_WINE64", defaultWine)}, &error);
    if (!wine) {
      std::cerr << "lx70-stick-sim: " << error << "\n";
      return 2;
    }
    // The configuration is captured as a copy because options is moved into the host further down.
    // Changes to options.config must therefore come before this point, or the mirror would publish
    // the old values.
    options.onPublished = [&wine, config = options.config](const lx70::StickPresence& presence,
                                                           const std::string (&slaves)[2], std::string* why) {
      return wine->Publish(presence, config, slaves, why);
    };
  }

  // Installed before the host starts, so a signal during or after its start still leads through
  // the loop to Stop and the report instead of ending the process at once.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  auto host = lx70::PtyStickHost::Start(std::move(options), &error);
  if (!host) {
    std::cerr << "lx70-stick-sim: " << error << "\n";
    return 1;
  }
  // The wait is the tool's own and stays in real time.
  lx70::ScaledClock wallClock(1.0, &NoLocalTime);
  // With updates at 0 only a signal ends the wait; otherwise the count is polled about every 20
  // ms.
  while (!g_stop && (updates == 0 || host->UpdatesCompleted() < updates)) {
    wallClock.Sleep(20);
  }
  // An update counts once the ports vanished after the final reset, so the
  // updater has had its answer by now.
  host->Stop();
  // A publishing error is printed but does not change the exit code.
  const std::string publishError = host->PublishError();
  if (!publishError.empty()) std::cerr << "lx70-stick-sim: " << publishError << "\n";

  if (!reportFile.empty()) {
    std::string json;
    host->Inspect([&](const lx70::SimulatedStick& stick) {
      // Judged with the default options: the NV items read before the update, flag AA 0 and
      // autorun 1.
      lx70::StickVerdict verdict = lx70::JudgeUpdate(stick, imageSet);
      // Without a set the stick was compared with an empty one, so those findings mean nothing.
      // They are replaced by a single line, and the report then says passed false.
      if (!haveSet) {
        verdict.flashMatches = false;
        verdict.flashProblems = {"no image set given (--image-set)"};
      }
      json = lx70::VerdictJson(verdict, stick);
    });
    std::ofstream out(reportFile, std::ios::binary | std::ios::trunc);
    out << json;
    if (!out) {
      std::cerr << "lx70-stick-sim: cannot write " << reportFile << "\n";
      return 1;
    }
  }
  // The exit code does not reflect the verdict: 2 means a setup problem, 1 a failed host start or
  // report, and 0 can go with a failed verdict. Callers must read "passed" in the report.
  return 0;
}
