// COM ports on Linux: "\\.\COM%d" opens the device that
// <dosdevices>/com%d links to (a tty or a pseudo-terminal).
#pragma once

#include <string>

#include "platform/serial_channel.h"

namespace lx70 {

class PosixSerialDevices final : public SerialDevices {
 public:
  // dosdevicesDir is the prefix's dosdevices folder.
  explicit PosixSerialDevices(std::string dosdevicesDir) : dosdevices_(std::move(dosdevicesDir)) {}

  std::unique_ptr<SerialChannel> Open(std::string_view devicePath, std::string_view settings,
                                      SerialError* why = nullptr) override;

 private:
  std::string dosdevices_;
};

}  // namespace lx70
