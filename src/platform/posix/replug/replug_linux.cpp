// ResetUSB.dll for Linux: an ELF shared object with the export the updater's
// re-plug thread looks up, "Replug". It re-plugs the USB device named by a
// device text such as "USB\Vid_2F3C&Pid_2000": every matching device under
// <sysfs>/bus/usb/devices is de-authorised and authorised again (the kernel
// drops and re-probes its interfaces, as a re-plug would), or, where that
// file cannot be written, reset through usbfs (<dev>/bus/usb/BBB/DDD). The
// roots are LX70_SYSFS_ROOT and LX70_DEV_ROOT when set (tests), else /sys
// and /dev.
//
// A device whose authorized file cannot be written is said once on
// standard error (per device, for the life of the process), with the fix.
//
// Result: 1 when at least one device was re-plugged, 0 when the text names
// no vendor and product, no such device is attached or the rights are
// missing. Safe to call from any thread; the only state is the set of
// devices already said.

#include <dirent.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Root(const char* setting, const char* fallback) {
  const char* value = std::getenv(setting);
  return value != nullptr && value[0] != '\0' ? std::string(value) : std::string(fallback);
}

// Says once per device that its authorized file is not writable.
void SayNotWritable(const std::string& device, int error) {
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard lock(mutex);
    if (!said.insert(device).second) return;
  }
  std::fprintf(stderr,
               "lx70-updater: cannot re-plug the stick: %s/authorized is not writable (%s); "
               "the updater goes on without re-plugging it (run as root to allow it)\n",
               device.c_str(), std::strerror(error));
  std::fflush(stderr);
}

// The four hex digits after "vid_" or "pid_" (any case); -1 when missing.
long HexAfter(const std::string& text, const char* key) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const std::size_t at = lower.find(key);
  if (at == std::string::npos) return -1;
  const std::string digits = lower.substr(at + 4, 4);
  if (digits.size() != 4) return -1;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
  }
  return std::strtol(digits.c_str(), nullptr, 16);
}

bool ReadLine(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return false;
  char buffer[64] = {};
  const bool ok = std::fgets(buffer, sizeof buffer, f) != nullptr;
  std::fclose(f);
  if (!ok) return false;
  *out = buffer;
  while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  return true;
}

bool WriteText(const std::string& path, const char* text, int* error = nullptr) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  const std::size_t length = std::char_traits<char>::length(text);
  const bool ok = ::write(fd, text, length) == static_cast<ssize_t>(length);
  ::close(fd);
  return ok;
}

bool ReadHex(const std::string& path, long* value) {
  std::string text;
  if (!ReadLine(path, &text) || text.empty()) return false;
  char* end = nullptr;
  *value = std::strtol(text.c_str(), &end, 16);
  return end != text.c_str();
}

// Resets the device through its usbfs node /dev/bus/usb/BBB/DDD.
bool ResetThroughUsbfs(const std::string& device) {
  std::string bus;
  std::string dev;
  if (!ReadLine(device + "/busnum", &bus) || !ReadLine(device + "/devnum", &dev)) return false;
  char node[48];
  std::snprintf(node, sizeof node, "/bus/usb/%03d/%03d", std::atoi(bus.c_str()), std::atoi(dev.c_str()));
  const int fd = ::open((Root("LX70_DEV_ROOT", "/dev") + node).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::ioctl(fd, USBDEVFS_RESET, 0) == 0;
  ::close(fd);
  return ok;
}

bool ReplugDevice(const std::string& device) {
  const std::string authorized = device + "/authorized";
  int error = 0;
  if (WriteText(authorized, "0", &error)) {
    // Authorise again even if something went wrong in between: a device left
    // de-authorised would be lost until the next real re-plug.
    return WriteText(authorized, "1");
  }
  SayNotWritable(device, error);
  return ResetThroughUsbfs(device);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Replug(const char* deviceText) {
  if (deviceText == nullptr) return 0;
  const std::string text(deviceText);
  const long vendor = HexAfter(text, "vid_");
  const long product = HexAfter(text, "pid_");
  if (vendor < 0 || product < 0) return 0;

  const std::string devices = Root("LX70_SYSFS_ROOT", "/sys") + "/bus/usb/devices";
  DIR* dir = ::opendir(devices.c_str());
  if (dir == nullptr) return 0;
  int replugged = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Interfaces ("1-2:1.0") and the dot entries carry no ids of their own.
    if (name.empty() || name[0] == '.' || name.find(':') != std::string::npos) continue;
    const std::string device = devices + "/" + name;
    long v = -1;
    long p = -1;
    if (!ReadHex(device + "/idVendor", &v) || !ReadHex(device + "/idProduct", &p)) continue;
    if (v == vendor && p == product && ReplugDevice(device)) replugged = 1;
  }
  ::closedir(dir);
  return replugged;
}
