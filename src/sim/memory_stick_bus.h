// Several in-memory simulated sticks on one bus, for tests of parallel
// jobs: the SerialDevices and the Registry an updater is handed, over one
// MemoryStickHost per stick on the same clock. A port opens on the stick
// that shows it now; the drivers' service keys list the instances of every
// stick present (Count, "0" .. "Count-1"); every other key answers as the
// first stick that holds it.
//
// Threads: as MemoryStickHost; each call takes the hosts' locks one at a
// time.
#pragma once

#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/serial_channel.h"
#include "sim/memory_stick_host.h"

namespace lx70 {

class MemoryStickBus final : public SerialDevices, public Registry {
 public:
  // One stick per config; each must show its own ports, instances and
  // location (StickOnBus gives them). faults: per stick, may be shorter.
  MemoryStickBus(Clock& clock, const std::vector<StickConfig>& configs, const std::vector<FaultScript>& faults = {});

  std::unique_ptr<SerialChannel> Open(std::string_view devicePath, std::string_view settings,
                                      SerialError* why = nullptr) override;
  std::uint32_t OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                        std::unique_ptr<RegistryHandle>* handle) override;

  int Count() const { return static_cast<int>(hosts_.size()); }
  MemoryStickHost& Stick(int index) { return *hosts_[static_cast<std::size_t>(index)]; }

 private:
  std::vector<std::unique_ptr<MemoryStickHost>> hosts_;
};

}  // namespace lx70
