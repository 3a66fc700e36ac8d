// The Windows machine: every platform interface over the system's own API.
// The timer resolution is raised to 1 ms for the platform's life: the
// updater pauses 2 to 50 ms between polls, which the default 15.6 ms tick
// would stretch to whole ticks.
#include <windows.h>
#include <timeapi.h>

#include <memory>
#include <span>
#include <string>

#include "platform/host.h"
#include "platform/local_time.h"
#include "platform/resources_table.h"
#include "platform/scaled_clock.h"
#include "platform/win32/file_system_win.h"
#include "platform/win32/instance_lock_win.h"
#include "platform/win32/job_guards_win.h"
#include "platform/win32/library_win.h"
#include "platform/win32/locale_win.h"
#include "platform/win32/process_win.h"
#include "platform/win32/registry_win.h"
#include "platform/win32/serial_channel_win.h"

namespace lx70 {
namespace {

class Win32HostPlatform final : public HostPlatform {
 public:
  explicit Win32HostPlatform(const HostOptions& options)
      : clock_(options.timeScale, &HostLocalTime),
        serial_(options.timeScale),
        noResources_(std::span<const EmbeddedResource>()) {
    timerRaised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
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
  ~Win32HostPlatform() override {
    if (timerRaised_) timeEndPeriod(1);
  }
  Win32HostPlatform(const Win32HostPlatform&) = delete;
  Win32HostPlatform& operator=(const Win32HostPlatform&) = delete;

  Platform& Get() override { return platform_; }

 private:
  ScaledClock clock_;
  Win32SerialDevices serial_;
  Win32Registry registry_;
  Win32FileSystem files_;
  TableResources noResources_;
  Win32Processes processes_;
  Win32Libraries libraries_;
  Win32InstanceLock instances_;
  Win32Locale locale_;
  Win32JobGuards guards_;
  Platform platform_;
  bool timerRaised_ = false;
};

}  // namespace

std::unique_ptr<HostPlatform> MakeHostPlatform(const HostOptions& options, std::string*) {
  return std::make_unique<Win32HostPlatform>(options);
}

}  // namespace lx70
