/*
 * Runs one simulated stick on a thread of its own and shows it to the system as pseudo-terminals,
 * symlinks, registry entries and a sysfs device. Start publishes the first enumeration and then
 * starts the thread; Run advances the model, republishes when its generation changes, writes due
 * answers to the ptys and feeds what it reads back into the model. The mutex guards the model, the
 * ports and the links, and the private publishing functions expect it held. In ports_, index 0 is
 * the diagnostic port and index 1 the modem port.
 */
#include "sim/pty_stick_host.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <vector>

#include "base/text.h"
#include "platform/posix/reg_file_store.h"
#include "platform/posix/sim_support/pseudo_terminal.h"
#include "platform/posix/sim_support/sysfs_publisher.h"
#include "platform/posix/sysfs_ports.h"
#include "sim/stick_registry.h"

namespace lx70 {
namespace {

// The stick needs only the tick count; the time of day is never shown.
LocalTime NoLocalTime() { return {}; }

// Real milliseconds, not stick time. The thread looks at stop_ only between rounds, so this also
// bounds how long Stop waits for an idle thread.
constexpr int kLongestWaitMs = 10;

constexpr std::uint16_t kSimUsbProduct = 0x2000;

}  // namespace

// One open port with the answers not yet fully written to it. Resetting it closes the pty and
// discards those answers together.
struct PtyStickHost::Port {
  std::unique_ptr<PseudoTerminal> pty;
  std::deque<StickOutput> pending;
  // Bytes of the front answer already written, because a pty may take only part of it; back to 0
  // when that answer is popped.
  std::size_t offset = 0;  // into pending.front()
};

// The clock and the model read options_, not the parameter, which has been moved from by then.
// This relies on options_ being declared before them in the class.
PtyStickHost::PtyStickHost(PtyHostOptions options)
    : options_(std::move(options)),
      clock_(options_.timeScale, &NoLocalTime),
      stick_(options_.config, options_.faults) {
  stick_.onEvent = options_.onEvent;
  // Both shared objects must exist before the first publication, which uses them without a null
  // check.
  if (!options_.board) options_.board = std::make_shared<DriverKeyBoard>();
  if (!options_.ttyNumbers) options_.ttyNumbers = std::make_shared<std::atomic<int>>(0);
}

PtyStickHost::~PtyStickHost() { Stop(); }

std::unique_ptr<PtyStickHost> PtyStickHost::Start(PtyHostOptions options, std::string* error) {
  std::error_code ec;
  // A prefix made here is private to its user, as the updater makes it.
  if (options.publishPrefix && !std::filesystem::exists(options.prefix, ec)) {
    std::filesystem::create_directories(options.prefix, ec);
    if (!ec) std::filesystem::permissions(options.prefix, std::filesystem::perms::owner_all, ec);
  }
  if (!ec && options.publishPrefix) std::filesystem::create_directories(options.prefix + "/dosdevices", ec);
  if (!ec && !options.sysfsDir.empty()) std::filesystem::create_directories(options.sysfsDir + "/sys/bus/usb/devices", ec);
  if (ec) {
    *error = "cannot set up " + (options.publishPrefix ? options.prefix : options.sysfsDir) + ": " + ec.message();
    return nullptr;
  }
  // The constructor is private, so make_unique cannot be used.
  std::unique_ptr<PtyStickHost> host(new PtyStickHost(std::move(options)));
  {
    std::lock_guard lock(host->mutex_);
    // The first publication runs before the thread exists, so a failure goes to the caller and not
    // into publishError_. Unpublish then removes whatever was set up halfway. The host is declared
    // outside this block, so the lock is released before the destructor takes it again through
    // Stop.
    if (!host->PublishLocked(error)) {
      host->Unpublish();
      return nullptr;
    }
    // The model reports ports and mode only when it reappears, so the first enumeration is
    // announced here in the same wording.
    if (host->options_.onEvent) {
      const StickPresence p = host->stick_.Presence();
      std::string line = Format("ports COM%d (diag)", p.ports.diag);
      if (p.ports.modem != 0) line += Format(" COM%d (modem)", p.ports.modem);
      host->options_.onEvent(line);
      host->options_.onEvent(std::string("mode ") + std::string(StickModeName(p.mode)));
    }
  }
  host->thread_ = std::thread(&PtyStickHost::Run, host.get());
  return host;
}

// Joins before locking: Run takes the mutex in its rounds, so joining with it held could deadlock.
// Do not call this from onEvent or onPublished, which can run on the very thread being joined.
void PtyStickHost::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  Unpublish();
}

// Widens the 32-bit tick to a 64-bit time that does not wrap with it. The unsigned difference
// stays right across a wrap: lastTick_ 0xFFFFFFF0 and tick 0x10 add 32.
std::uint64_t PtyStickHost::StickNowLocked() {
  const std::uint32_t tick = clock_.TickCount();
  nowMs_ += static_cast<std::uint32_t>(tick - lastTick_);
  lastTick_ = tick;
  return nowMs_;
}

// Tears down the previous enumeration and publishes the current one; for an absent stick only the
// teardown and the notices remain. The generation is noted before any step can fail, so Run does
// not repeat a failed publication each round but waits for the next change.
bool PtyStickHost::PublishLocked(std::string* error) {
  const StickPresence presence = stick_.Presence();
  publishedGeneration_ = presence.generation;

  // Ports first: by the time the registry or the device list names a port
  // its link exists, and a vanished port is dead before its entry goes.
  if (!options_.sysfsDir.empty()) RemoveUsbDevice(options_.sysfsDir + "/sys", options_.usbPath);
  for (auto& port : ports_) port.reset();
  for (const std::string& link : links_) RemoveSymlink(link);
  links_.clear();
  if (presence.present) {
    const int numbers[2] = {presence.ports.diag, presence.ports.modem};
    for (int i = 0; i < 2; ++i) {
      if (numbers[i] == 0) continue;
      auto port = std::make_unique<Port>();
      port->pty = PseudoTerminal::Open(error);
      if (!port->pty) return false;
      ports_[i] = std::move(port);
    }
  }
  if (options_.publishPrefix && !PublishPrefixLocked(presence, error)) return false;
  if (!options_.sysfsDir.empty() && !PublishSysfsLocked(presence, error)) return false;
  if (options_.onPublished) {
    std::string slaves[2];
    for (int i = 0; i < 2; ++i) {
      if (ports_[i]) slaves[i] = ports_[i]->pty->SlavePath();
    }
    return options_.onPublished(presence, slaves, error);
  }
  return true;
}

// A link enters links_ as soon as it exists, so after a failure further on the next publication or
// Unpublish still removes it.
bool PtyStickHost::PublishPrefixLocked(const StickPresence& presence, std::string* error) {
  const int numbers[2] = {presence.ports.diag, presence.ports.modem};
  for (int i = 0; i < 2; ++i) {
    if (!ports_[i]) continue;
    const std::string link = options_.prefix + "/dosdevices/com" + std::to_string(numbers[i]);
    if (!ReplaceSymlink(ports_[i]->pty->SlavePath(), link, error)) return false;
    links_.push_back(link);
  }
  return WriteSystemReg(presence, error);
}

// The drivers' entries of every stick on the bus, this one as it is now.
bool PtyStickHost::WriteSystemReg(const StickPresence& presence, std::string* error) {
  // Removals are applied before additions, so a key in both lists ends up with its new values
  // only. A failed load returns before Replace and leaves the file as it was.
  return options_.board->Publish(
      options_.index, presence, stick_.State().config,
      [&](const std::vector<std::string>& removed, const std::vector<DriverKey>& added) {
        const RegFileStore store(options_.prefix + "/system.reg");
        std::vector<RegKey> keys;
        if (!store.Load(&keys, error)) return false;
        for (const std::string& path : removed) RemoveKeyTree(&keys, path);
        for (const DriverKey& key : added) {
          RegKey* entry = AddKey(&keys, key.path);
          for (const DriverValue& value : key.values) SetValue(entry, value.name, value.data);
        }
        return store.Replace(keys, error);
      });
}

bool PtyStickHost::PublishSysfsLocked(const StickPresence& presence, std::string* error) {
  if (!presence.present) return true;
  const std::string dev = options_.sysfsDir + "/dev";
  std::error_code ec;
  std::filesystem::create_directories(dev + "/serial/by-id", ec);
  if (ec) {
    *error = "cannot create " + dev + "/serial/by-id: " + ec.message();
    return false;
  }
  // The kernel's layout: the modem port is interface 0, the diagnostic port
  // interface 1; a mode without a modem port shows its diagnostic port alone.
  UsbDeviceTree device{options_.usbPath, kStickVendorId, kSimUsbProduct, options_.usbSerial, {}};
  const bool both = ports_[1] != nullptr;
  // The modem port goes first to get the lower tty number: with the counter at 4 and no other
  // stick drawing from it, the modem becomes ttyUSB4 and the diagnostic port ttyUSB5.
  for (int i : {1, 0}) {
    if (!ports_[i]) continue;
    const int interface = both ? (i == 0 ? 1 : 0) : 0;
    const std::string tty = "ttyUSB" + std::to_string(options_.ttyNumbers->fetch_add(1));
    if (!ReplaceSymlink(ports_[i]->pty->SlavePath(), dev + "/" + tty, error)) return false;
    links_.push_back(dev + "/" + tty);
    const std::string byId = dev + "/serial/by-id/usb-LX70_Simulated_Stick_" + options_.usbSerial + "-if0" +
                             std::to_string(interface) + "-port0";
    // The target is relative to serial/by-id, so two levels up is the dev folder itself.
    if (!ReplaceSymlink("../../" + tty, byId, error)) return false;
    links_.push_back(byId);
    device.interfaces.push_back({interface, tty, false});
  }
  return PublishUsbDevice(options_.sysfsDir + "/sys", device, error);
}

// Reports an absent stick whatever the model's own presence is, and ignores errors so that the
// remaining steps still run.
void PtyStickHost::Unpublish() {
  for (auto& port : ports_) port.reset();
  for (const std::string& link : links_) RemoveSymlink(link);
  links_.clear();
  if (!options_.sysfsDir.empty()) RemoveUsbDevice(options_.sysfsDir + "/sys", options_.usbPath);
  if (options_.onPublished) {
    const std::string none[2];
    std::string ignored;
    options_.onPublished(StickPresence{}, none, &ignored);
  }
  if (!options_.publishPrefix) return;
  std::string error;
  WriteSystemReg(StickPresence{}, &error);
}

void PtyStickHost::Run() {
  std::vector<std::uint8_t> buffer(4096);
  std::vector<StickOutput> taken;
  std::vector<PseudoTerminal*> ptys(2, nullptr);
  std::vector<bool> readable;
  while (!stop_) {
    int waitMs = kLongestWaitMs;
    {
      std::lock_guard lock(mutex_);
      const std::uint64_t now = StickNowLocked();
      stick_.Advance(now);
      // Republishing comes before the answers are sorted to ports, so the generation check below
      // compares with the ptys now open and drops answers of an earlier enumeration.
      if (stick_.Presence().generation != publishedGeneration_) {
        std::string error;
        if (!PublishLocked(&error) && publishError_.empty()) publishError_ = error;
      }
      taken.clear();
      stick_.TakeOutputs(&taken);
      for (StickOutput& o : taken) {
        Port* port = ports_[o.port == StickPort::Diag ? 0 : 1].get();
        if (port != nullptr && o.generation == publishedGeneration_) port->pending.push_back(std::move(o));
      }
      std::uint64_t next = stick_.NextEventMs();
      bool blocked = false;
      for (auto& port : ports_) {
        if (!port) continue;
        while (!port->pending.empty() && port->pending.front().dueMs <= now) {
          const Bytes& bytes = port->pending.front().bytes;
          const long n = port->pty->Write(bytes.data() + port->offset, bytes.size() - port->offset);
          if (n <= 0) {
            blocked = true;  // the slave's queue is full: try again shortly
            break;
          }
          port->offset += static_cast<std::size_t>(n);
          if (port->offset < bytes.size()) {
            blocked = true;
            break;
          }
          port->pending.pop_front();
          port->offset = 0;
        }
        // An unfinished answer may be due in the past; now + 1 keeps the unsigned difference below
        // from wrapping.
        if (!port->pending.empty()) next = std::min(next, std::max(port->pending.front().dueMs, now + 1));
      }
      if (next != SimulatedStick::kNever) {
        // With 20 ms of stick time to go and a scale of 0.25 the wait is 5 real ms; anything
        // longer than the limit is cut to it.
        const double real = static_cast<double>(next - now) * clock_.Scale();
        waitMs = std::clamp(static_cast<int>(real), 0, kLongestWaitMs);
      }
      // Without this minimum a full pty and a wait of 0 would make the loop spin.
      if (blocked) waitMs = std::max(waitMs, 1);
      for (int i = 0; i < 2; ++i) ptys[static_cast<std::size_t>(i)] = ports_[i] ? ports_[i]->pty.get() : nullptr;
    }
    // Only this thread replaces the ptys, so they stay valid while it waits.
    if (!WaitReadable(ptys, waitMs, &readable)) continue;
    for (std::size_t i = 0; i < ptys.size(); ++i) {
      if (!readable[i]) continue;
      const long n = ptys[i]->Read(buffer.data(), buffer.size());
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      stick_.Receive(i == 0 ? StickPort::Diag : StickPort::Modem, buffer.data(), static_cast<std::size_t>(n),
                     StickNowLocked());
    }
  }
}

int PtyStickHost::UpdatesCompleted() {
  std::lock_guard lock(mutex_);
  return stick_.UpdatesCompleted();
}

StickPresence PtyStickHost::Presence() {
  std::lock_guard lock(mutex_);
  return stick_.Presence();
}

// The mutex is not recursive, so f must not call this host's public methods.
void PtyStickHost::Inspect(const std::function<void(const SimulatedStick&)>& f) {
  std::lock_guard lock(mutex_);
  f(stick_);
}

StickVerdict PtyStickHost::Judge(const StickImageSet& expected, const VerdictOptions& options) {
  std::lock_guard lock(mutex_);
  return JudgeUpdate(stick_, expected, options);
}

std::string PtyStickHost::PublishError() {
  std::lock_guard lock(mutex_);
  return publishError_;
}

}  // namespace lx70
