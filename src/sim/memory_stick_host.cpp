/*
 * Runs a simulated stick in memory and serves its ports and registry keys without a thread of its
 * own: stick time moves only when somebody calls in. Calls take the mutex and sync first, which
 * advances the model to the clock's present and sorts its output into one queue per port, where
 * each chunk waits for its due time. Written bytes go straight into the model, and the answers
 * return through those queues. A generation number ties channels, queued output and registry
 * entries to one appearance of the ports.
 */
#include "sim/memory_stick_host.h"

#include <algorithm>

#include "sim/stick_registry.h"

namespace lx70 {

// One open port. It keeps no data, only the port and the generation it was opened under; each I/O
// call checks that pair again after syncing, so a channel from before a re-enumeration cannot
// reach the new port's queue.
class StickMemoryChannel final : public SerialChannel {
 public:
  StickMemoryChannel(MemoryStickHost& host, StickPort port, std::uint64_t generation)
      : host_(host), port_(port), generation_(generation) {}
  ~StickMemoryChannel() override { host_.Released(port_, generation_); }

  bool Purge(bool discardBuffers) override {
    std::lock_guard lock(host_.mutex_);
    const std::uint64_t now = host_.SyncLocked();
    if (!host_.AliveLocked(port_, generation_)) return false;
    if (discardBuffers) host_.PurgeLocked(port_, now);
    return true;
  }

  std::size_t Write(const std::uint8_t* data, std::size_t length, std::uint32_t) override {
    std::lock_guard lock(host_.mutex_);
    const std::uint64_t now = host_.SyncLocked();
    if (!host_.AliveLocked(port_, generation_)) return 0;
    host_.stick_.Receive(port_, data, length, now);
    // Synced again so that output and port changes caused by these bytes are in place before the
    // lock is released; Keys() does not sync and would otherwise show old entries.
    host_.SyncLocked();
    return length;
  }

  std::size_t QueuedBytes() override {
    std::lock_guard lock(host_.mutex_);
    const std::uint64_t now = host_.SyncLocked();
    if (!host_.AliveLocked(port_, generation_)) return 0;
    return host_.DueLocked(port_, now);
  }

  std::size_t Read(std::uint8_t* buffer, std::size_t maxLength, std::uint32_t) override {
    std::lock_guard lock(host_.mutex_);
    const std::uint64_t now = host_.SyncLocked();
    if (!host_.AliveLocked(port_, generation_)) return 0;
    return host_.ReadLocked(port_, now, buffer, maxLength);
  }

  // Wakes at the stick time of the next answer on this port (or of the
  // stick's next re-enumeration step), at most boundMs later.
  bool WaitForInput(std::uint32_t boundMs) override {
    std::uint64_t now = 0;
    std::uint64_t wake = 0;
    {
      std::lock_guard lock(host_.mutex_);
      now = host_.SyncLocked();
      if (!host_.AliveLocked(port_, generation_)) return false;
      if (host_.DueLocked(port_, now) > 0) return true;
      wake = std::min(host_.NextDueLocked(port_), host_.stick_.NextEventMs());
      wake = std::min(wake, now + boundMs);
    }
    // Sleeps without the lock so other threads can use the host, hence the fresh sync and check
    // afterwards. At now 1000 with boundMs 100, an answer due at 1030 gives a sleep of 30 ms, one
    // due at 1500 gives 100. The difference never exceeds boundMs, so the cast loses nothing.
    if (wake > now) host_.clock_.Sleep(static_cast<std::uint32_t>(wake - now));
    std::lock_guard lock(host_.mutex_);
    now = host_.SyncLocked();
    return host_.AliveLocked(port_, generation_) && host_.DueLocked(port_, now) > 0;
  }

 private:
  MemoryStickHost& host_;
  StickPort port_;
  std::uint64_t generation_;
};

MemoryStickHost::MemoryStickHost(Clock& clock, StickConfig config, FaultScript faults)
    : clock_(clock), stick_(std::move(config), std::move(faults)) {
  std::lock_guard lock(mutex_);
  // Stick time starts at 0 here, whatever the clock shows.
  lastTick_ = clock_.TickCount();
  PublishLocked();
}

MemoryStickHost::~MemoryStickHost() = default;

std::uint64_t MemoryStickHost::SyncLocked() {
  const std::uint32_t tick = clock_.TickCount();
  // The unsigned 32-bit difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
  // it adds 32 ms. Two syncs must lie less than one full wrap apart.
  nowMs_ += static_cast<std::uint32_t>(tick - lastTick_);
  lastTick_ = tick;
  stick_.Advance(nowMs_);
  MoveOutputsLocked();
  return nowMs_;
}

void MemoryStickHost::MoveOutputsLocked() {
  const StickPresence presence = stick_.Presence();
  if (presence.generation != publishedGeneration_) {
    // The ports vanished or came back: whatever was queued is gone with them.
    for (Queue& q : queues_) {
      q.chunks.clear();
      q.readOffset = 0;
    }
    PublishLocked();
  }
  taken_.clear();
  stick_.TakeOutputs(&taken_);
  for (StickOutput& o : taken_) {
    // Output stamped with another generation was meant for ports that no longer exist; queued, it
    // would turn up as an answer on the new port.
    if (o.generation != presence.generation) continue;
    queues_[o.port == StickPort::Diag ? 0 : 1].chunks.push_back(std::move(o));
  }
}

void MemoryStickHost::PublishLocked() {
  const StickPresence presence = stick_.Presence();
  const StickConfig& config = stick_.State().config;
  // Old entries go first, so a port that is absent now leaves none behind; keys under other paths
  // are not touched.
  for (const std::string& path : DriverKeyPaths(config)) registry_.DeleteTree(path);
  for (const DriverKey& key : DriverKeys(presence, config)) {
    for (const DriverValue& value : key.values) {
      if (const auto* number = std::get_if<std::uint32_t>(&value.data)) {
        registry_.SetDword(key.path, value.name, *number);
      } else {
        registry_.SetString(key.path, value.name, std::get<std::string>(value.data));
      }
    }
  }
  publishedGeneration_ = presence.generation;
}

bool MemoryStickHost::AliveLocked(StickPort port, std::uint64_t generation) const {
  const StickPresence presence = stick_.Presence();
  if (!presence.present || presence.generation != generation) return false;
  // A port numbered 0 does not exist in the present mode, so the stick being present is not
  // enough.
  return port == StickPort::Diag ? presence.ports.diag != 0 : presence.ports.modem != 0;
}

// Counting stops at the first chunk not yet due, even if a later one is, which keeps the byte
// order. Chunks of 10 and 6 bytes, both due, with readOffset 4 count as 6 + 6 = 12.
std::size_t MemoryStickHost::DueLocked(StickPort port, std::uint64_t now) const {
  const Queue& q = queues_[port == StickPort::Diag ? 0 : 1];
  std::size_t total = 0;
  bool first = true;
  for (const StickOutput& chunk : q.chunks) {
    if (chunk.dueMs > now) break;
    total += chunk.bytes.size() - (first ? q.readOffset : 0);
    first = false;
  }
  return total;
}

std::uint64_t MemoryStickHost::NextDueLocked(StickPort port) const {
  const Queue& q = queues_[port == StickPort::Diag ? 0 : 1];
  std::uint64_t next = SimulatedStick::kNever;
  for (const StickOutput& chunk : q.chunks) next = std::min(next, chunk.dueMs);
  return next;
}

std::size_t MemoryStickHost::ReadLocked(StickPort port, std::uint64_t now, std::uint8_t* buffer,
                                        std::size_t max) {
  Queue& q = queues_[port == StickPort::Diag ? 0 : 1];
  std::size_t got = 0;
  // One read may span chunks. With max 8 and due chunks of 5 and 6 bytes it takes 5, drops that
  // chunk, takes 3 more and leaves readOffset at 3. The offset is reset with each pop because it
  // refers to the front chunk only.
  while (got < max && !q.chunks.empty() && q.chunks.front().dueMs <= now) {
    const Bytes& bytes = q.chunks.front().bytes;
    const std::size_t n = std::min(max - got, bytes.size() - q.readOffset);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(q.readOffset), n, buffer + got);
    got += n;
    q.readOffset += n;
    if (q.readOffset == bytes.size()) {
      q.chunks.pop_front();
      q.readOffset = 0;
    }
  }
  return got;
}

void MemoryStickHost::PurgeLocked(StickPort port, std::uint64_t now) {
  // Only what has arrived can be discarded; answers still on their way are not.
  Queue& q = queues_[port == StickPort::Diag ? 0 : 1];
  while (!q.chunks.empty() && q.chunks.front().dueMs <= now) {
    q.chunks.pop_front();
    q.readOffset = 0;
  }
}

void MemoryStickHost::Released(StickPort port, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  std::uint64_t& held = heldGeneration_[port == StickPort::Diag ? 0 : 1];
  // After a re-enumeration a newer channel may hold the port; destroying the old one must not
  // release that hold.
  if (held == generation) held = 0;
}

std::unique_ptr<SerialChannel> MemoryStickHost::Open(std::string_view devicePath, std::string_view settings,
                                                     SerialError* why) {
  const int number = ComPortNumber(devicePath);
  SerialSettings parsed;
  std::lock_guard lock(mutex_);
  SyncLocked();
  const StickPresence presence = stick_.Presence();
  StickPort port = StickPort::Diag;
  bool found = false;
  // An absent port also has number 0, so a path number of 0 must not reach the comparisons.
  if (presence.present && number != 0) {
    if (number == presence.ports.diag) {
      found = true;
    } else if (number == presence.ports.modem) {
      port = StickPort::Modem;
      found = true;
    }
  }
  if (!found) {
    if (why) *why = SerialError::NotFound;
    return nullptr;
  }
  if (!ParseSerialSettings(settings, &parsed)) {
    if (why) *why = SerialError::BadSettings;
    return nullptr;
  }
  std::uint64_t& held = heldGeneration_[port == StickPort::Diag ? 0 : 1];
  // A hold from an earlier generation does not count, so a port that came back can be opened while
  // its dead channel still exists.
  if (held == presence.generation) {
    if (why) *why = SerialError::Busy;
    return nullptr;
  }
  held = presence.generation;
  if (why) *why = SerialError::None;
  return std::make_unique<StickMemoryChannel>(*this, port, presence.generation);
}

std::uint32_t MemoryStickHost::OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                                       std::unique_ptr<RegistryHandle>* handle) {
  std::lock_guard lock(mutex_);
  SyncLocked();
  return registry_.OpenKey(root, path, access, handle);
}

StickPresence MemoryStickHost::Presence() {
  std::lock_guard lock(mutex_);
  SyncLocked();
  return stick_.Presence();
}

void MemoryStickHost::Unplug() {
  std::lock_guard lock(mutex_);
  stick_.Unplug(SyncLocked());
  // Applies the change before returning, so the queues and registry entries already match it.
  SyncLocked();
}

void MemoryStickHost::PlugIn() {
  std::lock_guard lock(mutex_);
  stick_.PlugIn(SyncLocked());
  SyncLocked();
}

void MemoryStickHost::Inspect(const std::function<void(const SimulatedStick&)>& f) {
  std::lock_guard lock(mutex_);
  SyncLocked();
  f(stick_);
}

StickVerdict MemoryStickHost::Judge(const StickImageSet& expected, const VerdictOptions& options) {
  std::lock_guard lock(mutex_);
  SyncLocked();
  return JudgeUpdate(stick_, expected, options);
}

void MemoryStickHost::SetEventSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(mutex_);
  stick_.onEvent = std::move(sink);
}

std::uint64_t MemoryStickHost::NowMs() {
  std::lock_guard lock(mutex_);
  // Asking for the time also applies the steps that are due.
  return SyncLocked();
}

}  // namespace lx70
