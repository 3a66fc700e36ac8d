// The job guards on Linux, over the system bus (sd-bus):
// - logind: an inhibitor lock "sleep:idle" in mode "block", held as the file
//   descriptor logind hands out and released by closing it;
// - ModemManager: InhibitDevice(uid, true) for every stick the kernel lists
//   (the uid is the USB device's sysfs path), so that it neither probes nor
//   opens the stick's ports during the job, and InhibitDevice(uid, false)
//   afterwards.
// Both are also released by the system when the process ends whichever way
// (the descriptor closes, ModemManager drops the inhibitions of a caller
// that leaves the bus), so a signal or a process end after a successful
// update leaves nothing behind.
//
// Where the bus, logind or ModemManager is missing or refuses, the guards
// say so once per cause through the note sink and the job goes on.
//
// Threads: the job thread calls JobStarted and JobEnded; the bus connection
// is opened, used and closed on it.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/job_guards.h"

struct sd_bus;

namespace lx70 {

class SysfsPorts;

class DbusJobGuards final : public JobGuards {
 public:
  using Note = std::function<void(const std::string&)>;
  // busAddress: empty for the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the
  // standard socket); sticks: borrowed, may be null (no modem-manager
  // inhibition then).
  DbusJobGuards(std::string busAddress, SysfsPorts* sticks, Note note);
  ~DbusJobGuards() override;
  DbusJobGuards(const DbusJobGuards&) = delete;
  DbusJobGuards& operator=(const DbusJobGuards&) = delete;

  void JobStarted() override;
  void JobEnded() override;

 private:
  bool Connect();
  void InhibitSleep();
  void InhibitModemManager();
  void SayOnce(const std::string& cause, const std::string& text);

  std::string busAddress_;
  SysfsPorts* sticks_;
  Note note_;
  sd_bus* bus_ = nullptr;
  int sleepLock_ = -1;
  std::vector<std::string> inhibited_;
  std::set<std::string> said_;
};

}  // namespace lx70
