// The download job: takes a stick that runs its normal firmware, saves its NV
// items, switches it into its DMSS downloader, loads and starts the flash
// programmer, streams the partition table and the six images (the series
// repeated up to 20 times), restarts the stick, restores its NV items and
// flags and ends the program. Every device step has its own fixed tries and
// pauses (jobs/download_steps.h); the texts follow the view's language
// (JobHost::GermanUi).
//
// Threads: the line's job thread, the only user of the line's engine, AT
// channel and record while it runs (its port search is paused). Every pause
// is a Sleep of the environment's clock. The waits for the stick have no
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

// 1 when the stick answers as a DMSS downloader and its flash parameters
// were read into the line's flash parameter record.
int SwitchToDownloadMode(JobEnvironment& env, int line);

// armprg.bin into the stick's RAM at 0x00800000 in DMSS blocks of 1017 bytes.
int LoadProgrammer(JobEnvironment& env, int line);
// DmssGo, then hello and no-op to the started programmer.
int StartProgrammer(JobEnvironment& env, int line);
// partition.mbn with StreamPartitionTable (files over 1024 bytes refused).
int SendPartitionTable(JobEnvironment& env, int line);

// One stage: open the image on the stick, stream the file in 1024-byte
// blocks from address 0, close it; each step with the stage's tries.
int StreamImage(JobEnvironment& env, int line, ImageStage stage);

// Stream reset, then the wait for the stick's normal firmware (60 passes of
// reopening and identifying after its ports are back).
int RestartStick(JobEnvironment& env, int line);

}  // namespace lx70
