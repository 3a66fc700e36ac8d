// Writes a USB device into a sysfs-shaped folder tree as the kernel shows
// it: <root>/bus/usb/devices/<usbPath>/ with idVendor, idProduct, serial
// and authorized, and one interface folder "<usbPath>:1.<n>" per interface
// with bInterfaceNumber and its tty child in the usb-serial or cdc-acm
// layout. For the simulated stick (lx70-stick-sim --sysfs) and the tests of
// everything that reads the tree.
//
// A device appears at once: it is built in a dot folder (readers skip
// those) and renamed into place. Threads: one writer per tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lx70 {

struct UsbTtyInterface {
  int number = 0;       // bInterfaceNumber
  std::string ttyName;  // "ttyUSB3", "ttyACM0"
  bool cdcAcm = false;  // tty/ttyACM<n> rather than ttyUSB<n>
};

struct UsbDeviceTree {
  std::string usbPath = "1-1";
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::string serial;
  std::vector<UsbTtyInterface> interfaces;
};

// Replaces any earlier device of that path. false with *error when the tree
// cannot be written.
bool PublishUsbDevice(const std::string& sysfsRoot, const UsbDeviceTree& device, std::string* error);
// Removes the device's folder, if any.
void RemoveUsbDevice(const std::string& sysfsRoot, const std::string& usbPath);

}  // namespace lx70
