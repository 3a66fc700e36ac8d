// lx70-updater: the updater on Linux.
//
//   lx70-updater [--auto] [--spc CODE] [DOCUMENT]   the updater (form, or --auto)
//   lx70-updater info                               the attached stick
//   lx70-updater nv-backup FILE | nv-restore FILE   NV items on their own
//   lx70-updater demo                               an update of the simulated stick
//
// Settings: LX70_PREFIX, LX70_TIME_SCALE, LX70_SPC (or --spc; never shown).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/auto_session.h"
#include "app/cli/demo_command.h"
#include "app/cli/front_end_resources.h"
#include "app/cli/form_session.h"
#include "app/lumard_app.h"
#include "app/service_code.h"
#include "app/service_commands.h"
#include "platform/host.h"
#include "platform/posix/child_process.h"
#include "platform/posix/prefix.h"

namespace {

using namespace lx70;

std::unique_ptr<HostPlatform> MakePlatform(Resources& resources, double timeScale) {
  HostOptions options;
  options.timeScale = timeScale;
  options.resources = &resources;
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"LX70 Updater: updates the firmware of the LX70 USB stick."};
  cli.fallthrough();
  bool autoMode = false;
  std::string spc;
  std::string document;
  int pressUpdateAfterMs = -1;
  cli.add_flag("--auto", autoMode,
               "no form: start the update as soon as the stick is ready, print every status line "
               "and box (also chosen when standard output is not a terminal)");
  CLI::Option* spcOption =
      cli.add_option("--spc", spc, "the service programming code, six digits (default: LX70_SPC, else 000000)");
  cli.add_option("DOCUMENT", document, "a document file of line records to open");
  cli.add_option("--press-update-after", pressUpdateAfterMs, "press UPDATE for the user after MS (the demo)")
      ->group("");

  CLI::App* info = cli.add_subcommand("info", "find the stick; print its ports, versions and ESN");
  std::string nvFile;
  CLI::App* backup = cli.add_subcommand("nv-backup", "save the stick's NV items into FILE");
  backup->add_option("FILE", nvFile, "the NV backup file")->required();
  CLI::App* restore = cli.add_subcommand("nv-restore", "write the NV items of FILE back into the stick");
  restore->add_option("FILE", nvFile, "an NV backup file")->required();
  CLI::App* demo = cli.add_subcommand("demo", "a whole update against the simulated stick");
  cli.require_subcommand(0, 1);
  CLI11_PARSE(cli, argc, argv);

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
  std::unique_ptr<HostPlatform> host = MakePlatform(resources, timeScale);
  if (!host) return kExitRefused;
  const Platform& platform = host->Get();

  if (*info || *backup || *restore) {
    ServiceCommandEnvironment environment{platform, serviceCode, stdout};
    if (*info) return RunInfoCommand(environment);
    const std::string windowsPath = Prefix::ToWindows(nvFile);
    return *backup ? RunNvBackupCommand(environment, windowsPath)
                   : RunNvRestoreCommand(environment, windowsPath);
  }

  const std::string documentPath = document.empty() ? std::string() : Prefix::ToWindows(document);
  if (autoMode || !IsTerminal(1) || !IsTerminal(0)) {
    AutoSession session(platform, serviceCode, stdout, [](int code) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(code);
    });
    return session.Run(documentPath);
  }
  return RunFormSession(platform, {serviceCode, documentPath, pressUpdateAfterMs});
}
