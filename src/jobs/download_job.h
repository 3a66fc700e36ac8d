// The download job: takes a stick that runs its normal firmware, saves its NV
// items, switches it into its DMSS downloader, loads and starts the flash
// programmer, streams the partition table and the six images (the series
// repeated up to 20 times), restarts the stick, restores its NV items and
// flags and ends the program. The steps run in the order of one table, each
// with the stage it enters, its progress milestone and its journal stage;
// every device step has its own fixed tries and pauses
// (jobs/download_steps.h); the texts follow the view's language
// (JobHost::GermanUi).
//
// Threads: the line's job thread, the only user of the line's engine, AT
// channel and record while it runs (its port search is paused). Every pause
// is slept on the environment's clock and entered in its pause ledger. The
// waits for the stick have no
// limit, except that they give up when the document stops its workers at
// shut-down (the job then returns 0 without a word).
#pragma once

#include <cstdint>

#include "jobs/download_steps.h"
#include "jobs/job_host.h"

namespace lx70 {

// The whole job for line (index 0 to 7). 0 when it ended on a failure (or was
// abandoned at shut-down); after a success it asks the host to end the
// process with code 0 and returns 1 if that returns.
int RunDownloadJob(JobEnvironment& env, int line);

}  // namespace lx70
