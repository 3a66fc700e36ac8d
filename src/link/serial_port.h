// One COM port at 115200 8N1 with bounded waits, on top of a SerialChannel.
//
// The owner (a line's protocol engine or AT channel) embeds it by value; one
// thread uses it at a time. Failures are reported only by the results (0);
// callers turn them into their own texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/serial_channel.h"

namespace lx70 {

inline constexpr std::uint32_t kSerialWriteBoundMs = 10000;
inline constexpr std::uint32_t kSerialReadBoundMs = 2000;

class SerialPort {
 public:
  explicit SerialPort(SerialDevices& devices) : devices_(devices) {}
  ~SerialPort() { Close(); }
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // 1 on success. An open port returns 1 at once and keeps its settings.
  int Open(int portNumber, int baudRate, int dataBits, int stopBits);
  // Always 1; discards pending data of an open port first.
  int Close();
  int IsOpen() const { return open_; }

  // Discards everything pending in both directions (unread input included),
  // then writes within 10000 ms. Returns the bytes written, 0 on failure.
  std::size_t Write(const std::uint8_t* data, std::size_t length);
  // The same, but only aborts pending transfers: bytes already received stay.
  std::size_t WriteKeepInput(const std::uint8_t* data, std::size_t length);
  // The receive-queue count; 0 when closed.
  std::size_t BytesWaiting();
  // Reads only what is queued, at most maxLength; 0 when closed or empty.
  std::size_t Read(std::uint8_t* buffer, std::size_t maxLength);
  // SerialChannel::WaitForInput; false at once when closed.
  bool WaitForInput(std::uint32_t boundMs);

  // The port number of the last successful open (0 before).
  int PortNumber() const { return portNumber_; }

 private:
  std::size_t WriteAfterPurge(const std::uint8_t* data, std::size_t length, bool discardInput);

  SerialDevices& devices_;
  std::unique_ptr<SerialChannel> channel_;
  int open_ = 0;
  int portNumber_ = 0;
};

}  // namespace lx70
