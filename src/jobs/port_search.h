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

#include "jobs/download_steps.h"
#include "jobs/job_host.h"
#include "jobs/pause_ledger.h"

namespace lx70 {

// One wait for the stick's ports.
struct PortWait {
  Clock* clock = nullptr;  // the clock the pauses are taken on
  // One look; true when the ports are there.
  std::function<bool()> look;
  PortLooks pacing;
  // The port search's gate: its pause is taken between looks, a look
  // follows at once after a pause, and Quit ends the wait. Null elsewhere.
  SearchGate* gate = nullptr;
  // Asked before every look; true ends the wait (a job being stopped).
  std::function<bool()> stopping;
  // Runs right after every look with the count of looks so far and its
  // outcome; false after a miss ends the wait (a bounded wait).
  std::function<bool(int looks, bool found)> afterLook;
  // Runs once the pause after a look that missed has passed, with the
  // count of misses so far.
  std::function<void(int misses)> afterMissPause;
  // Where the pauses are entered (null: nowhere), for line ledgerLine.
  PauseLedger* ledger = nullptr;
  int ledgerLine = 0;
};

// Looks until the ports are there, the first look at once. True when found
// (after the pause that follows the finding look); false when the gate quit,
// stopping() or afterLook said so.
bool WaitForStickPorts(const PortWait& wait);

// A wait for the ports of the stick in the line's place (FindLinePorts), on
// the line clock, its pauses in the line's pause ledger.
PortWait LinePortWait(JobEnvironment& env, int line, const PortLooks& pacing);

// How sending the service code and identifying the stick ended.
enum class Identification { Identified, Silent, Interrupted };
// The stick's ports found and opened: sends the service code (once more after
// a pause when the stick refuses it), pauses and identifies the stick
// (CLumardDoc::IdentifyStick). pause(ms) takes each pause; false from it
// ends the attempt at once (Interrupted).
Identification SendServiceCodeAndIdentify(CLumardDoc& doc, int line,
                                          const std::function<bool(std::uint32_t ms)>& pause);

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
