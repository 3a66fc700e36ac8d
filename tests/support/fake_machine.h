// An updater's machine in memory: an image set, virtual time (or a clock the
// test brings), the in-memory simulated stick as serial devices and registry,
// an in-memory file system and fakes for the rest of the platform. Rigs for
// the view, the job and the front ends build on it and add their own folders
// and user interface.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "firmware/embedded_files.h"
#include "platform/fakes/fake_instance_lock.h"
#include "platform/fakes/fake_libraries.h"
#include "platform/fakes/fake_locale.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/fakes/memory_resources.h"
#include "platform/fakes/recording_processes.h"
#include "platform/fakes/virtual_clock.h"
#include "platform/platform.h"
#include "sim/memory_stick_bus.h"
#include "sim/memory_stick_host.h"
#include "sim/stick_registry.h"
#include "ui/control_ids.h"

namespace lx70::testing {

inline constexpr const char* kProgramFile = "C:\\Program Files\\LX70 Updater\\lx70-updater.exe";
inline constexpr const char* kStartDirectory = "C:\\work";

// What every machine in memory has besides its sticks: the image set, the
// file system and fakes for the rest of the platform.
struct MachineParts {
  MachineParts(std::map<std::string, Bytes> imageSet, std::uint16_t language)
      : set(std::move(imageSet)), locale(language) {}

  // The platform over these parts, with the clock and the sticks' devices
  // and registry given.
  Platform PlatformWith(Clock& clock, SerialDevices& serial, Registry& registry) {
    Platform p;
    p.clock = &clock;
    p.serial = &serial;
    p.registry = &registry;
    p.files = &files;
    p.resources = &resources;
    p.processes = &processes;
    p.libraries = &libraries;
    p.instances = &instances;
    p.locale = &locale;
    return p;
  }

  // The status bitmaps and icons, so that they can be loaded.
  void AddBitmaps() {
    for (int id : {control::kBitmapReady, control::kBitmapRunning, control::kBitmapPass, control::kBitmapFail,
                   control::kIconArrow, control::kIconStop}) {
      resources.AddBitmap(id);
    }
  }

  // The image set as the program's embedded files, for start-up.
  void AddResources() {
    for (const EmbeddedFile& f : kEmbeddedFiles) {
      auto it = set.find(std::string(f.fileName));
      if (it != set.end()) resources.AddEmbedded(f.resourceId, it->second);
    }
  }

  std::map<std::string, Bytes> set;
  MemoryFileSystem files;
  MemoryResources resources;
  RecordingProcesses processes;
  FakeLibraries libraries;
  FakeInstanceLock instances;
  FakeLocale locale;
};

// The stick expects the set's programmer unless config names another.
inline StickConfig WithProgrammer(StickConfig config, const std::map<std::string, Bytes>& files) {
  if (config.expectedProgrammer.empty()) config.expectedProgrammer = files.at("armprg.bin");
  return config;
}

// One stick.
struct FakeMachine : MachineParts {
  // clock null: the machine's own VirtualClock.
  FakeMachine(std::map<std::string, Bytes> imageSet, Clock* clockToRun, StickConfig config, FaultScript faults,
              std::uint16_t language = kLangEnglishUs)
      : MachineParts(std::move(imageSet), language),
        run(clockToRun != nullptr ? *clockToRun : clock),
        stick(run, WithProgrammer(std::move(config), set), std::move(faults)) {}

  // The job guards handed to the application (none unless a test sets them).
  JobGuards* guards = nullptr;

  Platform MakePlatform() {
    Platform p = PlatformWith(run, stick, stick);
    p.guards = guards;
    return p;
  }

  VirtualClock clock;
  Clock& run;
  MemoryStickHost stick;
};

// Several sticks on one bus, each with its own ports and place, on virtual
// time. faults: per stick, may be shorter.
struct FakeBusMachine : MachineParts {
  FakeBusMachine(std::map<std::string, Bytes> imageSet, int sticks, std::vector<FaultScript> faults = {})
      : MachineParts(std::move(imageSet), kLangEnglishUs), bus(clock, Configs(set, sticks), std::move(faults)) {}

  static std::vector<StickConfig> Configs(const std::map<std::string, Bytes>& set, int sticks) {
    std::vector<StickConfig> configs;
    for (int i = 0; i < sticks; ++i) configs.push_back(StickOnBus(WithProgrammer({}, set), i));
    return configs;
  }

  Platform MakePlatform() { return PlatformWith(clock, bus, bus); }

  VirtualClock clock;
  MemoryStickBus bus;
};

}  // namespace lx70::testing
