/*
 * Turns a presence into the registry keys of its two ports, as plain values for a transport to
 * write. The removal list depends on the configuration alone, so it also names the keys of ports
 * that are absent at the moment.
 */
#include "sim/stick_registry.h"

#include "base/text.h"

namespace lx70 {
namespace {

std::string ParametersKey(const std::string& instance) {
  return "SYSTEM\\CurrentControlSet\\Enum\\" + instance + "\\Device Parameters";
}

// Count goes in as an integer and the other values as strings, so the variant's type tells a
// consumer which registry type to write.
void AddPort(const char* serviceKey, const std::string& instance, int port, std::vector<DriverKey>* keys) {
  if (port == 0) return;
  keys->push_back({serviceKey, {{"Count", std::uint32_t{1}}, {"0", instance}}});
  keys->push_back({ParametersKey(instance), {{"PortName", Format("COM%d", port)}}});
}

}  // namespace

std::vector<DriverKey> DriverKeys(const StickPresence& presence, const StickConfig& config) {
  std::vector<DriverKey> keys;
  if (!presence.present) return keys;
  AddPort(kDiagServiceEnumKey, config.diagInstance, presence.ports.diag, &keys);
  AddPort(kModemServiceEnumKey, config.modemInstance, presence.ports.modem, &keys);
  return keys;
}

std::vector<std::string> DriverKeyPaths(const StickConfig& config) {
  return {kDiagServiceEnumKey, ParametersKey(config.diagInstance), kModemServiceEnumKey,
          ParametersKey(config.modemInstance)};
}

}  // namespace lx70
