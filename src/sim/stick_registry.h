// The registry entries the stick's USB serial drivers leave while its ports
// exist: per port the service's Enum key (Count 1, "0" = device instance),
// the instance's key (LocationInformation, where the stick is plugged in)
// and its Device Parameters key (PortName "COMn"). Both
// transports publish exactly these.
//
// Pure data; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "sim/simulated_stick.h"

namespace lx70 {

inline constexpr const char* kDiagServiceEnumKey = "SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum";
inline constexpr const char* kModemServiceEnumKey = "SYSTEM\\CurrentControlSet\\Services\\lxusbmdm6k\\Enum";

struct DriverValue {
  std::string name;
  std::variant<std::uint32_t, std::string> data;
};

struct DriverKey {
  std::string path;  // below HKEY_LOCAL_MACHINE
  std::vector<DriverValue> values;
};

// The keys for a presence; none when the stick is absent. A port number of
// 0 contributes no keys.
std::vector<DriverKey> DriverKeys(const StickPresence& presence, const StickConfig& config);

// Every key path the stick may ever publish (to remove them all).
std::vector<std::string> DriverKeyPaths(const StickConfig& config);

}  // namespace lx70
