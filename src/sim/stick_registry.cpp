#include "sim/stick_registry.h"

#include "base/text.h"

namespace lx70 {
namespace {

std::string InstanceKey(const std::string& instance) { return "SYSTEM\\CurrentControlSet\\Enum\\" + instance; }
std::string ParametersKey(const std::string& instance) { return InstanceKey(instance) + "\\Device Parameters"; }

void AddPort(const char* serviceKey, const std::string& instance, const std::string& location, int port,
             std::vector<DriverKey>* keys) {
  if (port == 0) return;
  keys->push_back({serviceKey, {{"Count", std::uint32_t{1}}, {"0", instance}}});
  if (!location.empty()) keys->push_back({InstanceKey(instance), {{"LocationInformation", location}}});
  keys->push_back({ParametersKey(instance), {{"PortName", Format("COM%d", port)}}});
}

}  // namespace

std::vector<DriverKey> DriverKeys(const StickPresence& presence, const StickConfig& config) {
  std::vector<DriverKey> keys;
  if (!presence.present) return keys;
  AddPort(kDiagServiceEnumKey, config.diagInstance, config.location, presence.ports.diag, &keys);
  AddPort(kModemServiceEnumKey, config.modemInstance, config.location, presence.ports.modem, &keys);
  return keys;
}

std::vector<std::string> DriverKeyPaths(const StickConfig& config) {
  return {kDiagServiceEnumKey, InstanceKey(config.diagInstance), kModemServiceEnumKey,
          InstanceKey(config.modemInstance)};
}

}  // namespace lx70
