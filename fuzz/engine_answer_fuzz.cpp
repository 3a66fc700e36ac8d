// Fuzzes the protocol engine's answer handling end to end: the input is what
// the stick answers, through an in-memory port and virtual time, to one of a
// handful of DIAG, DMSS download and streaming commands. Time-outs cost
// nothing, so every attempt a command makes runs.
//
// Input: a command selector byte, a delivery byte (bit 0: every attempt gets
// the answer again, else only the first; bit 1: the answer arrives in two
// pieces, the first on the write and the rest one poll later), then the
// answer bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/fakes/memory_serial.h"
#include "platform/clock.h"
#include "platform/fakes/virtual_clock.h"
#include "protocol/protocol_engine.h"

namespace {

using lx70::ProtocolEngine;
using lx70::fuzz::FuzzReader;

constexpr int kPort = 5;

int RunCommand(ProtocolEngine& engine, std::uint8_t selector) {
  switch (selector % 9) {
    case 0: {
      std::uint32_t esn = 0;
      return engine.ReadEsn(&esn);
    }
    case 1: {
      std::array<std::uint8_t, lx70::kVersionSlotsSize> slots{};
      return engine.GetFourVersions(slots.data());
    }
    case 2: {
      std::array<std::uint8_t, lx70::kNvItemSize> item{};
      std::uint16_t status = 0;
      return engine.ReadNvItem(22, item.data(), &status);
    }
    case 3: {
      std::array<std::uint8_t, lx70::kDownloadCheckBlockSize> block{};
      return engine.DownloadCheck(block.data(), 0xA3);
    }
    case 4: {
      std::array<std::uint8_t, lx70::kChallengeSize> challenge{};
      return engine.GetChallenge(challenge.data());
    }
    case 5:
      return engine.DmssNop();
    case 6: {
      std::array<std::uint8_t, lx70::kFlashParametersSize> record{};
      return engine.DmssGetParameters(record.data());
    }
    case 7:
      return engine.StreamHello();
    default: {
      std::array<std::uint8_t, 64> data{};
      // Two blocks: the second write may read acknowledgements left over.
      const int first = engine.StreamWrite(data.data(), 0x00100000, data.size());
      const int second = engine.StreamWrite(data.data(), 0x00100040, data.size());
      LX70_FUZZ_CHECK(first == 0 || first == 1);
      LX70_FUZZ_CHECK(engine.AckCount() <= lx70::kAckListSize);
      return second;
    }
  }
}

// Virtual time that hands the peer's held-back bytes to the port at the
// engine's first pause after a write.
class LateDeliveryClock final : public lx70::Clock {
 public:
  explicit LateDeliveryClock(lx70::MemoryCable& peer) : peer_(peer) {}
  void Sleep(std::uint32_t ms) override {
    if (!held.empty()) {
      peer_.PeerWrite(held);
      held.clear();
    }
    inner_.Sleep(ms);
  }
  std::uint32_t TickCount() override { return inner_.TickCount(); }
  lx70::LocalTime Now() override { return inner_.Now(); }

  std::vector<std::uint8_t> held;

 private:
  lx70::VirtualClock inner_;
  lx70::MemoryCable& peer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader reader(data, size);
  const std::uint8_t selector = reader.U8();
  const std::uint8_t delivery = reader.U8();
  const std::vector<std::uint8_t> answer = reader.Rest();
  const bool everyAttempt = (delivery & 1) != 0;
  const std::size_t firstPiece = (delivery & 2) != 0 ? answer.size() / 2 : answer.size();

  lx70::MemorySerialDevices devices;
  std::shared_ptr<lx70::MemoryCable> cable = devices.Attach(kPort);
  LateDeliveryClock clock(*cable);
  int writes = 0;
  cable->onWrite = [&](const std::vector<std::uint8_t>&) {
    if (++writes > 1 && !everyAttempt) return;
    const auto split = answer.begin() + static_cast<std::ptrdiff_t>(firstPiece);
    cable->PeerWrite(std::vector<std::uint8_t>(answer.begin(), split));
    clock.held.assign(split, answer.end());
  };

  ProtocolEngine engine(devices, clock);
  LX70_FUZZ_CHECK(engine.Port().Open(kPort, 115200, 8, 1) == 1);
  const int result = RunCommand(engine, selector);
  LX70_FUZZ_CHECK(result == 0 || result == 1);
  LX70_FUZZ_CHECK(engine.RawAnswerLength() <= lx70::kAnswerBufferSize);
  return 0;
}
