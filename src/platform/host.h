// The platform implementation of the machine the program runs on. Each back
// end (posix, win32) defines MakeHostPlatform.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/resources.h"

namespace lx70 {

struct HostOptions {
  // Sleeps take timeScale x ms; the tick count runs 1/timeScale as fast.
  double timeScale = 1.0;
  // posix: the prefix folder; empty means $LX70_PREFIX, else the default
  // ${XDG_DATA_HOME:-$HOME/.local/share}/lx70-updater. Ignored on Windows.
  std::string prefix;
  // posix: the machine-wide folder of the single-instance lock; empty means
  // $LX70_LOCK_DIR, else /run/lock (one updater per machine, whatever its
  // prefix). Ignored on Windows, where the named mutex is machine-wide.
  std::string lockFolder;
  // The program's embedded files, owned by the caller (the front end links
  // the generated resource table); null means none are carried.
  Resources* resources = nullptr;
  // Where the platform's own notes go (a missing system bus and the like);
  // empty: standard error. posix only; may be called from any thread.
  std::function<void(const std::string&)> note;
  // posix: create the prefix's layout when it is missing (the updater
  // writes into it); false for the commands that only read the machine or
  // write files of the user's naming.
  bool createLayout = true;
};

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;
  virtual Platform& Get() = 0;
};

// Builds the host platform; on posix this also creates the prefix layout
// (drive_c, dosdevices/c:, dosdevices/z:, the program's folder) when missing
// and options.createLayout says so.
// Null with *error set when that fails.
std::unique_ptr<HostPlatform> MakeHostPlatform(const HostOptions& options, std::string* error);

// Reads LX70_TIME_SCALE: unset or empty gives 1. false with *error saying
// what is wrong when it is set to anything but a finite number with
// kMinTimeScale <= scale <= kMaxTimeScale (ParseTimeScale).
bool TimeScaleFromEnvironment(double* scale, std::string* error);

}  // namespace lx70
