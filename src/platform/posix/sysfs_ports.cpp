/*
 * Finds the stick's ttys in a sysfs tree and gives each a lasting COM number. ScanStickTtys walks
 * the device folders, and ScanDevice filters by vendor and assigns roles; a missing or malformed
 * attribute makes them pass over the device or interface. SysfsPorts::Ports numbers the result of
 * a fresh scan, and DeviceFor looks a number up in it. Only numbers_ and nextNumber_ change
 * between calls, both under mutex_.
 */
#include "platform/posix/sysfs_ports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cerrno>

namespace lx70 {
namespace {

namespace fs = std::filesystem;

// The attributes the search reads are a few bytes long; more is not one.
constexpr std::size_t kAttributeBound = 4096;

// The first line of a sysfs attribute; false when it cannot be read (the
// device went away). At most kAttributeBound bytes are read, and a link or a
// FIFO in the attribute's place is neither followed nor waited on, so a
// tree that is not the kernel's (a test root) cannot make the search read
// without end.
bool ReadAttribute(const fs::path& path, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kAttributeBound];
  std::size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop like end of file, and the bytes got so far are still used.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text->assign(buffer, got);
  const std::size_t end = text->find('\n');
  if (end != std::string::npos) text->resize(end);
  while (!text->empty() && (text->back() == '\r' || text->back() == ' ')) text->pop_back();
  return !text->empty();
}

// The whole text must be one hex number from 0 to max: "2000" gives 8192, "20g0" fails. strtol
// accepts a minus sign and clamps on overflow, and the range test refuses both results.
bool ReadHex(const fs::path& path, long max, long* value) {
  std::string text;
  if (!ReadAttribute(path, &text)) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 16);
  if (end == text.c_str() || *end != '\0' || v < 0 || v > max) return false;
  *value = v;
  return true;
}

// Entry names of a folder, sorted; empty when it cannot be listed.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Folder order is not defined; sorting makes repeated scans of the same tree give the same
  // order.
  std::sort(names.begin(), names.end());
  return names;
}

// True only when something follows head: "ttyUSB0" starts with "ttyUSB", but "ttyUSB" alone does
// not.
bool StartsWith(const std::string& text, std::string_view head) {
  return text.size() > head.size() && text.compare(0, head.size(), head) == 0;
}

// The tty of an interface folder, in either driver layout.
std::string TtyOf(const fs::path& interfaceFolder) {
  for (const std::string& name : Entries(interfaceFolder)) {
    if (StartsWith(name, "ttyUSB")) return name;  // usb-serial
  }
  for (const std::string& name : Entries(interfaceFolder / "tty")) {
    if (StartsWith(name, "tty")) return name;  // cdc-acm: tty/ttyACM<n>
  }
  return {};
}

struct FoundInterface {
  int number = 0;
  std::string tty;
};

void ScanDevice(const fs::path& device, const std::string& usbPath, std::vector<SysfsTty>* out) {
  long vendor = 0;
  long product = 0;
  // The vendor is tested first, so other devices cost a single attribute read.
  if (!ReadHex(device / "idVendor", 0xFFFF, &vendor) || vendor != kStickVendorId) return;
  if (!ReadHex(device / "idProduct", 0xFFFF, &product)) return;
  std::vector<FoundInterface> ttys;
  for (const std::string& name : Entries(device)) {
    // Interface folders are named "<device>:<config>.<interface>".
    if (!StartsWith(name, usbPath + ":")) continue;
    long number = 0;
    if (!ReadHex(device / name / "bInterfaceNumber", 0xFF, &number)) continue;
    std::string tty = TtyOf(device / name);
    if (!tty.empty()) ttys.push_back({static_cast<int>(number), std::move(tty)});
  }
  // Names sort as text, which puts ":1.10" before ":1.2", so the interfaces are ordered again by
  // number.
  std::sort(ttys.begin(), ttys.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  for (const FoundInterface& found : ttys) {
    SysfsTty tty{usbPath, static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product),
                 found.number, StickPortRole::Diag, found.tty};
    // Counts interfaces that have a tty, not all interfaces. With ttys on 0, 1 and 2, 0 becomes
    // Modem, 1 Diag, and 2 is dropped; a lone tty on 2 is kept as Diag.
    if (ttys.size() == 1) {
      out->push_back(std::move(tty));  // a downloader's only port
    } else if (found.number == 1 || found.number == 0) {
      tty.role = found.number == 1 ? StickPortRole::Diag : StickPortRole::Modem;
      out->push_back(std::move(tty));
    }
  }
}

// Key into numbers_, for example "1-2|2000|1|d". The tty name is left out, so a port that returns
// as another ttyUSB<n> keeps its COM number.
std::string Identity(const SysfsTty& tty) {
  char text[64];
  std::snprintf(text, sizeof text, "|%04x|%d|%c", tty.product, tty.interfaceNumber,
                tty.role == StickPortRole::Diag ? 'd' : 'm');
  return tty.usbPath + text;
}

// The USB path at the end tells apart two sticks of the same product.
std::string InstancePath(const SysfsTty& tty) {
  char head[64];
  std::snprintf(head, sizeof head, "USB\\VID_%04X&PID_%04X&MI_%02X\\sysfs&", tty.vendor, tty.product,
                tty.interfaceNumber);
  return head + tty.usbPath;
}

}  // namespace

std::vector<SysfsTty> ScanStickTtys(const std::string& sysfsRoot) {
  std::vector<SysfsTty> ttys;
  const fs::path devices = fs::path(sysfsRoot) / "bus" / "usb" / "devices";
  for (const std::string& name : Entries(devices)) {
    // Interfaces ("1-2:1.0") are read through their device; dot entries are
    // a publisher's work in progress.
    if (name.empty() || name[0] == '.' || name.find(':') != std::string::npos) continue;
    ScanDevice(devices / name, name, &ttys);
  }
  return ttys;
}

// The caller holds mutex_. An identity seen before gets its old number at once; only a new one
// searches for a free number.
int SysfsPorts::NumberForLocked(const SysfsTty& tty) {
  const std::string identity = Identity(tty);
  const auto found = numbers_.find(identity);
  if (found != numbers_.end()) return found->second;
  // nextNumber_ only moves up, so a number passed over is not tried again. With com3 linked at the
  // start, the first port gets 4 and nextNumber_ becomes 5.
  for (;; ++nextNumber_) {
    // A hand-made link (or the simulated stick's) owns its number.
    struct stat st {};
    const std::string link = dosdevices_ + "/com" + std::to_string(nextNumber_);
    // lstat also succeeds on a link whose target is missing, so such a link still reserves its
    // number.
    if (lstat(link.c_str(), &st) != 0) break;
  }
  const int number = nextNumber_++;
  numbers_.emplace(identity, number);
  return number;
}

std::vector<SysfsPort> SysfsPorts::Ports() {
  // The tree is scanned before the lock is taken, so other threads do not wait for that reading.
  const std::vector<SysfsTty> ttys = ScanStickTtys(sysfsRoot_);
  std::vector<SysfsPort> ports;
  std::lock_guard lock(mutex_);
  for (const SysfsTty& tty : ttys) ports.push_back({tty, NumberForLocked(tty), InstancePath(tty)});
  std::stable_sort(ports.begin(), ports.end(),
                   [](const SysfsPort& a, const SysfsPort& b) { return a.comNumber < b.comNumber; });
  return ports;
}

bool SysfsPorts::DeviceFor(int comNumber, std::string* device, bool* known) {
  // Ports takes mutex_ itself and std::mutex is not recursive, so it must return before the lock
  // below. It also numbers newly attached ports, which *known then covers.
  const std::vector<SysfsPort> ports = Ports();
  if (known != nullptr) {
    // Entries are not erased from numbers_, so a port that has gone still counts as known.
    std::lock_guard lock(mutex_);
    *known = std::any_of(numbers_.begin(), numbers_.end(),
                         [comNumber](const auto& entry) { return entry.second == comNumber; });
  }
  for (const SysfsPort& port : ports) {
    if (port.comNumber == comNumber) {
      *device = devRoot_ + "/" + port.tty.ttyName;
      return true;
    }
  }
  return false;
}

std::vector<std::string> SysfsPorts::DeviceUids() const {
  std::vector<std::string> uids;
  for (const SysfsTty& tty : ScanStickTtys(sysfsRoot_)) {
    std::error_code ec;
    const fs::path device = fs::canonical(fs::path(sysfsRoot_) / "bus" / "usb" / "devices" / tty.usbPath, ec);
    // A stick with two ttys appears twice in the scan but is listed once.
    if (!ec && std::find(uids.begin(), uids.end(), device.string()) == uids.end()) uids.push_back(device.string());
  }
  return uids;
}

std::string SysfsPorts::DeviceUidAt(const std::string& usbPath) const {
  // Going through the scan means that a path holding some other device, or a stick without a
  // usable tty, gives an empty result.
  for (const SysfsTty& tty : ScanStickTtys(sysfsRoot_)) {
    if (tty.usbPath != usbPath) continue;
    std::error_code ec;
    const fs::path device = fs::canonical(fs::path(sysfsRoot_) / "bus" / "usb" / "devices" / usbPath, ec);
    return ec ? std::string() : device.string();
  }
  return {};
}

std::string StableNameFor(const std::string& devRoot, const std::string& device) {
  std::error_code ec;
  // Both sides are resolved to their final paths, so device may itself be a link. A device node
  // that does not exist gives an empty name.
  const fs::path target = fs::canonical(device, ec);
  if (ec) return {};
  const fs::path byId = fs::path(devRoot) / "serial" / "by-id";
  for (const std::string& name : Entries(byId)) {
    std::error_code linkError;
    // A by-id link that leads nowhere sets linkError and is passed over.
    if (fs::canonical(byId / name, linkError) == target && !linkError) return (byId / name).string();
  }
  return {};
}

}  // namespace lx70
