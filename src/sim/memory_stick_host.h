// The in-memory host of a simulated stick for tests: it is the SerialDevices
// ("\\.\COM%d" by port number) and the Registry (HKEY_LOCAL_MACHINE with the
// stick's driver entries, over a MemoryRegistry) that the updater's code is
// handed. Time comes from the Clock given (a VirtualClock in tests):
// answers become readable a modelled latency after the request, and due
// re-enumeration steps are applied lazily whenever a port is opened, a key
// is opened or a channel is used, so FindStickPorts sees the ports vanish
// and come back with new numbers exactly as the clock passes. A channel's
// WaitForInput sleeps the clock up to the due time of the next answer.
//
// Threads: every call takes the host's lock, so the job thread, a port
// search thread and the test may all use it. Stick() hands out the model
// itself: use it only while no other thread uses the host. Channels must not
// outlive the host.
//
// A channel whose port vanished is dead for good: writes return 0, reads and
// the queue count return 0, purges fail. Opening a port that does not exist
// fails with SerialError::NotFound, one already open with Busy.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/fakes/memory_registry.h"
#include "platform/registry.h"
#include "platform/serial_channel.h"
#include "sim/image_set.h"
#include "sim/simulated_stick.h"
#include "sim/stick_verdict.h"

namespace lx70 {

class MemoryStickHost final : public SerialDevices, public Registry {
 public:
  MemoryStickHost(Clock& clock, StickConfig config = {}, FaultScript faults = {});
  ~MemoryStickHost() override;
  MemoryStickHost(const MemoryStickHost&) = delete;
  MemoryStickHost& operator=(const MemoryStickHost&) = delete;

  // SerialDevices.
  std::unique_ptr<SerialChannel> Open(std::string_view devicePath, std::string_view settings,
                                      SerialError* why = nullptr) override;
  // Registry.
  std::uint32_t OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                        std::unique_ptr<RegistryHandle>* handle) override;

  // The registry store under the stick's entries: tests may add other keys
  // (they are left alone by re-enumerations).
  MemoryRegistry& Keys() { return registry_; }

  // Presence after applying what is due now.
  StickPresence Presence();
  void Unplug();
  void PlugIn();

  // Runs f on the model under the host's lock (f must not call the host).
  void Inspect(const std::function<void(const SimulatedStick&)>& f);
  // The model itself; only while no other thread uses the host.
  SimulatedStick& Stick() { return stick_; }

  StickVerdict Judge(const StickImageSet& expected, const VerdictOptions& options = {});

  // Called with each state line of the stick, under the host's lock (the
  // sink must not call the host).
  void SetEventSink(std::function<void(std::string_view)> sink);

  // Stick time now, in ms (the clock's tick count, widened past its wrap).
  std::uint64_t NowMs();

 private:
  friend class StickMemoryChannel;
  struct Queue {
    std::deque<StickOutput> chunks;
    std::size_t readOffset = 0;  // into chunks.front()
  };

  // Under the lock: advances the model to now and moves its outputs into
  // the port queues; keeps the registry in step with the presence.
  std::uint64_t SyncLocked();
  void MoveOutputsLocked();
  void PublishLocked();
  bool AliveLocked(StickPort port, std::uint64_t generation) const;
  std::size_t DueLocked(StickPort port, std::uint64_t now) const;
  // Stick time of the earliest answer queued for port; kNever when none.
  std::uint64_t NextDueLocked(StickPort port) const;
  std::size_t ReadLocked(StickPort port, std::uint64_t now, std::uint8_t* buffer, std::size_t max);
  void PurgeLocked(StickPort port, std::uint64_t now);
  void Released(StickPort port, std::uint64_t generation);

  Clock& clock_;
  std::mutex mutex_;
  SimulatedStick stick_;
  MemoryRegistry registry_;
  std::uint32_t lastTick_ = 0;
  std::uint64_t nowMs_ = 0;
  std::uint64_t publishedGeneration_ = 0;
  std::vector<StickOutput> taken_;
  Queue queues_[2];
  // The generation under which each port is held open (0: not held).
  std::uint64_t heldGeneration_[2] = {0, 0};
};

}  // namespace lx70
