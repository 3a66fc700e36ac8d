/*
 * Turns the whereabouts of sticks into the registry keys of their serial drivers, as plain data
 * that a caller's writer puts in place. One routine builds both port groups, diagnostic before
 * modem. The board keeps each stick's last report, so a change to one stick rebuilds the keys of
 * the whole bus.
 */
#include "sim/stick_registry.h"

#include "base/text.h"

namespace lx70 {
namespace {

std::string InstanceKey(const std::string& instance) { return std::string(kDeviceEnumRoot) + instance; }
std::string ParametersKey(const std::string& instance) { return InstanceKey(instance) + std::string(kDeviceParameters); }

// The service key listing the instances of one group, then each instance's
// keys.
void AddGroup(std::string_view serviceKey, bool diag, const std::vector<std::pair<StickPresence, StickConfig>>& sticks,
              std::vector<DriverKey>* keys) {
  DriverKey service{std::string(serviceKey), {}};
  std::vector<DriverKey> instances;
  std::uint32_t count = 0;
  for (const auto& [presence, config] : sticks) {
    const int port = diag ? presence.ports.diag : presence.ports.modem;
    if (!presence.present || port == 0) continue;
    const std::string& instance = diag ? config.diagInstance : config.modemInstance;
    // Numbers are given out after the skip above, so they have no gaps: with the second of three
    // sticks absent, the others get "0" and "1" and Count is 2.
    service.values.push_back({std::to_string(count++), instance});
    if (!config.location.empty()) instances.push_back({InstanceKey(instance), {{"LocationInformation", config.location}}});
    instances.push_back({ParametersKey(instance), {{"PortName", Format("COM%d", port)}}});
  }
  if (count == 0) return;
  service.values.insert(service.values.begin(), DriverValue{"Count", count});
  keys->push_back(std::move(service));
  for (DriverKey& key : instances) keys->push_back(std::move(key));
}

}  // namespace

std::vector<DriverKey> DriverKeys(const std::vector<std::pair<StickPresence, StickConfig>>& sticks) {
  std::vector<DriverKey> keys;
  AddGroup(kStickDiagServiceKey, true, sticks, &keys);
  AddGroup(kStickModemServiceKey, false, sticks, &keys);
  return keys;
}

std::vector<DriverKey> DriverKeys(const StickPresence& presence, const StickConfig& config) {
  return DriverKeys({{presence, config}});
}

std::vector<std::string> DriverKeyPaths(const StickConfig& config) {
  return {std::string(kStickDiagServiceKey), InstanceKey(config.diagInstance), std::string(kStickModemServiceKey),
          InstanceKey(config.modemInstance)};
}

// Index 2 gives Port_#0003, ESN + 2, NV seed + 0x02020202, and ports 207 and 208 from 7 and 8.
// Index 0 still has its location replaced.
StickConfig StickOnBus(StickConfig config, int index) {
  config.location = Format("Port_#%04d.Hub_#0001", index + 1);
  if (index == 0) return config;
  const auto k = static_cast<std::uint32_t>(index);
  config.esn += k;
  config.nvSeed += 0x01010101u * k;
  // Every stick's numbers stay apart from the others' in every mode.
  for (StickPorts& ports : config.portSequence) {
    ports.diag += 100 * index;
    // 0 means no modem port, so it must not be shifted into a real number.
    if (ports.modem != 0) ports.modem += 100 * index;
  }
  config.diagInstance = Format("USB\\VID_2F3C&PID_2000&MI_01\\6&1a2b3c4d&%d&0001", index);
  config.modemInstance = Format("USB\\VID_2F3C&PID_2000&MI_00\\6&1a2b3c4d&%d&0000", index);
  return config;
}

bool DriverKeyBoard::Publish(int stick, const StickPresence& presence, const StickConfig& config,
                             const Writer& write) {
  std::lock_guard lock(mutex_);
  // Stored before the write, so after a failed write the next Publish by any stick still includes
  // this report.
  sticks_[stick] = {presence, config};
  std::vector<std::string> removed;
  std::vector<std::pair<StickPresence, StickConfig>> all;
  for (const auto& [index, entry] : sticks_) {
    for (std::string& path : DriverKeyPaths(entry.second)) removed.push_back(std::move(path));
    all.push_back(entry);
  }
  // The service paths occur in removed once per stick, so the writer must accept repeats. It must
  // not call Publish on this board: the mutex is held and not recursive.
  return write(removed, DriverKeys(all));
}

}  // namespace lx70
