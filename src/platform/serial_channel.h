// One open serial device, as the link layer's SerialPort drives it. The
// platform layer only moves bytes; open flag, purge-on-write and the time
// bounds belong to SerialPort.
//
// Threads: one thread uses a channel at a time (the line's job or search).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lx70 {

// Why an open failed; each back end maps its OS error into one of these.
enum class SerialError {
  None,
  NotFound,      // no such port (no dosdevices link, no device)
  Gone,          // the port was there and its device has been removed
  Busy,          // held exclusively by another process
  AccessDenied,  // no permission on the device
  BadSettings,   // the settings text could not be applied
  Io,            // any other OS failure
};

class SerialChannel {
 public:
  virtual ~SerialChannel() = default;

  // Aborts pending transfers; with discardBuffers also empties the driver's
  // receive and transmit queues (unread input is lost).
  virtual bool Purge(bool discardBuffers) = 0;

  // Writes all bytes within timeoutMs. Returns the count written; 0 when the
  // write failed or did not finish in time (never a partial count).
  virtual std::size_t Write(const std::uint8_t* data, std::size_t length,
                            std::uint32_t timeoutMs) = 0;

  // Clears the line's error state and returns the receive-queue count.
  virtual std::size_t QueuedBytes() = 0;

  // Reads up to maxLength bytes that are already queued, waiting at most
  // timeoutMs for the transfer to complete. Returns the count delivered.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t maxLength,
                           std::uint32_t timeoutMs) = 0;

  // Blocks until at least one byte is queued or boundMs of the line's Clock
  // time have passed; returns at once when input is already queued. True
  // when input is queued on return. Consumes nothing and sends nothing.
  //
  // It may return false before the bound: a channel that can no longer
  // receive (its device went away) returns at once, and a back end without
  // a notion of time (bytes that only a test can add) may not wait at all.
  // Callers therefore measure the time on their own Clock and sleep the
  // rest of a bound themselves; they never take an early false for the end
  // of the bound.
  virtual bool WaitForInput(std::uint32_t boundMs) = 0;
};

// What the host knows of a COM port, for the user. Empty when unknown.
struct SerialPortDetails {
  std::string device;      // the device it opens, e.g. "/dev/ttyUSB2"
  std::string stableName;  // a name that survives re-plugs, e.g. under /dev/serial/by-id
  std::string holder;      // who holds it open, e.g. "ModemManager (pid 812)"
};

class SerialDevices {
 public:
  virtual ~SerialDevices() = default;
  // devicePath is "\\.\COM%d"; settings is the text "COM%d: %d, n, %d, %d"
  // (port, baud, data bits, stop bits). The receive and transmit queues are
  // 4096 bytes each. On failure returns null and sets *why when given.
  virtual std::unique_ptr<SerialChannel> Open(std::string_view devicePath,
                                              std::string_view settings,
                                              SerialError* why = nullptr) = 0;

  // The details of COM<portNumber>; the holder is looked for only when
  // findHolder is set (it may cost a walk over every process).
  virtual SerialPortDetails Details(int portNumber, bool findHolder) {
    (void)portNumber;
    (void)findHolder;
    return {};
  }

  // What the user can do when this system denies access to a serial device
  // (SerialError::AccessDenied), in German or English; empty when the back
  // end has no advice or never reports that cause.
  virtual std::string AccessAdvice(bool german) {
    (void)german;
    return {};
  }
};

// Parses "\\.\COM%d" (case-insensitive COM); 0 when it is not such a path.
int ComPortNumber(std::string_view devicePath);

struct SerialSettings {
  int baud = 0;
  int dataBits = 0;
  int stopBits = 0;
  char parity = 'n';
};
// Parses the settings text "COM%d: %d, n, %d, %d"; false when malformed.
bool ParseSerialSettings(std::string_view text, SerialSettings* out);

}  // namespace lx70
