// Pseudo-terminals and the links that publish them, for the simulated stick
// on Linux: the stick holds the master end (and keeps the slave open, so the
// master never sees a hang-up while no updater has the port open); the
// updater opens the slave through a dosdevices/comN link.
//
// Threads: a PseudoTerminal is used by one thread at a time (the pty host's
// thread). The link helpers hold no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lx70 {

class PseudoTerminal {
 public:
  // A new pty pair: master non-blocking, slave in raw mode (no echo, no
  // line editing, 8 bits) and held open. Null with *error on failure.
  static std::unique_ptr<PseudoTerminal> Open(std::string* error);
  ~PseudoTerminal();  // closes both ends: an updater holding the slave sees EIO
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The slave's device path, e.g. /dev/pts/5.
  const std::string& SlavePath() const { return slavePath_; }

  // What the slave side wrote, at most max bytes, without waiting. 0 when
  // nothing is there (EIO, which the master reports while no one holds the
  // slave, counts as nothing); -1 on any other failure.
  long Read(std::uint8_t* buffer, std::size_t max);
  // Writes without waiting; returns the count taken (possibly short, 0 when
  // the slave's input queue is full), -1 on failure.
  long Write(const std::uint8_t* data, std::size_t length);

 private:
  friend bool WaitReadable(const std::vector<PseudoTerminal*>& ptys, int timeoutMs,
                           std::vector<bool>* readable);
  PseudoTerminal(int master, int slave, std::string slavePath)
      : master_(master), slave_(slave), slavePath_(std::move(slavePath)) {}

  int master_;
  int slave_;
  std::string slavePath_;
};

// Waits up to timeoutMs real milliseconds until one of the masters has
// input; (*readable)[i] tells which. false when the wait itself failed.
// Null entries are skipped.
bool WaitReadable(const std::vector<PseudoTerminal*>& ptys, int timeoutMs, std::vector<bool>* readable);

// Makes linkPath a symbolic link to target, replacing what is there in one
// step (a temporary link renamed over it). false with *error on failure.
bool ReplaceSymlink(const std::string& target, const std::string& linkPath, std::string* error);
// Removes linkPath when it is a symbolic link; true when none is left.
bool RemoveSymlink(const std::string& linkPath);

}  // namespace lx70
