// Who holds a device open, as /proc tells: for the words of a "busy" port.
//
// Only processes whose fd folder this process may read are seen (its own
// user's, or all of them as root). Threads: any; no state.
#pragma once

#include <string>

namespace lx70 {

// "name (pid N)" of every process with a descriptor open on device (a
// canonical path), joined with ", "; empty when none is seen.
std::string ProcessHolding(const std::string& device, const std::string& procRoot = "/proc");

}  // namespace lx70
