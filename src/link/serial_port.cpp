#include "link/serial_port.h"

#include <algorithm>

#include "base/text.h"

namespace lx70 {

int SerialPort::Open(int portNumber, int baudRate, int dataBits, int stopBits) {
  if (open_) return 1;
  const std::string path = Format("\\\\.\\COM%d", portNumber);
  const std::string settings = Format("COM%d: %d, n, %d, %d", portNumber, baudRate, dataBits, stopBits);
  std::unique_ptr<SerialChannel> channel = devices_.Open(path, settings);
  if (!channel) return 0;
  channel_ = std::move(channel);
  open_ = 1;
  portNumber_ = portNumber;
  channel_->Purge(true);
  return 1;
}

int SerialPort::Close() {
  if (open_ && channel_) {
    channel_->Purge(true);
    channel_.reset();
  }
  open_ = 0;
  return 1;
}

std::size_t SerialPort::WriteAfterPurge(const std::uint8_t* data, std::size_t length,
                                        bool discardInput) {
  if (!open_ || !channel_) return 0;
  channel_->Purge(discardInput);
  return channel_->Write(data, length, kSerialWriteBoundMs);
}

std::size_t SerialPort::Write(const std::uint8_t* data, std::size_t length) {
  return WriteAfterPurge(data, length, true);
}

std::size_t SerialPort::WriteKeepInput(const std::uint8_t* data, std::size_t length) {
  return WriteAfterPurge(data, length, false);
}

std::size_t SerialPort::BytesWaiting() {
  if (!open_ || !channel_) return 0;
  return channel_->QueuedBytes();
}

std::size_t SerialPort::Read(std::uint8_t* buffer, std::size_t maxLength) {
  if (!open_ || !channel_) return 0;
  // Capping at the queued count avoids waiting for bytes not yet received: with 10 queued and room
  // for 2048, it asks for 10.
  const std::size_t queued = channel_->QueuedBytes();
  if (queued == 0) return 0;
  return channel_->Read(buffer, std::min(maxLength, queued), kSerialReadBoundMs);
}

bool SerialPort::WaitForInput(std::uint32_t boundMs) {
  if (!open_ || !channel_) return false;
  return channel_->WaitForInput(boundMs);
}

}  // namespace lx70
