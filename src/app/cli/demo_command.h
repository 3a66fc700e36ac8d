// lx70-updater demo: a whole update against the simulated stick, in
// compressed time, in a temporary prefix that is removed afterwards.
#pragma once

#include <string>

namespace lx70 {

struct DemoOptions {
  std::string programPath;  // this program, run again as the updater
  bool terminal = true;     // the form in the terminal; else --auto
  // Simulated sticks updated at once; more than one runs as --auto
  // --sticks N, every line's transcript beginning "[line K]".
  int sticks = 1;
};

// 0 when the update succeeded and the stick's verdict is good.
int RunDemo(const DemoOptions& options);

}  // namespace lx70
