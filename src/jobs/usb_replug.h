// The USB re-plug thread: asks the support library ResetUSB.dll in the work
// folder to re-plug the stick's USB device every few seconds.
//
// Threads: the one re-plug thread. It shares nothing with the lines. The
// library stays loaded while the thread runs and is unloaded when it
// returns, so the caller may delete the file once the thread is joined.
// The gate pauses it between calls (the first job start pauses it for the
// rest of the run) and ends it.
#pragma once

#include <string>
#include <string_view>

#include "jobs/job_host.h"

namespace lx70 {

inline constexpr std::string_view kResetUsbPath =
    "C:\\Program Files\\Windows Service\\LX50newversion\\ResetUSB.dll";
inline constexpr std::string_view kReplugExport = "Replug";
// The device text handed to Replug: "USB\Vid_2F3C&Pid_2000".
std::string ReplugDeviceText();

// -1 when the library or its export is missing (after its plain box);
// otherwise 0 once the gate quits.
int RunUsbReplug(JobEnvironment& env, SearchGate& gate);

}  // namespace lx70
