// The Linux machine: every platform interface over one prefix.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/local_time.h"
#include "platform/posix/dbus_job_guards.h"
#include "platform/posix/file_system_posix.h"
#include "platform/posix/instance_lock_posix.h"
#include "platform/posix/library_posix.h"
#include "platform/posix/locale_posix.h"
#include "platform/posix/prefix.h"
#include "platform/posix/process_posix.h"
#include "platform/posix/registry_posix.h"
#include "platform/posix/serial_channel_posix.h"
#include "platform/posix/sysfs_ports.h"
#include "platform/resources_table.h"
#include "platform/scaled_clock.h"

namespace lx70 {
namespace {

// A root from the environment (tests point these at fake trees), else the
// system's own.
std::string RootSetting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset: LX70_SYSFS_ROOT="" still gives "/sys".
  // Returning a copy keeps the value clear of later changes to the environment.
  return value != nullptr && value[0] != '\0' ? std::string(value) : std::string(fallback);
}

// Hands on the caller's sink when there is one. The fallback captures nothing, so it stays valid
// however long it is kept.
DbusJobGuards::Note NoteSink(const HostOptions& options) {
  if (options.note) return options.note;
  return [](const std::string& text) {
    std::fprintf(stderr, "lx70-updater: %s\n", text.c_str());
    std::fflush(stderr);
  };
}

// The back ends' notes speak the system's language, as the program does.
bool GermanNotes() { return PosixLocale().SystemDefaultLanguage() == kLangGermanGermany; }

class PosixHostPlatform final : public HostPlatform {
 public:
  PosixHostPlatform(const Prefix& prefix, const HostOptions& options)
      : clock_(options.timeScale, &HostLocalTime),
        sysfs_(RootSetting("LX70_SYSFS_ROOT", "/sys"), RootSetting("LX70_DEV_ROOT", "/dev"), prefix.DosDevices()),
        serial_(prefix.DosDevices(), options.timeScale),
        guards_({}, &sysfs_, NoteSink(options), GermanNotes()),
        registry_(prefix.SystemReg(), &sysfs_, NoteSink(options), GermanNotes()),
        files_(prefix),
        noResources_(std::span<const EmbeddedResource>()),
        processes_(prefix),
        libraries_(prefix),
        instances_(options.lockFolder.empty() ? MachineLockFolder() : options.lockFolder, NoteSink(options),
                   GermanNotes()) {
    serial_.UseSysfsPorts(&sysfs_);
    platform_.clock = &clock_;
    platform_.serial = &serial_;
    platform_.registry = &registry_;
    platform_.files = &files_;
    platform_.resources = options.resources != nullptr ? options.resources : &noResources_;
    platform_.processes = &processes_;
    platform_.libraries = &libraries_;
    platform_.instances = &instances_;
    platform_.locale = &locale_;
    platform_.guards = &guards_;
  }

  Platform& Get() override { return platform_; }

 private:
  // Declaration order is construction order: sysfs_ stands before guards_ and registry_, whose
  // constructors take its address, and is destroyed after them.
  ScaledClock clock_;
  SysfsPorts sysfs_;
  PosixSerialDevices serial_;
  DbusJobGuards guards_;
  PosixRegistry registry_;
  PosixFileSystem files_;
  TableResources noResources_;
  PosixProcesses processes_;
  PosixLibraries libraries_;
  PosixInstanceLock instances_;
  PosixLocale locale_;
  Platform platform_;
};

}  // namespace

std::unique_ptr<HostPlatform> MakeHostPlatform(const HostOptions& options, std::string* error) {
  std::string root;
  if (!Prefix::ResolveRoot(options.prefix, &root, error)) return nullptr;
  const Prefix prefix(root);
  // What an installer does on Windows, before anything reads the machine.
  if (options.createLayout && !prefix.EnsureLayout(error)) return nullptr;
  return std::make_unique<PosixHostPlatform>(prefix, options);
}

}  // namespace lx70
