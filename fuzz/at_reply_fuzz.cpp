// Fuzzes the AT channel's reply handling: the input is what the modem port
// answers (to every attempt) and goes through Exchange, ParseReply and the
// diagnostic-mode query over an in-memory port with virtual time.
//
// Input: a selector byte, then the reply bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/fakes/memory_serial.h"
#include "platform/fakes/virtual_clock.h"
#include "protocol/at_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lx70::fuzz::FuzzReader reader(data, size);
  const std::uint8_t selector = reader.U8();
  const std::vector<std::uint8_t> reply = reader.Rest();

  constexpr int kPort = 6;
  lx70::VirtualClock clock;
  lx70::MemorySerialDevices devices;
  std::shared_ptr<lx70::MemoryCable> cable = devices.Attach(kPort);
  cable->onWrite = [&](const std::vector<std::uint8_t>&) { cable->PeerWrite(reply); };

  lx70::AtChannel channel(devices, clock);
  LX70_FUZZ_CHECK(channel.Port().Open(kPort, 115200, 8, 1) == 1);
  switch (selector % 3) {
    case 0: {
      std::string line = "unchanged";
      if (channel.GetVersion(&line)) {
        // The line sits between two line ends of what was read, holds none
        // itself and is not an error reply.
        const std::string& read = channel.Reply();
        LX70_FUZZ_CHECK(read.size() <= lx70::kAtReplyMax && read.size() <= reply.size());
        LX70_FUZZ_CHECK(line.find("\r\n") == std::string::npos);
        LX70_FUZZ_CHECK(read.find("\r\n" + line + "\r\n") != std::string::npos);
      } else {
        LX70_FUZZ_CHECK(line == "unchanged");
      }
      break;
    }
    case 1: {
      const int mode = channel.QueryDiagMode();
      LX70_FUZZ_CHECK(mode >= 0 && mode <= 9);
      break;
    }
    default:
      lx70::EnsureDiagnosticMode(channel);
      break;
  }
  return 0;
}
