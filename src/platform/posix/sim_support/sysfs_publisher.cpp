/*
 * Builds the folder of a simulated USB device out of plain files and puts it where a sysfs reader
 * looks for it. PublishUsbDevice writes everything into a staging folder and renames that as its
 * last step, so a failure while writing leaves the earlier device of that path untouched.
 */
#include "platform/posix/sim_support/sysfs_publisher.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace lx70 {
namespace {

namespace fs = std::filesystem;

fs::path DevicesFolder(const std::string& sysfsRoot) { return fs::path(sysfsRoot) / "bus" / "usb" / "devices"; }

bool WriteAttribute(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text << '\n';
  return static_cast<bool>(out);
}

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

bool PublishUsbDevice(const std::string& sysfsRoot, const UsbDeviceTree& device, std::string* error) {
  const fs::path devices = DevicesFolder(sysfsRoot);
  // Staging sits in the same parent as the final folder, which keeps the rename within one file
  // system.
  const fs::path staging = devices / ("." + device.usbPath + ".new");
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  bool ok = !ec;
  ok = ok && WriteAttribute(staging / "idVendor", Hex4(device.vendor));
  ok = ok && WriteAttribute(staging / "idProduct", Hex4(device.product));
  ok = ok && WriteAttribute(staging / "authorized", "1");
  if (ok && !device.serial.empty()) ok = WriteAttribute(staging / "serial", device.serial);
  for (const UsbTtyInterface& interface : device.interfaces) {
    if (!ok) break;
    char name[16];
    std::snprintf(name, sizeof name, ":1.%d", interface.number);
    const fs::path folder = staging / (device.usbPath + name);
    char number[8];
    // The folder name carries the number in decimal, the attribute in hex: interface 10 gives
    // ":1.10" and "0a".
    std::snprintf(number, sizeof number, "%02x", interface.number);
    // Also creates the interface folder itself, which the attribute below needs.
    fs::create_directories(interface.cdcAcm ? folder / "tty" / interface.ttyName : folder / interface.ttyName, ec);
    ok = !ec && WriteAttribute(folder / "bInterfaceNumber", number);
  }
  if (ok) {
    // rename cannot replace a folder that has entries, so the old device goes first.
    fs::remove_all(devices / device.usbPath, ec);
    fs::rename(staging, devices / device.usbPath, ec);
    ok = !ec;
  }
  if (!ok) {
    *error = "cannot write the USB device " + device.usbPath + " under " + devices.string() +
             (ec ? ": " + ec.message() : std::string());
    // Reuses ec, so the message above has to be built before it.
    fs::remove_all(staging, ec);
  }
  return ok;
}

void RemoveUsbDevice(const std::string& sysfsRoot, const std::string& usbPath) {
  std::error_code ec;
  fs::remove_all(DevicesFolder(sysfsRoot) / usbPath, ec);
}

}  // namespace lx70
