// The simulated stick: one device model behind two ports (diagnostic and
// modem). It runs its normal firmware (DIAG and AT commands), its DMSS
// downloader and the flash programmer, keeps flash, RAM and NV items, and
// re-enumerates (its ports vanish and come back, possibly under new numbers)
// after resets and mode switches. Faults come from a FaultScript.
//
// The model knows no transport: a transport feeds it the bytes the updater
// wrote (Receive), lets time pass (Advance) and delivers the answers it
// takes out (TakeOutputs) once their due time has come. Time is stick
// milliseconds, never decreasing, supplied by the transport.
//
// Not thread-safe: the transport serialises every call (the in-memory host
// and the pty host each hold a lock around it). Tests read the state through
// the host while no updater thread runs.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "sim/fault_script.h"
#include "sim/stick_command.h"
#include "sim/stick_config.h"
#include "sim/stick_state.h"

namespace lx70 {

enum class StickPort { Diag, Modem };

struct StickPresence {
  bool present = false;
  StickMode mode = StickMode::Normal;
  StickPorts ports;  // modem is 0 when the mode shows no modem port
  // Changes whenever the ports vanish or appear: channels opened under an
  // older generation are dead.
  std::uint64_t generation = 0;
};

// Bytes for the updater, readable from dueMs on. Outputs of an older
// generation than the current presence are never delivered.
struct StickOutput {
  StickPort port = StickPort::Diag;
  std::uint64_t dueMs = 0;
  std::uint64_t generation = 0;
  Bytes bytes;
};

struct TranscriptEntry {
  std::uint64_t timeMs = 0;
  StickPort port = StickPort::Diag;
  StickMode mode = StickMode::Normal;
  StickCommand command = StickCommand::DiagUnknown;
  std::size_t requestLength = 0;  // payload bytes (or text) received
  Bytes request;                  // at most the first 48 of them
  std::size_t answerLength = 0;   // bytes sent, framing included; 0 none
  Bytes answer;                   // at most the first 48 of them
  std::string fault;              // the fault action applied, if any
};

class SimulatedStick {
 public:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  // The stick starts plugged in, running its normal firmware, under the
  // first ports of the sequence.
  explicit SimulatedStick(StickConfig config = {}, FaultScript faults = {});

  // ---- transport side
  // Applies the re-enumeration steps due by nowMs.
  void Advance(std::uint64_t nowMs);
  // Bytes the updater wrote on a port at nowMs (ignored while the port does
  // not exist). Requests may arrive in any split.
  void Receive(StickPort port, const std::uint8_t* data, std::size_t length, std::uint64_t nowMs);
  // Moves the answers produced so far to *out (appended, in order).
  void TakeOutputs(std::vector<StickOutput>* out);
  StickPresence Presence() const { return presence_; }
  // When the next re-enumeration step is due; kNever when none is pending.
  std::uint64_t NextEventMs() const;
  // Called with one line per state change ("ports COM7 (diag) COM8 (modem)",
  // "mode dmss", "image 5 closed, 14779808 bytes", ...).
  std::function<void(std::string_view)> onEvent;

  // ---- the user's hand
  // Pulls the stick out (ports vanish at once, nothing pending survives).
  void Unplug(std::uint64_t nowMs);
  // Plugs it in: it boots its normal firmware under the next ports.
  void PlugIn(std::uint64_t nowMs);

  // ---- state, for tests and the verdict
  const StickState& State() const { return state_; }
  // For tests that change the stick between two runs of the updater (its
  // items lost, another ESN, the faults over).
  StickState& MutableState() { return state_; }
  void ReplaceFaults(FaultScript faults) { faults_ = std::move(faults); }
  StickMode Mode() const { return presence_.mode; }
  std::uint64_t Count(StickCommand command) const { return counts_[static_cast<std::size_t>(command)]; }
  // Every command with a non-zero count, by name.
  std::map<std::string, std::uint64_t> Counts() const;
  const std::deque<TranscriptEntry>& Transcript() const { return transcript_; }
  const FaultScript& Faults() const { return faults_; }
  // Completed updates: the stick came back with the new firmware and then
  // went through its final reset.
  int UpdatesCompleted() const { return updatesCompleted_; }
  std::uint64_t Enumerations() const { return enumerations_; }
  // The stick's own modelled time for its answers, in stick ms: from each
  // request to its answer being due, summed.
  std::uint64_t AnswerMs() const { return answerMs_; }

 private:
  struct PendingRestart {
    bool active = false;
    std::uint64_t vanishAt = 0;
    std::uint64_t appearAt = 0;  // kNever: does not come back
    StickMode into = StickMode::Normal;
    bool finalReset = false;
  };

  void ParseDiag(std::uint64_t now);
  void ParseModem(std::uint64_t now);
  void HandleFrame(StickPort port, std::uint8_t* frame, std::size_t length, std::uint64_t now);
  void HandleText(StickPort port, std::string_view line, std::uint64_t now);
  void Dispatch(StickPort port, StickRequest request, std::uint64_t now);
  void FaultReply(const FaultRule& rule, const StickRequest& request, StickReply* reply) const;
  void Emit(StickPort port, std::uint64_t due, Bytes bytes);
  void FlushHeldAcks(std::uint64_t now);
  void ScheduleRestart(StickRestart restart, std::uint64_t answerDue, bool finalReset);
  void Vanish(std::uint64_t now);
  void Appear(StickMode mode);
  void Record(StickPort port, const StickRequest& request, const Bytes& answer, const char* fault,
              std::uint64_t now);
  void Event(const std::string& line);
  std::uint32_t LatencyFor(StickCommand command) const;
  bool PortExists(StickPort port) const;

  StickState state_;
  FaultScript faults_;
  StickPresence presence_;
  PendingRestart pending_;
  std::size_t portIndex_ = 0;
  std::uint64_t enumerations_ = 0;
  std::uint64_t answerMs_ = 0;
  bool awaitingFinalReset_ = false;
  bool streamResetDone_ = false;
  int updatesCompleted_ = 0;

  Bytes rxDiag_;
  Bytes rxModem_;
  Bytes scratch_;
  std::uint64_t lastDue_[2] = {0, 0};
  std::vector<StickOutput> outputs_;

  // Stream-write acknowledgements held back by a batch fault.
  Bytes heldAcks_;
  std::uint32_t batchLeft_ = 0;

  std::vector<std::uint64_t> counts_ = std::vector<std::uint64_t>(kStickCommandCount, 0);
  std::deque<TranscriptEntry> transcript_;
  // Every exchange in full (hashed past its first bytes), when the
  // environment names a wire log; used to compare two builds' wire traffic.
  std::ofstream wireLog_;
};

std::string_view StickPortName(StickPort port);

}  // namespace lx70
