// lx70-updater: the updater on Linux.
//
//   lx70-updater [--auto] [--sticks N] [--spc CODE] [DOCUMENT]
//                                                   the updater (form, or --auto)
//   lx70-updater info                               the attached stick
//   lx70-updater nv-backup FILE | nv-restore FILE   NV items on their own
//   lx70-updater demo [--sticks N]                  an update of the simulated stick(s)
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
#include "app/command_help.h"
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

std::unique_ptr<HostPlatform> MakePlatform(Resources& resources, double timeScale, PlatformNotes& notes,
                                           bool createLayout) {
  HostOptions options;
  options.createLayout = createLayout;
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
  // CLI11 parses; the help and the error words are the updater's own.
  CLI::App cli{"LX70 Updater", "lx70-updater"};
  cli.set_help_flag();
  cli.fallthrough();
  bool help = false;
  bool autoMode = false;
  bool resume = false;
  std::string spc;
  std::string document;
  int pressUpdateAfterMs = -1;
  cli.add_flag("-h,--help", help);
  cli.add_flag("--auto", autoMode);
  cli.add_flag("--resume", resume);
  bool json = false;
  bool verbose = false;
  bool quiet = false;
  cli.add_flag("--json", json);
  cli.add_flag("-v,--verbose", verbose);
  cli.add_flag("-q,--quiet", quiet);
  CLI::Option* spcOption = cli.add_option("--spc", spc);
  cli.add_option("DOCUMENT", document);
  cli.set_version_flag("--version", std::string("lx70-updater ") + LX70_VERSION);
  int sticks = 1;
  cli.add_option("--sticks", sticks)->check(CLI::Range(1, 8));
  std::string searchWaitText;
  CLI::Option* searchWaitOption = cli.add_option("--wait", searchWaitText);
  cli.add_option("--press-update-after", pressUpdateAfterMs)->group("");

  CLI::App* info = cli.add_subcommand("info");
  std::string nvFile;
  CLI::App* backup = cli.add_subcommand("nv-backup");
  backup->add_option("FILE", nvFile)->required();
  CLI::App* restore = cli.add_subcommand("nv-restore");
  restore->add_option("FILE", nvFile)->required();
  std::string serviceWaitText;
  CLI::App* demo = cli.add_subcommand("demo");
  int demoSticks = 1;
  demo->add_option("--sticks", demoSticks)->check(CLI::Range(1, 8));
  for (CLI::App* command : {info, backup, restore}) command->add_option("--wait", serviceWaitText);
  for (CLI::App* command : {info, backup, restore, demo}) command->set_help_flag();
  cli.require_subcommand(0, 1);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForVersion& e) {
    return cli.exit(e) == 0 ? kExitSuccess : kExitRefused;
  } catch (const CLI::ParseError& e) {
    // A command line that is not valid is a refused start, like any other.
    std::fprintf(stderr, "lx70-updater: %s\nTry 'lx70-updater --help'.\n", e.what());
    return kExitRefused;
  }
  if (help) {
    const std::string_view text = UpdaterHelpText();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitSuccess;
  }
  if (quiet && (verbose || json)) {
    std::fprintf(stderr, "lx70-updater: -q cannot be combined with %s\nTry 'lx70-updater --help'.\n",
                 verbose ? "-v" : "--json");
    return kExitRefused;
  }
  double searchWait = -1;
  double serviceWait = 10;
  std::string waitError;
  if ((searchWaitOption->count() > 0 && !ParseSeconds("--wait", searchWaitText, &searchWait, &waitError)) ||
      (!serviceWaitText.empty() && !ParseSeconds("--wait", serviceWaitText, &serviceWait, &waitError))) {
    std::fprintf(stderr, "lx70-updater: %s\n", waitError.c_str());
    return kExitRefused;
  }
  // A word that is neither a command nor a file is most likely a command
  // mistyped; it is not opened as a document.
  if (!document.empty()) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(document, error)) {
      std::fprintf(stderr, "lx70-updater: %s\n", UnknownWordText(document).c_str());
      return kExitRefused;
    }
  }

  if (*demo) {
    return RunDemo({ProgramPath(argv[0]), IsTerminal(0) && IsTerminal(1), demoSticks});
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
  // The service commands write nothing into the prefix: they make none.
  const bool serviceCommand = *info || *backup || *restore;
  std::unique_ptr<HostPlatform> host = MakePlatform(resources, timeScale, notes, !serviceCommand);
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
    ServiceCommandEnvironment environment{withReports, serviceCode, stdout, SecondsToMs(serviceWait), stderr, json,
                                          HostPathMapper()};
    if (*info) return RunInfoCommand(environment);
    const std::string windowsPath = Prefix::ToWindows(nvFile);
    return *backup ? RunNvBackupCommand(environment, windowsPath)
                   : RunNvRestoreCommand(environment, windowsPath);
  }

  const std::string documentPath = document.empty() ? std::string() : Prefix::ToWindows(document);
  // A terminal that cannot draw the form (TERM=dumb, or none) gets the
  // transcript instead; --json, -v and -q choose what it prints, so they
  // ask for it too.
  const bool drawingTerminal = TerminalTypeCanDrawForm(std::getenv("TERM"));
  if (autoMode || json || verbose || quiet || !IsTerminal(1) || !IsTerminal(0) || !drawingTerminal) {
    InstallInterruptSignals();
    AutoOutput output;
    output.format = json ? AutoOutput::Format::Json : AutoOutput::Format::Text;
    output.verbose = verbose;
    output.quiet = quiet;
    output.terminal = !json && IsTerminal(1) && drawingTerminal;
    AutoSession session(platform, serviceCode, stdout, [](int code) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(code);
    }, resume, InterruptHooks{&SetSignalsDeferred, &TakeDeferredSignals}, output);
    if (searchWait >= 0) session.SetSearchBound(SecondsToMs(searchWait));
    session.SetSticks(sticks);
    session.SetSummary(stderr, HostPathMapper());
    session.Form().SetFileNameMapper(HostPathMapper());
    session.Form().AddShownPath(documentPath, document);
    return session.Run(documentPath);
  }
  FormSessionOptions formOptions{serviceCode, documentPath, pressUpdateAfterMs,
                                 searchWait >= 0 ? static_cast<long long>(SecondsToMs(searchWait)) : -1, &notes,
                                 HostPathMapper(), sticks};
  formOptions.documentShown = document;
  return RunFormSession(platform, formOptions);
}
