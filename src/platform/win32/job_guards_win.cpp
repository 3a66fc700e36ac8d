#include "platform/win32/job_guards_win.h"

#include <windows.h>

namespace lx70 {

void Win32JobGuards::JobStarted(std::string_view) {
  // ES_CONTINUOUS keeps the state until it is cleared; without it the call
  // only resets the idle timer once. A display may still turn off.
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
}

void Win32JobGuards::JobEnded(std::string_view) { SetThreadExecutionState(ES_CONTINUOUS); }

}  // namespace lx70
