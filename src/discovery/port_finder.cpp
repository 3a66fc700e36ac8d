#include "discovery/port_finder.h"

#include <array>
#include <span>
#include <string>

#include "base/text.h"
#include "discovery/registry_key.h"

namespace lx70 {
namespace {

constexpr std::uint32_t kStringLimit = 1024;

// The instance path of the last device listed by the first service of the
// group that lists one; false when none does.
bool LastListedInstance(RegistryKey& key, std::span<const std::string_view> services, std::string* instance) {
  for (const std::string_view service : services) {
    if (key.OpenKey(RegistryRoot::LocalMachine, service, kKeyAllAccess) != kRegSuccess) continue;
    std::uint32_t count = 0;
    if (key.ReadDword("Count", &count) != kRegSuccess) continue;
    // Instances are listed as values "0" .. "Count-1"; a Count of 0 lists none.
    if (count == 0) continue;
    const std::string name = Format("%d", static_cast<int>(count - 1));
    std::array<char, kStringLimit> buffer{};
    std::uint32_t size = kStringLimit;
    if (key.ReadString(buffer.data(), name, &size) != kRegSuccess) continue;
    buffer.back() = '\0';
    *instance = buffer.data();
    return true;
  }
  return false;
}

// The port number of an instance; false when its key or PortName is missing.
bool InstancePort(RegistryKey& key, const std::string& instance, std::int32_t* port) {
  std::string path(kDeviceEnumRoot);
  path += instance;
  path += kDeviceParameters;
  const bool opened = key.OpenKey(RegistryRoot::LocalMachine, path, kKeyAllAccess) == kRegSuccess;
  if (!opened) return false;
  std::array<char, kStringLimit> buffer{};
  std::uint32_t size = kStringLimit;
  const bool read = key.ReadString(buffer.data(), "PortName", &size) == kRegSuccess;
  key.CloseKey();
  if (!read) return false;
  buffer.back() = '\0';
  *port = PortNumberFromName(buffer.data());
  return true;
}

}  // namespace

std::int32_t PortNumberFromName(std::string_view portName) {
  if (portName.size() <= 3) return 0;
  std::int64_t number = 0;
  for (const char c : portName.substr(3)) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > INT32_MAX) return INT32_MAX;  // no real port; kept from overflowing
  }
  return static_cast<std::int32_t>(number);
}

int FindStickPorts(Registry& registry, std::int32_t* diagPort, std::int32_t* dataPort) {
  RegistryKey key(registry);

  std::string modem;
  const bool modemFound = LastListedInstance(key, kModemServiceKeys, &modem);
  key.CloseKey();
  if (modemFound) InstancePort(key, modem, dataPort);

  std::string diag;
  const bool diagFound = LastListedInstance(key, kDiagServiceKeys, &diag);
  key.CloseKey();
  if (!diagFound) {
    *diagPort = 0;
  } else {
    InstancePort(key, diag, diagPort);
  }
  return modemFound || diagFound ? 1 : 0;
}

}  // namespace lx70
