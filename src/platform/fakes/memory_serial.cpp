/*
 * Simulates serial ports with two byte queues per cable, one for each direction. Open looks up the
 * cable for a port and wraps it in a channel, which forwards the updater's calls to it; the test
 * works the other end directly. The device table and each cable have their own mutex, and where
 * both are held the table's is taken first. Channels call back into the table on destruction, so
 * it must outlive them.
 */
#include "platform/fakes/memory_serial.h"

#include <algorithm>
#include <string>

namespace lx70 {

void MemoryCable::PeerWrite(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  toUpdater_.insert(toUpdater_.end(), bytes.begin(), bytes.end());
}

// Swapping empties the queue under the same lock that reads it, so each byte is returned once.
std::vector<std::uint8_t> MemoryCable::PeerReadAll() {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> out;
  out.swap(toPeer_);
  return out;
}

std::size_t MemoryCable::UpdaterQueued() const {
  std::lock_guard lock(mutex_);
  return toUpdater_.size();
}

void MemoryCable::UpdaterPurge(bool discard) {
  std::lock_guard lock(mutex_);
  ++purges;
  // Drops only what waits for the updater; bytes already written to the peer stay readable.
  if (discard) {
    ++discardingPurges;
    toUpdater_.clear();
  }
}

std::size_t MemoryCable::UpdaterWrite(const std::uint8_t* data, std::size_t length) {
  std::vector<std::uint8_t> block(data, data + length);
  std::function<void(const std::vector<std::uint8_t>&)> callback;
  {
    std::lock_guard lock(mutex_);
    if (cut_ || writeFails_) return 0;
    toPeer_.insert(toPeer_.end(), block.begin(), block.end());
    // Copied under the lock but called after its release: the mutex is not recursive, so a
    // callback answering through PeerWrite would otherwise deadlock. The block is queued by then,
    // so the callback can also fetch it with PeerReadAll.
    callback = onWrite;
  }
  if (callback) callback(block);
  return length;
}

std::size_t MemoryCable::UpdaterRead(std::uint8_t* buffer, std::size_t maxLength) {
  std::lock_guard lock(mutex_);
  if (cut_) return 0;
  // Takes what is there without waiting: with 10 bytes queued and maxLength 4 it returns 4 and
  // leaves 6; an empty queue gives 0.
  const std::size_t n = std::min(maxLength, toUpdater_.size());
  std::copy_n(toUpdater_.begin(), n, buffer);
  toUpdater_.erase(toUpdater_.begin(), toUpdater_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

void MemoryCable::Cut() {
  std::lock_guard lock(mutex_);
  cut_ = true;
}

bool MemoryCable::IsCut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

void MemoryCable::SetWriteFails(bool fails) {
  std::lock_guard lock(mutex_);
  writeFails_ = fails;
}

class MemoryChannel final : public SerialChannel {
 public:
  MemoryChannel(MemorySerialDevices& owner, int port, std::shared_ptr<MemoryCable> cable)
      : owner_(owner), port_(port), cable_(std::move(cable)) {}
  // Frees the port for the next Open, even if the cable was cut meanwhile.
  ~MemoryChannel() override { owner_.Released(port_); }

  bool Purge(bool discardBuffers) override {
    if (cable_->IsCut()) return false;
    cable_->UpdaterPurge(discardBuffers);
    return true;
  }
  std::size_t Write(const std::uint8_t* data, std::size_t length, std::uint32_t) override {
    return cable_->UpdaterWrite(data, length);
  }
  // A cut cable reports 0 even when bytes are still queued, so WaitForInput turns false too.
  std::size_t QueuedBytes() override { return cable_->IsCut() ? 0 : cable_->UpdaterQueued(); }
  std::size_t Read(std::uint8_t* buffer, std::size_t maxLength, std::uint32_t) override {
    return cable_->UpdaterRead(buffer, maxLength);
  }
  // Only the test adds bytes, and not while the updater waits: nothing to
  // wait for, the caller's clock supplies the pause.
  bool WaitForInput(std::uint32_t) override { return QueuedBytes() > 0; }

 private:
  MemorySerialDevices& owner_;
  int port_;
  std::shared_ptr<MemoryCable> cable_;
};

std::shared_ptr<MemoryCable> MemorySerialDevices::Attach(int port) {
  std::lock_guard lock(mutex_);
  auto cable = std::make_shared<MemoryCable>();
  auto old = cables_.find(port);
  // Channels on the old cable share ownership of it, so it outlives its table entry; cutting it
  // makes them fail instead of talking to a cable the test no longer drives. The port stays held
  // until such a channel is destroyed.
  if (old != cables_.end()) old->second->Cut();
  cables_[port] = cable;
  return cable;
}

void MemorySerialDevices::Detach(int port) {
  std::lock_guard lock(mutex_);
  auto it = cables_.find(port);
  if (it == cables_.end()) return;
  it->second->Cut();
  cables_.erase(it);
}

std::shared_ptr<MemoryCable> MemorySerialDevices::CableOf(int port) const {
  std::lock_guard lock(mutex_);
  auto it = cables_.find(port);
  return it == cables_.end() ? nullptr : it->second;
}

std::unique_ptr<SerialChannel> MemorySerialDevices::Open(std::string_view devicePath,
                                                         std::string_view settings,
                                                         SerialError* why) {
  const int port = ComPortNumber(devicePath);
  SerialSettings parsed;
  std::lock_guard lock(mutex_);
  // Recorded before any check, so LastSettings also shows the settings of a failed Open.
  lastSettings_ = std::string(settings);
  auto it = cables_.find(port);
  // The order decides which error is reported: a missing port with bad settings gives NotFound,
  // and a held port with bad settings gives BadSettings, not Busy.
  if (port == 0 || it == cables_.end()) {
    if (why) *why = SerialError::NotFound;
    return nullptr;
  }
  if (!ParseSerialSettings(settings, &parsed)) {
    if (why) *why = SerialError::BadSettings;
    return nullptr;
  }
  if (held_[port]) {
    if (why) *why = SerialError::Busy;
    return nullptr;
  }
  held_[port] = true;
  // Only successful opens reach this count.
  ++opens_[port];
  return std::make_unique<MemoryChannel>(*this, port, it->second);
}

void MemorySerialDevices::Released(int port) {
  std::lock_guard lock(mutex_);
  held_[port] = false;
}

int MemorySerialDevices::OpenCount(int port) const {
  std::lock_guard lock(mutex_);
  auto it = opens_.find(port);
  return it == opens_.end() ? 0 : it->second;
}

std::string MemorySerialDevices::LastSettings() const {
  std::lock_guard lock(mutex_);
  return lastSettings_;
}

}  // namespace lx70
