#include "platform/posix/dbus_job_guards.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/posix/posix_texts.h"
#include "platform/posix/sysfs_ports.h"

namespace lx70 {
namespace {

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kModemManagerService = "org.freedesktop.ModemManager1";
constexpr const char* kModemManagerPath = "/org/freedesktop/ModemManager1";
constexpr const char* kModemManagerInterface = "org.freedesktop.ModemManager1";

// A bus error's own text, or the errno text when the call failed before
// it reached the peer.
std::string ErrorText(const sd_bus_error& error, int status) {
  if (error.message != nullptr) return error.message;
  if (error.name != nullptr) return error.name;
  return std::strerror(-status);
}

// Whether the failure means the peer is not there at all.
bool ServiceMissing(const sd_bus_error& error) {
  return sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
         sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

DbusJobGuards::DbusJobGuards(std::string busAddress, SysfsPorts* sticks, Note note, bool german)
    : busAddress_(std::move(busAddress)), sticks_(sticks), note_(std::move(note)), german_(german) {}

DbusJobGuards::~DbusJobGuards() {
  std::lock_guard lock(mutex_);
  ReleaseAll();
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

void DbusJobGuards::SayOnce(const std::string& cause, const std::string& text) {
  if (!said_.insert(cause).second || !note_) return;
  note_(text);
}

bool DbusJobGuards::Connect() {
  if (bus_ != nullptr) return true;
  sd_bus* bus = nullptr;
  int status = 0;
  if (busAddress_.empty()) {
    status = sd_bus_open_system(&bus);
  } else {
    status = sd_bus_new(&bus);
    if (status >= 0) status = sd_bus_set_address(bus, busAddress_.c_str());
    if (status >= 0) status = sd_bus_set_bus_client(bus, 1);
    if (status >= 0) status = sd_bus_start(bus);
  }
  if (status < 0) {
    if (bus != nullptr) sd_bus_unref(bus);
    SayOnce("bus", FormatIn(PosixText::NoSystemBus, german_, std::strerror(-status)));
    return false;
  }
  // A missing peer answers at once; one that hangs must not hold the job up.
  sd_bus_set_method_call_timeout(bus, 5ULL * 1000 * 1000);
  bus_ = bus;
  return true;
}

void DbusJobGuards::InhibitSleep() {
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
  sd_bus_message* reply = nullptr;
  const int status = sd_bus_call_method(bus_, kLogindService, kLogindPath, kLogindManager, "Inhibit", &error, &reply,
                                        "ssss", "sleep:idle", "LX70 Updater", "Firmware update in progress", "block");
  int fd = -1;
  if (status >= 0 && sd_bus_message_read(reply, "h", &fd) >= 0) {
    // The descriptor belongs to the message; the lock lives as long as a
    // copy of it stays open.
    sleepLock_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  if (sleepLock_ < 0) {
    SayOnce(ServiceMissing(error) ? "logind-missing" : "logind",
            ServiceMissing(error) ? TextIn(PosixText::LogindMissing, german_)
                                  : FormatIn(PosixText::LogindRefused, german_, ErrorText(error, status).c_str()));
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
}

void DbusJobGuards::InhibitModemManager(const std::string& place) {
  if (sticks_ == nullptr) return;
  std::vector<std::string> uids;
  const std::string own = place.empty() ? std::string() : sticks_->DeviceUidAt(place);
  if (!own.empty()) {
    uids.push_back(own);
  } else {
    uids = sticks_->DeviceUids();
  }
  for (const std::string& uid : uids) {
    const auto held = inhibited_.find(uid);
    if (held != inhibited_.end()) {
      held->second.insert(place);  // another job's stick too: already held off
      continue;
    }
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    const int status = sd_bus_call_method(bus_, kModemManagerService, kModemManagerPath, kModemManagerInterface,
                                          "InhibitDevice", &error, nullptr, "sb", uid.c_str(), 1);
    if (status >= 0) {
      inhibited_[uid].insert(place);
    } else if (ServiceMissing(error)) {
      SayOnce("mm-missing", TextIn(PosixText::ModemManagerMissing, german_));
    } else {
      SayOnce("mm:" + uid,
              FormatIn(PosixText::ModemManagerKept, german_, uid.c_str(), ErrorText(error, status).c_str()));
    }
    sd_bus_error_free(&error);
  }
}

void DbusJobGuards::ReleaseDevice(const std::string& uid) {
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
  // A failure here is harmless: ModemManager forgets the inhibition when
  // this process leaves the bus.
  sd_bus_call_method(bus_, kModemManagerService, kModemManagerPath, kModemManagerInterface, "InhibitDevice", &error,
                     nullptr, "sb", uid.c_str(), 0);
  sd_bus_error_free(&error);
}

void DbusJobGuards::ReleaseAll() {
  if (sleepLock_ >= 0) {
    close(sleepLock_);
    sleepLock_ = -1;
  }
  for (const auto& [uid, places] : inhibited_) ReleaseDevice(uid);
  inhibited_.clear();
  jobs_ = 0;
}

void DbusJobGuards::JobStarted(std::string_view place) {
  std::lock_guard lock(mutex_);
  ++jobs_;
  if (!Connect()) return;
  if (sleepLock_ < 0) InhibitSleep();
  InhibitModemManager(std::string(place));
}

void DbusJobGuards::JobEnded(std::string_view place) {
  std::lock_guard lock(mutex_);
  if (jobs_ == 0) return;
  if (--jobs_ == 0) {
    ReleaseAll();
    return;
  }
  for (auto it = inhibited_.begin(); it != inhibited_.end();) {
    const auto own = it->second.find(std::string(place));
    if (own != it->second.end()) it->second.erase(own);
    if (it->second.empty()) {
      ReleaseDevice(it->first);
      it = inhibited_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace lx70
