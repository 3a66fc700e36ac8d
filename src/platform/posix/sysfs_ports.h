// The stick's serial ports as the kernel lists them: every interface of a
// USB device with the stick's vendor id that has a tty child, under
// <sysfs>/bus/usb/devices. Two driver layouts are read: usb-serial
// (<interface>/ttyUSB<n>) and cdc-acm (<interface>/tty/ttyACM<n>).
//
// Roles: a device with a single tty interface (the downloader, the
// programmer) shows its diagnostic port there; otherwise interface 1 is the
// diagnostic port and interface 0 the modem port, and other interfaces are
// not the updater's.
//
// COM numbers are handed out as a Windows machine does: one per USB path,
// product id, role and interface, kept for the life of this object, so that
// the same port keeps its number across re-plugs and a stick that comes back
// in another mode gets new numbers. A number already linked in dosdevices is
// never handed out.
//
// Threads: any; the number table is guarded. Every call reads the tree
// afresh; a device that vanishes in the middle of a read is left out of it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/stick_identity.h"

namespace lx70 {

enum class StickPortRole { Diag, Modem };

// One tty interface of a stick, as a scan found it.
struct SysfsTty {
  std::string usbPath;  // the device folder's name: "1-2", "3-1.4"
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  int interfaceNumber = 0;  // bInterfaceNumber
  StickPortRole role = StickPortRole::Diag;
  std::string ttyName;  // "ttyUSB2", "ttyACM0"
};

// A tty with its COM number and the device instance path a Windows driver
// would record for it.
struct SysfsPort {
  SysfsTty tty;
  int comNumber = 0;
  std::string instancePath;  // "USB\VID_2F3C&PID_2000&MI_01\sysfs&1-2"
};

// The stick ttys under sysfsRoot (normally "/sys"), in USB path and
// interface order. Pure reading; no numbers.
std::vector<SysfsTty> ScanStickTtys(const std::string& sysfsRoot);

class SysfsPorts {
 public:
  // sysfsRoot: normally "/sys"; devRoot: where the tty nodes are, normally
  // "/dev"; dosdevicesDir: the prefix's dosdevices (numbers linked there are
  // the prefix's own).
  SysfsPorts(std::string sysfsRoot, std::string devRoot, std::string dosdevicesDir)
      : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)), dosdevices_(std::move(dosdevicesDir)) {}

  // The stick ports attached now, numbered, in the order their numbers were
  // first handed out (so the last one is the most recently enumerated).
  std::vector<SysfsPort> Ports();

  // The device node of COM<n> when it is one of the stick's ports attached
  // now ("/dev/ttyUSB2"). false when it is not; *known then says whether the
  // number was ever handed out (a port that is gone).
  bool DeviceFor(int comNumber, std::string* device, bool* known = nullptr);

  // The sysfs paths of the sticks attached now ("/sys/devices/.../1-2"), as
  // a modem manager names them.
  std::vector<std::string> DeviceUids() const;
  // The sysfs path of the stick at a USB path ("1-2") when one is attached
  // there now; empty otherwise.
  std::string DeviceUidAt(const std::string& usbPath) const;

  const std::string& DevRoot() const { return devRoot_; }

 private:
  int NumberForLocked(const SysfsTty& tty);

  std::string sysfsRoot_;
  std::string devRoot_;
  std::string dosdevices_;
  std::mutex mutex_;
  std::map<std::string, int> numbers_;  // port identity -> COM number
  int nextNumber_ = 3;                  // COM1 and COM2 are the machine's own
};

// "/dev/serial/by-id/<name>" whose link leads to device, under devRoot;
// empty when there is none.
std::string StableNameFor(const std::string& devRoot, const std::string& device);

}  // namespace lx70
