// The job guards on Linux, over the system bus (sd-bus):
// - logind: an inhibitor lock "sleep:idle" in mode "block", held as the file
//   descriptor logind hands out and released by closing it;
// - ModemManager: InhibitDevice(uid, true) for the job's stick (the uid is
//   the USB device's sysfs path, found from the job's place; every stick the
//   kernel lists when the place is not a USB path), so that it neither
//   probes nor opens the stick's ports during the job, and
//   InhibitDevice(uid, false) when that job ends.
// Jobs overlap: the sleep lock is taken by the first and released after the
// last; each stick stays inhibited while a job on it runs.
// Both are also released by the system when the process ends whichever way
// (the descriptor closes, ModemManager drops the inhibitions of a caller
// that leaves the bus), so a signal or a process end after a successful
// update leaves nothing behind.
//
// Where the bus, logind or ModemManager is missing or refuses, the guards
// say so once per cause through the note sink and the job goes on.
//
// Threads: the jobs' threads call JobStarted and JobEnded; the bus
// connection is used under the object's lock, one call at a time.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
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
  // inhibition then); german: the notes' language.
  DbusJobGuards(std::string busAddress, SysfsPorts* sticks, Note note, bool german = false);
  ~DbusJobGuards() override;
  DbusJobGuards(const DbusJobGuards&) = delete;
  DbusJobGuards& operator=(const DbusJobGuards&) = delete;

  void JobStarted(std::string_view place) override;
  void JobEnded(std::string_view place) override;

 private:
  bool Connect();
  void InhibitSleep();
  void InhibitModemManager(const std::string& place);
  void ReleaseDevice(const std::string& uid);
  void ReleaseAll();
  void SayOnce(const std::string& cause, const std::string& text);

  std::string busAddress_;
  SysfsPorts* sticks_;
  Note note_;
  bool german_;
  sd_bus* bus_ = nullptr;
  std::mutex mutex_;
  int jobs_ = 0;
  int sleepLock_ = -1;
  // Per inhibited uid, the places of the running jobs that hold it.
  std::map<std::string, std::multiset<std::string>> inhibited_;
  std::set<std::string> said_;
};

}  // namespace lx70
