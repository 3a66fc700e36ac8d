// Starting other programs: the command interpreter for the connection
// manager's scripts, and the shell's open action.
#pragma once

#include <string_view>

namespace lx70 {

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs program with parameters in workingFolder (a Windows path), window
  // hidden, and waits for it to end without a time limit. false when it
  // could not be started.
  virtual bool RunHiddenAndWait(std::string_view program, std::string_view parameters,
                                std::string_view workingFolder) = 0;
  // The shell's "open" action on path, in a maximised window; no waiting.
  virtual bool ShellOpen(std::string_view path) = 0;
};

}  // namespace lx70
