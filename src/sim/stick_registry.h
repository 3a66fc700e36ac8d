// The registry entries the stick's USB serial drivers leave while its ports
// exist: per port the service's Enum key (Count, "0" .. "Count-1" = the
// device instances of every stick present), the instance's key
// (LocationInformation, where the stick is plugged in) and its Device
// Parameters key (PortName "COMn"), under the services of the stick's own
// driver (kStickDiagServiceKey, kStickModemServiceKey). Both transports
// publish exactly these.
//
// DriverKeys and DriverKeyPaths are pure data; a DriverKeyBoard is shared by
// the sticks of one bus and may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/stick_identity.h"
#include "sim/simulated_stick.h"

namespace lx70 {

struct DriverValue {
  std::string name;
  std::variant<std::uint32_t, std::string> data;
};

struct DriverKey {
  std::string path;  // below HKEY_LOCAL_MACHINE
  std::vector<DriverValue> values;
};

// The keys of the sticks given, in that order; an absent stick and a port
// number of 0 contribute none. The service keys list every instance.
std::vector<DriverKey> DriverKeys(const std::vector<std::pair<StickPresence, StickConfig>>& sticks);
// The keys of one stick.
std::vector<DriverKey> DriverKeys(const StickPresence& presence, const StickConfig& config);

// Every key path the stick may ever publish (to remove them all).
std::vector<std::string> DriverKeyPaths(const StickConfig& config);

// The index-th stick of a bus of several of the kind config describes: the
// first is config itself; every other has its own ESN, NV data, port
// numbers, device instances and place (LocationInformation).
StickConfig StickOnBus(StickConfig config, int index);

// The sticks of one bus publishing into one registry: each says where it is
// now, and the writer is handed every path any of them may have published
// (to remove) and the keys of all of them (to add), under the board's lock,
// so two sticks never write the registry at once.
class DriverKeyBoard {
 public:
  using Writer = std::function<bool(const std::vector<std::string>& removed, const std::vector<DriverKey>& added)>;
  bool Publish(int stick, const StickPresence& presence, const StickConfig& config, const Writer& write);

 private:
  std::mutex mutex_;
  std::map<int, std::pair<StickPresence, StickConfig>> sticks_;
};

}  // namespace lx70
