// Test benches for the simulated stick: the model fed raw frames, and the
// updater's protocol engine and AT channel against the in-memory host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "discovery/port_finder.h"
#include "link/framing.h"
#include "platform/fakes/virtual_clock.h"
#include "protocol/at_channel.h"
#include "protocol/protocol_engine.h"
#include "sim/memory_stick_host.h"
#include "sim/simulated_stick.h"
#include "support/bytes.h"

namespace lx70::testing {

inline Bytes Frame(const Bytes& payload, bool leadingFlag) {
  Bytes out(MaxFrameSize(payload.size()));
  out.resize(EncodeFrame(payload.data(), payload.size(), leadingFlag, out.data(), out.size()));
  return out;
}

// The model alone: requests go in as wire bytes, answers come out as they
// would go on the wire.
struct RawStick {
  explicit RawStick(StickConfig config = {}, FaultScript faults = {})
      : stick(std::move(config), std::move(faults)) {}

  // Everything the stick sends for these bytes, in order, concatenated.
  Bytes Send(StickPort port, const Bytes& wire) {
    stick.Receive(port, wire.data(), wire.size(), now);
    return Drain();
  }
  Bytes Drain() {
    std::vector<StickOutput> outputs;
    stick.TakeOutputs(&outputs);
    Bytes all;
    for (const StickOutput& o : outputs) all.insert(all.end(), o.bytes.begin(), o.bytes.end());
    return all;
  }
  // One framed request; the decoded answer payload (empty when the answer
  // is not one intact frame).
  Bytes Ask(const Bytes& payload) {
    const bool leading = stick.Mode() != StickMode::Normal;
    Bytes answer = Send(StickPort::Diag, Frame(payload, leading));
    if (answer.empty()) return {};
    const DecodeResult r = DecodeFrame(answer.data(), answer.size(), leading);
    if (!r.ok) return {};
    answer.resize(r.length - 2);
    return answer;
  }
  std::string At(const std::string& line) {
    const Bytes answer = Send(StickPort::Modem, Text(line + "\r"));
    return std::string(answer.begin(), answer.end());
  }
  void Pass(std::uint64_t ms) {
    now += ms;
    stick.Advance(now);
  }

  SimulatedStick stick;
  std::uint64_t now = 0;
};

// The updater's side: engine and AT channel over the in-memory host, on a
// virtual clock.
struct EngineBench {
  explicit EngineBench(StickConfig config = {}, FaultScript faults = {})
      : host(clock, std::move(config), std::move(faults)) {}

  // Finds the ports through the registry, as the updater does, and opens
  // the diagnostic (and, when listed, the modem) port.
  bool Connect() {
    if (!FindStickPorts(host, &diagPort, &modemPort)) return false;
    engine.Port().Close();
    at.Port().Close();
    if (!engine.Port().Open(diagPort, 115200, 8, 1)) return false;
    if (host.Presence().ports.modem != 0) at.Port().Open(modemPort, 115200, 8, 1);
    return true;
  }
  // Waits in steps of 1000 ms of virtual time until the stick is present
  // in mode, then connects.
  bool WaitFor(StickMode mode, std::uint32_t limitMs = 60000) {
    for (std::uint32_t waited = 0; waited <= limitMs; waited += 1000) {
      const StickPresence p = host.Presence();
      if (p.present && p.mode == mode) return Connect();
      clock.Sleep(1000);
    }
    return false;
  }
  bool Identify() {
    std::uint32_t esn = 0;
    return engine.ReadEsn(&esn) == 1;
  }

  VirtualClock clock;
  MemoryStickHost host;
  ProtocolEngine engine{host, clock};
  AtChannel at{host, clock};
  std::int32_t diagPort = 0;
  std::int32_t modemPort = 0;
};

}  // namespace lx70::testing
