// A private D-Bus daemon for one test, with small stand-ins for logind and
// ModemManager on it that record what the job guards do:
// - logind's Manager.Inhibit hands out one end of a socket pair and keeps
//   the other; the lock counts as held until every copy of the handed-out
//   end is closed (the kept end then sees a hang-up);
// - ModemManager's InhibitDevice(uid, bool) keeps the set of inhibited
//   uids per caller, and drops a caller's when it leaves the bus, as
//   ModemManager does.
//
// Threads: the services run on a thread of their own; the queries take the
// lock and may come from any thread.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_time.h"
#include "platform/posix/child_process.h"
#include "platform/scaled_clock.h"

namespace lx70::testing {

class FakeSystemBus {
 public:
  struct Services {
    bool logind = true;
    bool modemManager = true;
  };

  static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
  // Whether a D-Bus daemon is installed to run one (package dbus-daemon).
  static bool Available() { return std::filesystem::exists(kDaemon); }

  // folder: an empty scratch folder for the socket and the configuration.
  FakeSystemBus(const std::string& folder, Services services) {
    const std::string socket = folder + "/system_bus_socket";
    address_ = "unix:path=" + socket;
    std::ofstream(folder + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><listen>" << address_ << "</listen><auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    std::string error;
    // The daemon prints its address once it listens; the socket file alone
    // appears at bind time, before connections are accepted.
    const std::string log = folder + "/daemon.log";
    daemon_ = ChildProcess::Start(
        {kDaemon, {"--nofork", "--print-address", "--config-file=" + folder + "/bus.conf"}, {}, {}, log, {}, {}},
        &error);
    if (!daemon_) throw std::runtime_error("dbus-daemon: " + error);
    int code = 0;
    for (int i = 0; i < kReadyPolls && !Listening(log) && !daemon_->Ended(&code); ++i) clock_.Sleep(10);
    if (!Listening(log)) throw std::runtime_error("dbus-daemon did not start listening: " + ReadLog(log));
    if (!Connect(&bus_)) {
      bus_ = sd_bus_unref(bus_);
      throw std::runtime_error("cannot reach the private bus");
    }
    if (services.logind) {
      sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               kLogindVtable, this);
      sd_bus_request_name(bus_, "org.freedesktop.login1", 0);
    }
    if (services.modemManager) {
      sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/ModemManager1", "org.freedesktop.ModemManager1",
                               kModemManagerVtable, this);
      sd_bus_request_name(bus_, "org.freedesktop.ModemManager1", 0);
      sd_bus_match_signal(bus_, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameOwnerChanged", &FakeSystemBus::OnNameOwnerChanged, this);
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        sd_bus_wait(bus_, 20 * 1000);
      }
    });
  }
  ~FakeSystemBus() {
    stop_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
    for (int fd : keptEnds_) close(fd);
    daemon_->Stop(clock_, 2000);
  }
  FakeSystemBus(const FakeSystemBus&) = delete;
  FakeSystemBus& operator=(const FakeSystemBus&) = delete;

  const std::string& Address() const { return address_; }

  // How many sleep locks were handed out, and how many are held now.
  int SleepLocksTaken() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(keptEnds_.size());
  }
  int SleepLocksHeld() {
    std::lock_guard lock(mutex_);
    int held = 0;
    for (int fd : keptEnds_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) == 0 || (p.revents & (POLLHUP | POLLERR)) == 0) ++held;
    }
    return held;
  }
  std::string SleepWhat() {
    std::lock_guard lock(mutex_);
    return what_;
  }
  // The uids inhibited now (over every caller), and every uid ever inhibited.
  std::set<std::string> Inhibited() {
    std::lock_guard lock(mutex_);
    std::set<std::string> all;
    for (const auto& [caller, uids] : inhibited_) all.insert(uids.begin(), uids.end());
    return all;
  }
  std::set<std::string> EverInhibited() {
    std::lock_guard lock(mutex_);
    return ever_;
  }
  // uids the fake modem manager knows; others are refused as unknown.
  void KnowDevice(const std::string& uid) {
    std::lock_guard lock(mutex_);
    known_.insert(uid);
  }

 private:
  // Polls of 10 ms for the daemon to listen: generous for a loaded machine.
  static constexpr int kReadyPolls = 3000;

  static std::string ReadLog(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The address line, whole (the log may hold the daemon's warnings too).
  static bool Listening(const std::string& log) {
    const std::string text = ReadLog(log);
    const std::size_t at = text.find("guid=");
    return at != std::string::npos && text.find('\n', at) != std::string::npos;
  }

  bool Connect(sd_bus** bus) {
    return sd_bus_new(bus) >= 0 && sd_bus_set_address(*bus, address_.c_str()) >= 0 &&
           sd_bus_set_bus_client(*bus, 1) >= 0 && sd_bus_start(*bus) >= 0;
  }

  static int OnInhibit(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bus = static_cast<FakeSystemBus*>(self);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(m, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -errno;
    {
      std::lock_guard lock(bus->mutex_);
      bus->keptEnds_.push_back(ends[0]);
      bus->what_ = std::string(what) + " " + mode;
    }
    const int r = sd_bus_reply_method_return(m, "h", ends[1]);
    close(ends[1]);  // the reply holds its own copy until it is sent
    return r;
  }

  static int OnInhibitDevice(sd_bus_message* m, void* self, sd_bus_error* error) {
    auto* bus = static_cast<FakeSystemBus*>(self);
    const char* uid = nullptr;
    int inhibit = 0;
    if (sd_bus_message_read(m, "sb", &uid, &inhibit) < 0) return -EINVAL;
    {
      std::lock_guard lock(bus->mutex_);
      if (bus->known_.count(uid) == 0) {
        return sd_bus_error_set(error, "org.freedesktop.ModemManager1.Error.Core.NotFound", "No such device");
      }
      auto& uids = bus->inhibited_[sd_bus_message_get_sender(m)];
      if (inhibit != 0) {
        uids.insert(uid);
        bus->ever_.insert(uid);
      } else {
        uids.erase(uid);
      }
    }
    return sd_bus_reply_method_return(m, "");
  }

  static int OnNameOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bus = static_cast<FakeSystemBus*>(self);
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) >= 0 && after[0] == '\0') {
      std::lock_guard lock(bus->mutex_);
      bus->inhibited_.erase(name);
    }
    return 0;
  }

  static constexpr sd_bus_vtable kLogindVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeSystemBus::OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  static constexpr sd_bus_vtable kModemManagerVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("InhibitDevice", "sb", "", &FakeSystemBus::OnInhibitDevice, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };

  ScaledClock clock_{1.0, &HostLocalTime};
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> keptEnds_;
  std::string what_;
  std::map<std::string, std::set<std::string>> inhibited_;
  std::set<std::string> ever_;
  std::set<std::string> known_;
};

}  // namespace lx70::testing
