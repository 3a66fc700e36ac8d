// lx70-updater: the updater on Linux.
//
//   lx70-updater [--auto] [--spc CODE] [DOCUMENT]   the updater (form, or --auto)
//   lx70-updater info                               the attached stick
//   lx70-updater nv-backup FILE | nv-restore FILE   NV items on their own
//   lx70-updater demo                               an update of the simulated stick
//   lx70-updater --version
//
// info, nv-backup and nv-restore wait --wait SECONDS (default 10) for the
// stick, then end with "No stick found" and exit code 3; the updater itself
// searches for ever unless --wait is given.
//
// Settings: LX70_PREFIX, LX70_TIME_SCALE, LX70_SPC (or --spc; never shown),
// LX70_SYSFS_ROOT and LX70_DEV_ROOT (the kernel's device list, for tests),
// LX70_LOCK_DIR (the machine-wide single-instance lock's folder).
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/auto_session.h"
#include "app/cli/demo_command.h"
#include "app/cli/front_end_resources.h"
#include "app/cli/form_session.h"
#include "app/cli/platform_notes.h"
#include "app/lumard_app.h"
#include "app/port_open_reports.h"
#include "app/service_code.h"
#include "app/service_commands.h"
#include "platform/host.h"
#include "platform/locale.h"
#include "platform/posix/child_process.h"
#include "platform/posix/interrupt_signals.h"
#include "platform/posix/prefix.h"
#include "ui/tui/tui_form.h"

namespace {

using namespace lx70;

std::unique_ptr<HostPlatform> MakePlatform(Resources& resources, double timeScale, PlatformNotes& notes) {
  HostOptions options;
  options.timeScale = timeScale;
  options.resources = &resources;
  options.note = [&notes](const std::string& text) { notes.Say(text); };
  std::string error;
  std::unique_ptr<HostPlatform> host = MakeHostPlatform(options, &error);
  if (!host) std::fprintf(stderr, "lx70-updater: %s\n", error.c_str());
  return host;
}

std::string ProgramPath(const char* argv0) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(argv0) : self.string();
}

// Seconds of the command line as Clock milliseconds (capped at ~49 days).
std::uint32_t SecondsToMs(double seconds) {
  const double ms = seconds * 1000.0;
  return ms >= 4.0e9 ? 4000000000u : static_cast<std::uint32_t>(ms);
}

// The updater's Windows paths as the user finds them on this machine.
UserPathMapper HostPathMapper() {
  std::string root;
  std::string error;
  if (!Prefix::ResolveRoot({}, &root, &error)) return {};
  return [prefix = Prefix(root)](std::string_view windowsPath) {
    std::string host;
    return prefix.ToHost(windowsPath, &host) ? host : std::string(windowsPath);
  };
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"LX70 Updater: updates the firmware of the LX70 USB stick.", "lx70-updater"};
  cli.fallthrough();
  bool autoMode = false;
  bool resume = false;
  std::string spc;
  std::string document;
  int pressUpdateAfterMs = -1;
  cli.add_flag("--auto", autoMode,
               "no form: start the update as soon as the stick is ready, print every status line "
               "and box (also chosen when standard output is not a terminal)");
  cli.add_flag("--resume", resume,
               "with --auto: resume an update that was interrupted even when no NV backup of the stick is "
               "known (its NV items then cannot be restored)");
  CLI::Option* spcOption =
      cli.add_option("--spc", spc, "the service programming code, six digits (default: LX70_SPC, else 000000)");
  cli.add_option("DOCUMENT", document, "a document file of line records to open");
  cli.set_version_flag("--version", std::string("lx70-updater ") + LX70_VERSION);
  double searchWait = -1;
  cli.add_option("--wait", searchWait, "give up after SECONDS without a stick ready (exit 3); default: search on")
      ->check(CLI::NonNegativeNumber);
  cli.add_option("--press-update-after", pressUpdateAfterMs, "press UPDATE for the user after MS (the demo)")
      ->group("");

  CLI::App* info = cli.add_subcommand("info", "find the stick; print its ports, versions and ESN");
  std::string nvFile;
  CLI::App* backup = cli.add_subcommand("nv-backup", "save the stick's NV items into FILE");
  backup->add_option("FILE", nvFile, "the NV backup file")->required();
  CLI::App* restore = cli.add_subcommand("nv-restore", "write the NV items of FILE back into the stick");
  restore->add_option("FILE", nvFile, "an NV backup file")->required();
  double serviceWait = 10;
  for (CLI::App* command : {info, backup, restore}) {
    command->add_option("--wait", serviceWait, "wait at most SECONDS for the stick (default 10); then exit 3")
        ->check(CLI::NonNegativeNumber);
  }
  CLI::App* demo = cli.add_subcommand("demo", "a whole update against the simulated stick");
  cli.require_subcommand(0, 1);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end with 0; a command line that is not valid is
    // a refused start, like any other.
    return cli.exit(e) == 0 ? kExitSuccess : kExitRefused;
  }

  if (*demo) {
    return RunDemo({ProgramPath(argv[0]), IsTerminal(0) && IsTerminal(1)});
  }

  double timeScale = 1;
  std::string scaleError;
  if (!TimeScaleFromEnvironment(&timeScale, &scaleError)) {
    std::fprintf(stderr, "lx70-updater: %s\n", scaleError.c_str());
    return kExitRefused;
  }

  std::string serviceCode;
  const std::string* given = spcOption->count() > 0 ? &spc : nullptr;
  if (!ChooseServiceCode(given, std::getenv("LX70_SPC"), &serviceCode)) {
    std::fprintf(stderr, "lx70-updater: %s\n", std::string(kServiceCodeRefusal).c_str());
    return kExitRefused;
  }

  FrontEndResources resources;
  PlatformNotes notes;
  std::unique_ptr<HostPlatform> host = MakePlatform(resources, timeScale, notes);
  if (!host) return kExitRefused;
  const Platform& platform = host->Get();

  if (*info || *backup || *restore) {
    // Why a port cannot be opened goes to standard error, once.
    PortOpenReports reports(*platform.serial, platform.locale->SystemDefaultLanguage() == kLangGermanGermany,
                            [](int, const std::string& text) {
                              std::fprintf(stderr, "lx70-updater: %s\n", text.c_str());
                            });
    Platform withReports = platform;
    withReports.serial = &reports;
    ServiceCommandEnvironment environment{withReports, serviceCode, stdout, SecondsToMs(serviceWait)};
    if (*info) return RunInfoCommand(environment);
    const std::string windowsPath = Prefix::ToWindows(nvFile);
    return *backup ? RunNvBackupCommand(environment, windowsPath)
                   : RunNvRestoreCommand(environment, windowsPath);
  }

  const std::string documentPath = document.empty() ? std::string() : Prefix::ToWindows(document);
  // A terminal that cannot draw the form (TERM=dumb, or none) gets the
  // transcript instead.
  if (autoMode || !IsTerminal(1) || !IsTerminal(0) || !TerminalTypeCanDrawForm(std::getenv("TERM"))) {
    InstallInterruptSignals();
    AutoSession session(platform, serviceCode, stdout, [](int code) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(code);
    }, resume, InterruptHooks{&SetSignalsDeferred, &TakeDeferredSignals});
    if (searchWait >= 0) session.SetSearchBound(SecondsToMs(searchWait));
    session.SetSummary(stderr, HostPathMapper());
    return session.Run(documentPath);
  }
  return RunFormSession(platform, {serviceCode, documentPath, pressUpdateAfterMs,
                                   searchWait >= 0 ? static_cast<long long>(SecondsToMs(searchWait)) : -1, &notes,
                                   HostPathMapper()});
}
