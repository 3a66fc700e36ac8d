// The port search of a line: finds the stick's ports in the registry, keeps
// them open, identifies the stick about every two seconds and keeps the
// line's panel current, so that UPDATE becomes available once a stick is
// identified.
//
// Threads: the line's port-search thread, the only user of the line's
// engine, AT channel and record while no job runs. Between its polls it
// passes the gate's Checkpoint, where it holds nothing: a pause requested by
// the job start takes effect there, and the search returns when the gate
// quits. Its pauses end early once the gate quits.
#pragma once

#include "jobs/job_host.h"

namespace lx70 {

// Runs until gate.Quit(); line is the index 0 to 7.
void RunPortSearch(JobEnvironment& env, int line, SearchGate& gate);

}  // namespace lx70
