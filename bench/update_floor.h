// The pause floor of a whole update: the sum of the fixed pauses in the
// pause ledger of an update against a stick that answers at once
// (tests/ui/instant_update.h runs one in process). Exchanges cost nothing
// there, so what a real run takes above the floor is the stick's latency,
// the transfers and the updater's own work, which the benchmarks measure.
#pragma once

#include <cstdint>

#include "jobs/pause_ledger.h"

namespace lx70::bench {

// The floor in ms of the clock the run used (time scale 1).
inline double FloorMs(const PauseLedger& ledger, int line) { return static_cast<double>(ledger.TotalMs(line)); }

// The floor in real seconds for a run at time scale scale.
inline double FloorSeconds(double floorMs, double scale) { return floorMs * scale / 1000.0; }

}  // namespace lx70::bench
