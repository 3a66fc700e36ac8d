// Running other programs on Linux. The program is looked up on PATH and
// started directly with posix_spawnp, never through a shell: the parameters
// are split on blanks into separate arguments, so no text of them is ever
// interpreted. "Hidden": its standard input, output and error go to
// /dev/null, so it cannot disturb the terminal form. The working folder is a
// Windows path, mapped through the prefix.
//
// Threads: RunHiddenAndWait blocks its caller until the program ends.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/prefix.h"
#include "platform/processes.h"

namespace lx70 {

// The parameters as separate arguments: split on spaces and tabs, empty
// pieces dropped.
std::vector<std::string> SplitParameters(std::string_view parameters);

class PosixProcesses final : public Processes {
 public:
  explicit PosixProcesses(Prefix prefix) : prefix_(std::move(prefix)) {}

  // false ("cannot start") when the program is not found on PATH, the
  // working folder does not map to a host folder, or the spawn fails. The
  // program's exit status is not reported.
  bool RunHiddenAndWait(std::string_view program, std::string_view parameters,
                        std::string_view workingFolder) override;
  // There is no opener on Linux: always false.
  bool ShellOpen(std::string_view path) override;

 private:
  Prefix prefix_;
};

}  // namespace lx70
