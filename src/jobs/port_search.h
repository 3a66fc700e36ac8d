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

#include <cstdint>
#include <functional>

#include "jobs/job_host.h"

namespace lx70 {

// The least time between two looks into the registry while waiting for the
// stick (each look reads the registry afresh; on Linux that is a file).
inline constexpr std::uint32_t kPortLookIntervalMs = 100;
// The search's pauses once the ports are found: after the service code,
// and after a stick is identified.
inline constexpr std::uint32_t kSearchAfterServiceCodeMs = 50;
inline constexpr std::uint32_t kSearchAfterIdentifyMs = 1000;

struct PortWait {
  // The port search's gate: its pause is taken between looks, a look
  // follows at once after a pause, and Quit ends the wait. Null for a job.
  SearchGate* gate = nullptr;
  // Asked before every look; true ends the wait (a job being stopped).
  std::function<bool()> stopping;
  // Runs after every look with the count of looks so far and its outcome.
  std::function<void(int looks, bool found)> afterLook;
};

// Looks for the ports of the stick in the line's place (FindLinePorts) until
// they are there, at once and then at most every kPortLookIntervalMs of the
// line clock. True when found; false when the gate quit or stopping() said
// so.
bool WaitForStickPorts(JobEnvironment& env, int line, const PortWait& wait);

// Runs until gate.Quit(); line is the index 0 to 7: StartPortSearch, then
// SearchRound after round, each after the gate's Checkpoint.
void RunPortSearch(JobEnvironment& env, int line, SearchGate& gate);

// The search's start: its status line, the line's diagnostic port opened.
void StartPortSearch(JobEnvironment& env, int line);
// What the search keeps from round to round: the port last probed for an
// interrupted update, and the rounds since.
struct SearchRounds {
  std::int32_t probedPort = 0;
  int sinceProbe = 0;
};
// One round: waits for the ports, opens them, sends the service code and
// identifies the stick (or probes where an interrupted update left a silent
// one), then shows the line. Its pauses go into the line's pause ledger.
// false when the gate quit.
bool SearchRound(JobEnvironment& env, int line, SearchGate& gate, SearchRounds& rounds);

}  // namespace lx70
