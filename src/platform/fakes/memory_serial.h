// In-memory serial ports for tests: a cable per port number between the
// updater's end (opened through MemorySerialDevices as "\\.\COM%d") and a
// peer end that the test drives. Bytes move at once; a peer that answers
// after a delay does so from its onWrite callback or later from the test.
// A channel's WaitForInput never blocks (this cable has no clock): it
// reports what is queued and leaves the pause to the caller's clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/serial_channel.h"

namespace lx70 {

class MemoryCable {
 public:
  // Called with every block the updater writes (after it is queued for the
  // peer). The callback may call PeerWrite to answer.
  std::function<void(const std::vector<std::uint8_t>&)> onWrite;

  // Peer side.
  void PeerWrite(const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> PeerReadAll();  // what the updater wrote, drained
  std::size_t UpdaterQueued() const;        // bytes waiting on the updater side

  // Updater side, used by the channel.
  void UpdaterPurge(bool discard);
  std::size_t UpdaterWrite(const std::uint8_t* data, std::size_t length);
  std::size_t UpdaterRead(std::uint8_t* buffer, std::size_t maxLength);

  // A cut cable: every updater operation fails from now on.
  void Cut();
  bool IsCut() const;
  // Makes the next updater writes fail (return 0) while set.
  void SetWriteFails(bool fails);

  int purges = 0;          // updater purges seen
  int discardingPurges = 0;

 private:
  mutable std::mutex mutex_;
  std::deque<std::uint8_t> toUpdater_;
  std::vector<std::uint8_t> toPeer_;
  bool cut_ = false;
  bool writeFails_ = false;
};

class MemorySerialDevices final : public SerialDevices {
 public:
  // Makes COM<port> exist; returns its cable (a fresh one replaces an old).
  std::shared_ptr<MemoryCable> Attach(int port);
  // Makes COM<port> vanish: open channels on it go dead.
  void Detach(int port);
  std::shared_ptr<MemoryCable> CableOf(int port) const;

  std::unique_ptr<SerialChannel> Open(std::string_view devicePath, std::string_view settings,
                                      SerialError* why = nullptr) override;

  int OpenCount(int port) const;
  std::string LastSettings() const;

 private:
  friend class MemoryChannel;
  void Released(int port);

  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<MemoryCable>> cables_;
  std::map<int, int> opens_;
  std::map<int, bool> held_;
  std::string lastSettings_;
};

}  // namespace lx70
