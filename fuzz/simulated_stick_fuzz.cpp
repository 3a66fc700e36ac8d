// Fuzzes the simulated stick's request handling: arbitrary bytes arrive as
// updater requests on its diagnostic and modem ports, in any split, framed
// by the target or raw, while time passes and the stick is pulled and
// plugged; the stick must never crash, and its answers stay in order.
//
// Input: a configuration byte (bit 0: the downloader needs no challenge
// answer, so fuzzed requests reach the DMSS downloader and the programmer),
// then operations, each an op byte followed by its operand:
//   0 raw bytes to the diagnostic port   (length byte, bytes)
//   1 raw bytes to the modem port        (length byte, bytes)
//   2 a DIAG frame of the payload        (length byte, payload)
//   3 a loader frame (leading flag)      (2-byte length, payload)
//   4 time passes                        (2-byte milliseconds)
//   5 time passes until the next re-enumeration step
//   6 unplug, 7 plug in
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "link/framing.h"
#include "sim/simulated_stick.h"

namespace {

using lx70::fuzz::FuzzReader;

std::vector<std::uint8_t> Framed(const std::vector<std::uint8_t>& payload, bool leadingFlag) {
  std::vector<std::uint8_t> frame(lx70::MaxFrameSize(payload.size()));
  frame.resize(lx70::EncodeFrame(payload.data(), payload.size(), leadingFlag, frame.data(), frame.size()));
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader reader(data, size);
  lx70::StickConfig config;
  config.requireChallengeForDownloader = (reader.U8() & 1) == 0;
  config.transcriptLimit = 64;
  lx70::SimulatedStick stick(config);
  std::uint64_t now = 0;
  std::vector<lx70::StickOutput> outputs;
  std::uint64_t lastDue[2] = {0, 0};
  std::uint64_t lastGeneration[2] = {0, 0};

  int steps = 0;
  while (!reader.Empty() && ++steps <= 4096) {
    const std::uint8_t op = reader.U8();
    now += 1;
    switch (op % 8) {
      case 0:
      case 1: {
        const std::vector<std::uint8_t> bytes = reader.Take(reader.U8());
        stick.Receive(op % 8 == 0 ? lx70::StickPort::Diag : lx70::StickPort::Modem, bytes.data(), bytes.size(), now);
        break;
      }
      case 2: {
        const std::vector<std::uint8_t> frame = Framed(reader.Take(reader.U8()), false);
        stick.Receive(lx70::StickPort::Diag, frame.data(), frame.size(), now);
        break;
      }
      case 3: {
        const std::vector<std::uint8_t> frame = Framed(reader.Take(reader.U16()), true);
        stick.Receive(lx70::StickPort::Diag, frame.data(), frame.size(), now);
        break;
      }
      case 4:
        now += reader.U16();
        break;
      case 5: {
        const std::uint64_t next = stick.NextEventMs();
        if (next != lx70::SimulatedStick::kNever && next > now) now = next;
        break;
      }
      case 6:
        stick.Unplug(now);
        break;
      default:
        stick.PlugIn(now);
        break;
    }
    stick.Advance(now);
    outputs.clear();
    stick.TakeOutputs(&outputs);
    for (const lx70::StickOutput& out : outputs) {
      // Within one enumeration, answers on a port never come due before
      // the ones sent before them.
      const int port = out.port == lx70::StickPort::Diag ? 0 : 1;
      if (out.generation != lastGeneration[port]) {
        lastGeneration[port] = out.generation;
        lastDue[port] = 0;
      }
      LX70_FUZZ_CHECK(out.dueMs >= lastDue[port]);
      lastDue[port] = out.dueMs;
      LX70_FUZZ_CHECK(out.generation <= stick.Presence().generation);
    }
    LX70_FUZZ_CHECK(stick.Transcript().size() <= config.transcriptLimit);
  }
  return 0;
}
