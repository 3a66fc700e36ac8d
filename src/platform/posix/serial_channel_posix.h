// COM ports on Linux: "\\.\COM%d" opens the device that
// <dosdevices>/com%d links to (a tty or a pseudo-terminal); without such a
// link, the stick's tty that the kernel's device list numbers COM%d (see
// SysfsPorts), when one is in use.
#pragma once

#include <string>

#include "platform/posix/sysfs_ports.h"
#include "platform/serial_channel.h"

namespace lx70 {

class PosixSerialDevices final : public SerialDevices {
 public:
  // dosdevicesDir is the prefix's dosdevices folder. timeScale is the line
  // Clock's (LX70_TIME_SCALE): WaitForInput's bound is in that clock's ms.
  explicit PosixSerialDevices(std::string dosdevicesDir, double timeScale = 1.0)
      : dosdevices_(std::move(dosdevicesDir)), timeScale_(timeScale > 0 ? timeScale : 1.0) {}

  std::unique_ptr<SerialChannel> Open(std::string_view devicePath, std::string_view settings,
                                      SerialError* why = nullptr) override;
  SerialPortDetails Details(int portNumber, bool findHolder) override;
  // The group dialout and the package's udev rule: what gives a user the
  // right to open the stick's ttys on Linux.
  std::string AccessAdvice(bool german) override;

  // The kernel's stick ports, borrowed; null (the default) means links only.
  void UseSysfsPorts(SysfsPorts* ports) { sysfs_ = ports; }

 private:
  // The host path that COM<number> opens; false with *why when there is none.
  bool DevicePath(int number, std::string* path, SerialError* why);

  std::string dosdevices_;
  SysfsPorts* sysfs_ = nullptr;
  double timeScale_;
};

}  // namespace lx70
