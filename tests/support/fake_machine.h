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
#include "sim/memory_stick_host.h"
#include "ui/control_ids.h"

namespace lx70::testing {

inline constexpr const char* kProgramFile = "C:\\Program Files\\LX70 Updater\\lx70-updater.exe";
inline constexpr const char* kStartDirectory = "C:\\work";

struct FakeMachine {
  // clock null: the machine's own VirtualClock. The stick expects the set's
  // programmer unless config names another.
  FakeMachine(std::map<std::string, Bytes> imageSet, Clock* clockToRun, StickConfig config, FaultScript faults,
              std::uint16_t language = kLangEnglishUs)
      : set(std::move(imageSet)),
        run(clockToRun != nullptr ? *clockToRun : clock),
        stick(run, WithProgrammer(std::move(config), set), std::move(faults)),
        locale(language) {}

  static StickConfig WithProgrammer(StickConfig config, const std::map<std::string, Bytes>& files) {
    if (config.expectedProgrammer.empty()) config.expectedProgrammer = files.at("armprg.bin");
    return config;
  }

  // The job guards handed to the application (none unless a test sets them).
  JobGuards* guards = nullptr;

  Platform MakePlatform() {
    Platform p;
    p.clock = &run;
    p.serial = &stick;
    p.registry = &stick;
    p.files = &files;
    p.resources = &resources;
    p.processes = &processes;
    p.libraries = &libraries;
    p.instances = &instances;
    p.locale = &locale;
    p.guards = guards;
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
  VirtualClock clock;
  Clock& run;
  MemoryStickHost stick;
  MemoryFileSystem files;
  MemoryResources resources;
  RecordingProcesses processes;
  FakeLibraries libraries;
  FakeInstanceLock instances;
  FakeLocale locale;
};

}  // namespace lx70::testing
