// SIGINT and SIGTERM for a run without a form (--auto). Outside a job they
// end the process at once, as their default action would. While a job runs
// (SetSignalsDeferred(true)) they are only counted, because ending the
// process mid-flash leaves the stick in its downloader: the caller warns and
// asks the job to stop at its next safe point.
//
// Signal dispositions belong to the process: install once, from main, before
// other threads start. The counter and the flag are lock-free atomics, the
// only state a handler may touch.
#pragma once

namespace lx70 {

void InstallInterruptSignals();
void SetSignalsDeferred(bool deferred);
// The signals counted since the last call.
unsigned TakeDeferredSignals();

}  // namespace lx70
