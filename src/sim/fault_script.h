// Faults injected into the simulated stick's answers, per command and
// occurrence. A script is a list of rules; the text form has one rule per
// line:
//
//   <command> [item=N | type=N] [@N | @N-M | @N+ | @*] <action> [value] [never]
//
//   command   a StickCommand name: diag.nv-read, dmss.write, stream.write, ...
//   item/type restricts the rule to NV item N (diag.nv-read, diag.nv-write)
//             or image type N (stream.open, stream.write, stream.close); the
//             occurrences then count only such requests
//   @...      which matching requests: the N-th, N-th to M-th, N-th on,
//             every one (the default)
//   action    drop              no answer (the request still takes effect)
//             corrupt-fcs       the answer's check bytes are wrong
//             nak R             DMSS negative acknowledgement, reason R
//             error C           DIAG error answer with first byte C, streaming
//                               error frame with code C, DMSS NAK C, AT "ERROR"
//                               (the request has no effect)
//             delay MS          the answer comes MS ms later
//             batch K           this and the next K-1 stream-write
//                               acknowledgements come in one answer
//             vanish [never]    the ports vanish without an answer and come
//                               back as after a reset (or never)
//             refuse S          NV read or write answered with NV status S
//
// Numbers are decimal or 0x hexadecimal. '#' starts a comment; blank lines
// are ignored. Each rule counts its own matching requests; when several
// rules match one request, the first in script order whose occurrence range
// holds wins.
//
// Not thread-safe; the stick owns its script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/stick_command.h"

namespace lx70 {

enum class FaultAction { Drop, CorruptFcs, Nak, Error, Delay, Batch, Vanish, Refuse };

struct FaultRule {
  StickCommand command = StickCommand::DiagEsn;
  // NV item or image type the rule is limited to; -1 for any.
  int argument = -1;
  // Occurrences first..last of the matching requests, counted from 1;
  // last 0 means without end.
  std::uint64_t first = 1;
  std::uint64_t last = 0;
  FaultAction action = FaultAction::Drop;
  std::uint32_t value = 0;  // reason, code, ms, count or status
  bool never = false;       // vanish: never come back
};

class FaultScript {
 public:
  FaultScript() = default;
  explicit FaultScript(std::vector<FaultRule> rules) : rules_(std::move(rules)) {}

  // Parses the text form; on failure returns false with "line N: why" in
  // *error and leaves *script unchanged.
  static bool Parse(std::string_view text, FaultScript* script, std::string* error);
  // Checks that each rule's action fits its command (refuse only for NV
  // commands, batch only for stream writes, nak only for DMSS commands, a
  // non-zero batch count); false with the reason.
  bool Validate(std::string* error) const;

  void Add(const FaultRule& rule) { rules_.push_back(rule); }
  const std::vector<FaultRule>& Rules() const { return rules_; }
  bool Empty() const { return rules_.empty(); }

  // Counts the request against every rule it matches and returns the rule
  // that applies to it, or null.
  const FaultRule* Match(StickCommand command, int argument);
  // How many times rule number index (in Rules() order) has applied.
  std::uint64_t Fired(std::size_t index) const { return index < fired_.size() ? fired_[index] : 0; }

 private:
  std::vector<FaultRule> rules_;
  std::vector<std::uint64_t> seen_;
  std::vector<std::uint64_t> fired_;
};

std::string_view FaultActionName(FaultAction action);

}  // namespace lx70
