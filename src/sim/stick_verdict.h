// The verdict on an update against the simulated stick: does the flash hold
// exactly the image set, are the NV items back as they were before the
// update, were the flags restored.
//
// Pure functions over a stick's state; call them while nothing drives the
// stick (after the job ended, or under the host's lock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/image_set.h"
#include "sim/simulated_stick.h"

namespace lx70 {

struct VerdictOptions {
  // The NV items that must be back; empty means every item the stick holds,
  // compared with its data when the stick first entered its downloader.
  std::vector<std::uint16_t> nvItems;
  // Flag values expected at the end.
  std::uint8_t flagAA = 0;
  std::uint8_t autorun = 1;
};

struct StickVerdict {
  bool flashMatches = false;
  bool nvRestored = false;
  bool flagsRestored = false;
  // One line per finding ("image 5 (amss.mbn): byte 4096 differs", ...);
  // NV findings are cut after 20 items, nvMismatches counts them all.
  std::vector<std::string> flashProblems;
  std::vector<std::string> nvProblems;
  std::vector<std::string> flagProblems;
  std::size_t nvChecked = 0;
  std::size_t nvMismatches = 0;

  bool Passed() const { return flashMatches && nvRestored && flagsRestored; }
  // All findings, one per line; "update complete and correct" when none.
  std::string Summary() const;
};

StickVerdict JudgeUpdate(const SimulatedStick& stick, const StickImageSet& expected,
                         const VerdictOptions& options = {});

// The JSON report of lx70-stick-sim --report: the verdict, updates
// completed, flags and the request count per command.
std::string VerdictJson(const StickVerdict& verdict, const SimulatedStick& stick);

}  // namespace lx70
