// Running other programs on Windows: a hidden console program waited for
// without a time limit, and the shell's open action.
//
// Threads: RunHiddenAndWait blocks its caller until the program ends.
#pragma once

#include "platform/processes.h"

namespace lx70 {

class Win32Processes final : public Processes {
 public:
  // The command line is program, a space and parameters ("cmd /c call
  // killsvr.bat"); no window is shown.
  bool RunHiddenAndWait(std::string_view program, std::string_view parameters,
                        std::string_view workingFolder) override;
  bool ShellOpen(std::string_view path) override;
};

}  // namespace lx70
