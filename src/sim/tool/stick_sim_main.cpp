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
#include <map>
#include <string>
#include <vector>
#include <mutex>
#include <sstream>

#include "firmware/embedded_files.h"
#include "firmware/embedded_resource_table.h"
#include "platform/host.h"
#include "platform/resources_table.h"
#include "platform/posix/prefix.h"
#include "platform/scaled_clock.h"
#include "sim/fault_script.h"
#include "sim/image_set.h"
#include "sim/pty_stick_host.h"
#include "sim/stick_verdict.h"
#include "sim/tool/wine_prefix_mirror.h"

namespace {

// Set by the signal handler and polled by the wait loop in main, so stopping the hosts and writing
// the report happen in ordinary code, not inside the handler.
std::atomic<bool> g_stop{false};

extern "C" void OnSignal(int) { g_stop = true; }

// The ScaledClock in main takes a local-time function, but main uses that clock just to sleep, so
// an empty time is enough.
lx70::LocalTime NoLocalTime() { return {}; }

// A variable that is set but empty counts as unset: LX70_WINE64="" still gives the fallback.
std::string FromEnvironment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? std::string(value) : fallback;
}

// Returns false, with *text untouched, when the file cannot be opened. An empty file is no
// failure: it gives an empty text and true.
bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// The image set the updater carries (the same build's embedded files): what
// the flash must hold after an update when no --image-set is given.
bool BuiltInImageSet(lx70::StickImageSet* set, std::string* error) {
  lx70::TableResources resources(lx70::EmbeddedResourceTable());
  // The callback turns a file name into bytes in two steps: the name finds a row of
  // kEmbeddedFiles, the row's resourceId finds the bytes in the resource table. An unknown name
  // and a row without its resource both answer false.
  return lx70::BuildStickImageSet(
      [&resources](const char* name, lx70::Bytes* out) {
        for (const lx70::EmbeddedFile& file : lx70::kEmbeddedFiles) {
          if (file.fileName != name) continue;
          const auto bytes = resources.Find(lx70::kEmbeddedFileType, file.resourceId);
          if (!bytes) return false;
          out->assign(bytes->begin(), bytes->end());
          return true;
        }
        return false;
      },
      set, error);
}

}  // namespace

// Exit codes: 2 for settings or input files that cannot be used, 1 when a stick fails to start or
// the report cannot be written, 0 otherwise. A failed verdict does not change the code; it shows
// in the report. CLI11_PARSE returns its own code for --help and for options it rejects.
int main(int argc, char** argv) {
  CLI::App app{"The simulated LX70 stick on pseudo-terminals", "lx70-stick-sim"};
  std::string prefix;
  std::string sysfsDir;
  std::string faultsFile;
  std::string reportFile;
  std::string imageSetDir;
  int updates = 0;
  int sticks = 1;
  std::vector<std::string> stickFaults;
  std::string winePrefix;
  // The environment fills the variable before parsing, so --wine-helper overrides it when given
  // and it stays as the default when not.
  std::string wineHelper = FromEnvironment("LX70_WINE_REGISTRY_HELPER", "");
  app.add_option("--prefix", prefix, "prefix folder (default $LX70_PREFIX, else the user's data folder)");
  app.add_option("--sysfs", sysfsDir,
                 "publish as a USB device: DIR/sys (for LX70_SYSFS_ROOT) and DIR/dev (for LX70_DEV_ROOT)");
  app.add_option("--sticks", sticks, "how many sticks to run on the one bus (each its own ESN, NV data, ports and place)")
      ->check(CLI::Range(1, 16));
  app.add_option("--faults", faultsFile, "fault script, one rule per line (for every stick)");
  app.add_option("--stick-faults", stickFaults, "K=FILE: the fault script of stick K alone (1 to --sticks)");
  app.add_option("--report", reportFile, "write the JSON verdict (one per stick) to this file at exit");
  app.add_option("--updates", updates, "exit once every stick completed this many updates (0: run until killed)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--image-set", imageSetDir, "folder holding the image set the flash must match (default: the one the updater carries)");
  app.add_option("--wine-prefix", winePrefix,
                 "also show the stick in this Wine prefix (dosdevices links, Wine's registry)");
  app.add_option("--wine-helper", wineHelper,
                 "lx70-wine-registry.exe, the helper that edits Wine's registry (default $LX70_WINE_REGISTRY_HELPER)");
  CLI11_PARSE(app, argc, argv);

  std::string error;
  std::string root;
  // The root is resolved even when --sysfs alone is given, so a prefix that cannot be resolved
  // ends the tool in that mode too.
  if (!lx70::Prefix::ResolveRoot(prefix, &root, &error)) {
    std::cerr << "lx70-stick-sim: " << error << "\n";
    return 2;
  }

  lx70::PtyHostOptions options;
  options.prefix = root;
  options.sysfsDir = sysfsDir;
  // No option or --prefix alone publishes into the prefix, --sysfs alone leaves the prefix out,
  // and both options publish to both. The test looks at the option, not at root, because root is
  // filled in with a default as well.
  options.publishPrefix = sysfsDir.empty() || !prefix.empty();
  if (!lx70::TimeScaleFromEnvironment(&options.timeScale, &error)) {
    std::cerr << "lx70-stick-sim: " << error << "\n";
    return 2;
  }
  // Prints its own message for an unreadable file or a bad rule, so the callers just return 2.
  auto readFaults = [&error](const std::string& file, lx70::FaultScript* script) {
    std::string text;
    if (!ReadText(file, &text)) {
      std::cerr << "lx70-stick-sim: cannot read " << file << "\n";
      return false;
    }
    if (!lx70::FaultScript::Parse(text, script, &error)) {
      std::cerr << "lx70-stick-sim: " << file << ": " << error << "\n";
      return false;
    }
    return true;
  };
  if (!faultsFile.empty() && !readFaults(faultsFile, &options.faults)) return 2;
  std::map<int, lx70::FaultScript> faultsOf;
  for (const std::string& entry : stickFaults) {
    const std::size_t equals = entry.find('=');
    int stick = 0;
    // "2=a.txt" gives equals 1, stick 2 and the file "a.txt". A K that is no number becomes 0 and
    // is refused below, as is an entry without '='; that leaves stick at 0, so the test stops
    // before equals + 1 could wrap. "2=" is refused for its empty file name.
    if (equals != std::string::npos) stick = std::atoi(entry.substr(0, equals).c_str());
    if (stick < 1 || stick > sticks || equals + 1 >= entry.size()) {
      std::cerr << "lx70-stick-sim: --stick-faults " << entry << ": give K=FILE with K from 1 to " << sticks << "\n";
      return 2;
    }
    // K counts from 1 on the command line, the map from 0 like the host loop: the script of stick
    // 2 is stored under 1.
    if (!readFaults(entry.substr(equals + 1), &faultsOf[stick - 1])) return 2;
  }
  lx70::StickImageSet imageSet;
  if (!imageSetDir.empty() ? !lx70::LoadStickImageSet(imageSetDir, &imageSet, &error)
                           : !BuiltInImageSet(&imageSet, &error)) {
    std::cerr << "lx70-stick-sim: " << (imageSetDir.empty() ? "the built-in image set: " : "") << error << "\n";
    return 2;
  }
  // The simulated sticks expect the programmer of the same image set the verdict compares with.
  // This must be set before the host loop copies options for each stick.
  options.config.expectedProgrammer = imageSet.programmer;

  // Shared by the printers of all sticks, so that two lines never mix. The printers hold it by
  // reference; it is declared before hosts and therefore outlives them.
  std::mutex printing;
  // Makes the line printer of one stick. The inner lambda owns a copy of head because it lives on
  // after this call returns. With a single stick head is empty and lines carry no number.
  auto printer = [&printing, sticks](int stick) {
    const std::string head = sticks > 1 ? "[stick " + std::to_string(stick + 1) + "] " : "";
    return [&printing, head](std::string_view line) {
      std::lock_guard lock(printing);
      std::cout << head << line << std::endl;
    };
  };

  // Must stay declared before hosts: their onPublished callbacks refer to it, and locals are
  // destroyed in reverse order, so the hosts go first on the early returns too.
  std::unique_ptr<lx70::WinePrefixMirror> wine;
  if (!winePrefix.empty()) {
    if (wineHelper.empty()) {
      std::cerr << "lx70-stick-sim: --wine-prefix needs --wine-helper (or LX70_WINE_REGISTRY_HELPER)\n";
      return 2;
    }
    std::error_code ec;
    // LX70_WINE64 wins over both choices here. The error_code overload makes a failing check count
    // as "not there" instead of throwing.
    const std::string defaultWine = std::filesystem::exists("/usr/lib/wine/wine64", ec) ? "/usr/lib/wine/wine64" : "wine64";
    wine = lx70::WinePrefixMirror::Start({winePrefix, wineHelper, FromEnvironment("LX70_WINE64", defaultWine)}, &error);
    if (!wine) {
      std::cerr << "lx70-stick-sim: " << error << "\n";
      return 2;
    }
  }

  // Until here a signal ends the process in the default way, also while the Wine helper is
  // starting. From here on it sets the flag, and one that arrives while the hosts start ends the
  // wait at its first check.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  // The sticks of one bus: one registry board and one run of tty names.
  auto board = std::make_shared<lx70::DriverKeyBoard>();
  auto ttyNumbers = std::make_shared<std::atomic<int>>(0);
  std::vector<std::unique_ptr<lx70::PtyStickHost>> hosts;
  for (int k = 0; k < sticks; ++k) {
    // Each stick works on its own copy of the common options; what follows gives it its identity.
    // Stick k = 0 becomes serial LX70SIM0001 at USB path 1-1, k = 1 LX70SIM0002 at 1-2.
    lx70::PtyHostOptions stick = options;
    stick.config = lx70::StickOnBus(options.config, k);
    const lx70::StickConfig& config = stick.config;
    char serial[32];
    std::snprintf(serial, sizeof serial, "LX70SIM%04d", k + 1);
    stick.usbSerial = serial;
    stick.usbPath = "1-" + std::to_string(k + 1);
    stick.index = k;
    stick.board = board;
    stick.ttyNumbers = ttyNumbers;
    // A stick's own script replaces the one from --faults; the two are not merged.
    if (faultsOf.count(k) != 0) stick.faults = faultsOf[k];
    stick.onEvent = printer(k);
    if (wine) {
      // config is captured by value although it is a reference here: stick is moved into the host
      // below and ends with this loop pass, while the callback is called later.
      stick.onPublished = [&wine, k, config](const lx70::StickPresence& presence, const std::string (&slaves)[2],
                                             std::string* why) { return wine->Publish(k, presence, config, slaves, why); };
    }
    auto host = lx70::PtyStickHost::Start(std::move(stick), &error);
    if (!host) {
      std::cerr << "lx70-stick-sim: " << error << "\n";
      return 1;
    }
    hosts.push_back(std::move(host));
  }
  // The wait is the tool's own and stays in real time.
  lx70::ScaledClock wallClock(1.0, &NoLocalTime);
  // With --updates 0 this stays false and just a signal ends the wait. Otherwise the slowest stick
  // decides: with --updates 2, counts of 3 and 1 keep the tool running.
  auto allUpdated = [&hosts, updates] {
    if (updates == 0) return false;
    for (auto& host : hosts) {
      if (host->UpdatesCompleted() < updates) return false;
    }
    return true;
  };
  while (!g_stop && !allUpdated()) wallClock.Sleep(20);
  // An update counts once the ports vanished after the final reset, so the
  // updater has had its answer by now.
  int status = 0;
  // Every host is stopped before the first verdict, because JudgeUpdate wants a stick that nothing
  // drives. A publishing error is printed but leaves the exit code alone.
  for (auto& host : hosts) {
    host->Stop();
    const std::string publishError = host->PublishError();
    if (!publishError.empty()) std::cerr << "lx70-stick-sim: " << publishError << "\n";
  }

  if (!reportFile.empty()) {
    std::vector<std::string> verdicts;
    bool passed = true;
    for (auto& host : hosts) {
      host->Inspect([&](const lx70::SimulatedStick& stick) {
        // With the default options the verdict covers every NV item and expects flagAA 0 and
        // autorun 1.
        const lx70::StickVerdict verdict = lx70::JudgeUpdate(stick, imageSet);
        passed = passed && verdict.Passed();
        verdicts.push_back(lx70::VerdictJson(verdict, stick));
      });
    }
    std::string json;
    // One stick gives its verdict object as it is; several are wrapped in an object with an
    // overall "passed", true when each stick passed, and a "sticks" array. A reader of the report
    // has to handle both shapes.
    if (verdicts.size() == 1) {
      json = verdicts[0];
    } else {
      // One verdict per stick, in stick order.
      json = std::string("{\n  \"passed\": ") + (passed ? "true" : "false") + ",\n  \"sticks\": [\n";
      for (std::size_t i = 0; i < verdicts.size(); ++i) {
        // The line breaks at a verdict's end are stripped next, so the comma follows its closing
        // brace directly.
        json += verdicts[i];
        while (!json.empty() && json.back() == '\n') json.pop_back();
        json += i + 1 < verdicts.size() ? ",\n" : "\n";
      }
      json += "  ]\n}\n";
    }
    std::ofstream out(reportFile, std::ios::binary | std::ios::trunc);
    out << json;
    // This also catches a file that could not be opened, since writing to it fails as well.
    if (!out) {
      std::cerr << "lx70-stick-sim: cannot write " << reportFile << "\n";
      status = 1;
    }
  }
  return status;
}
