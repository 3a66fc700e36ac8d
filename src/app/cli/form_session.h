// A run of the updater in the terminal form.
#pragma once

#include <string>

#include "app/cli/platform_notes.h"
#include "app/run_summary.h"
#include "platform/platform.h"

namespace lx70 {

struct FormSessionOptions {
  std::string serviceCode;
  std::string documentPath;  // a Windows path, or empty
  // The demo: press UPDATE for the user once it has been enabled for this
  // many milliseconds of real time; negative: never.
  int pressUpdateAfterMs = -1;
  // --wait: give up with "No stick found" (exit 3) when no stick is ready
  // within this many ms of the run's clock; negative: search for ever.
  long long searchBoundMs = -1;
  // The platform's notes; shown in the status history while the form owns
  // the terminal (they would write over it). May be null.
  PlatformNotes* notes = nullptr;
  // How the closing summary names the updater's paths.
  UserPathMapper userPath;
  // --sticks: lines in use, each with its row in the form's table.
  int sticks = 1;
  // The document as the user named it, for the boxes that speak of it.
  std::string documentShown = {};
};

// The exit code of the run (a successful update ends the process itself):
// kExitJobFailed when the form is closed after an update that failed, with
// the closing summary on standard error.
int RunFormSession(const Platform& platform, const FormSessionOptions& options);

}  // namespace lx70
