// The simulated stick on pseudo-terminals, for lx70-stick-sim, the demo and
// the end-to-end tests. It publishes its ports into a prefix (design D4):
// <prefix>/dosdevices/comN links to the pty slaves and the drivers' entries
// in <prefix>/system.reg, rewritten atomically at every re-enumeration and
// removed while the ports are gone and when the host stops. Other entries of
// system.reg and other links are left alone.
//
// Time: stick time is a ScaledClock's (the real clock, scale from the
// options, normally LX70_TIME_SCALE): latencies and re-enumeration delays
// shrink with the scale like the updater's own pauses.
//
// Threads: Start creates one thread that moves bytes between the ptys and
// the model; every public call takes the host's lock and may come from any
// thread. The event sink is called on the host's thread, under the lock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/scaled_clock.h"
#include "sim/simulated_stick.h"
#include "sim/stick_registry.h"
#include "sim/stick_verdict.h"

namespace lx70 {

class PseudoTerminal;

struct PtyHostOptions {
  std::string prefix;  // host path; its dosdevices folder is created when missing
  // Publishes into the prefix (links and system.reg); off when only a sysfs
  // tree is wanted.
  bool publishPrefix = true;
  // When not empty, the stick also appears as a USB device the way the
  // kernel lists it: <sysfsDir>/sys (a sysfs tree) and <sysfsDir>/dev (tty
  // names linked to the ptys, with /dev/serial/by-id names), under new tty
  // names at every re-enumeration. The updater reads them with
  // LX70_SYSFS_ROOT=<sysfsDir>/sys and LX70_DEV_ROOT=<sysfsDir>/dev.
  std::string sysfsDir;
  // The stick's place on a bus of several: its slot on the shared registry
  // board, its USB path and serial number in the sysfs tree.
  int index = 0;
  std::string usbPath = "1-1";
  std::string usbSerial = "LX70SIM0001";
  // Shared by the sticks of one bus (null: the host's own): the drivers'
  // registry entries, and the counter behind the ttyUSB<n> names.
  std::shared_ptr<DriverKeyBoard> board;
  std::shared_ptr<std::atomic<int>> ttyNumbers;
  StickConfig config;
  FaultScript faults;
  double timeScale = 1.0;
  // One line per state change of the stick (the first lines give the ports
  // and mode it starts with).
  std::function<void(std::string_view)> onEvent;
  // Called under the lock after every publication (prefix, sysfs), and
  // with an absent presence when the host stops: the presence and the pty
  // slave paths of the diag and modem ports (empty for a port that does not
  // exist). Further views of the stick (a Wine prefix) follow it from here;
  // false with *error counts as a publishing error.
  std::function<bool(const StickPresence&, const std::string (&slaves)[2], std::string* error)> onPublished;
};

class PtyStickHost {
 public:
  // Publishes the stick and starts its thread; null with *error when the
  // prefix, a pty, a link or system.reg cannot be set up.
  static std::unique_ptr<PtyStickHost> Start(PtyHostOptions options, std::string* error);
  // Stop, if not done yet.
  ~PtyStickHost();
  PtyStickHost(const PtyStickHost&) = delete;
  PtyStickHost& operator=(const PtyStickHost&) = delete;

  // Ends the thread, closes the ptys, removes the links and the entries.
  void Stop();

  int UpdatesCompleted();
  StickPresence Presence();
  // Runs f on the model under the lock.
  void Inspect(const std::function<void(const SimulatedStick&)>& f);
  StickVerdict Judge(const StickImageSet& expected, const VerdictOptions& options = {});
  // The first error met while publishing (empty when none).
  std::string PublishError();

 private:
  explicit PtyStickHost(PtyHostOptions options);
  struct Port;

  bool PublishLocked(std::string* error);
  bool PublishPrefixLocked(const StickPresence& presence, std::string* error);
  bool WriteSystemReg(const StickPresence& presence, std::string* error);
  bool PublishSysfsLocked(const StickPresence& presence, std::string* error);
  void Unpublish();
  void Run();
  std::uint64_t StickNowLocked();

  PtyHostOptions options_;
  ScaledClock clock_;
  std::mutex mutex_;
  SimulatedStick stick_;
  std::uint32_t lastTick_ = 0;
  std::uint64_t nowMs_ = 0;
  std::uint64_t publishedGeneration_ = 0;
  std::unique_ptr<Port> ports_[2];
  std::vector<std::string> links_;     // in the prefix and the dev folder
  std::string publishError_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace lx70
