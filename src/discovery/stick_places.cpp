#include "discovery/stick_places.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string_view>

#include "base/text.h"
#include "discovery/port_finder.h"
#include "discovery/registry_key.h"

namespace lx70 {
namespace {

constexpr std::uint32_t kStringLimit = 1024;
// More instances than any machine lists: a broken Count does not make the
// search read for ever.
constexpr std::uint32_t kMostInstances = 256;

struct ListedInstance {
  std::string path;
  std::string place;
  std::int32_t port = 0;
};

bool ReadText(RegistryKey& key, std::string_view name, std::string* out) {
  std::array<char, kStringLimit> buffer{};
  std::uint32_t size = kStringLimit;
  if (key.ReadString(buffer.data(), name, &size) != kRegSuccess) return false;
  buffer.back() = '\0';
  *out = buffer.data();
  return true;
}

// The port and the place of one instance; either stays empty when its key
// or value is missing.
void DescribeInstance(RegistryKey& key, ListedInstance* instance) {
  std::string path(kDeviceEnumRoot);
  path += instance->path;
  if (key.OpenKey(RegistryRoot::LocalMachine, path, kKeyAllAccess) == kRegSuccess) {
    ReadText(key, "LocationInformation", &instance->place);
    key.CloseKey();
  }
  path += kDeviceParameters;
  if (key.OpenKey(RegistryRoot::LocalMachine, path, kKeyAllAccess) == kRegSuccess) {
    std::string name;
    if (ReadText(key, "PortName", &name)) instance->port = PortNumberFromName(name);
    key.CloseKey();
  }
}

// Every instance the group's services list, services in order, each
// service's values "0" .. "Count-1".
std::vector<ListedInstance> ListGroup(RegistryKey& key, std::span<const std::string_view> services) {
  std::vector<ListedInstance> listed;
  for (const std::string_view service : services) {
    if (key.OpenKey(RegistryRoot::LocalMachine, service, kKeyAllAccess) != kRegSuccess) continue;
    std::uint32_t count = 0;
    if (key.ReadDword("Count", &count) != kRegSuccess) count = 0;
    std::vector<std::string> paths;
    for (std::uint32_t i = 0; i < std::min(count, kMostInstances); ++i) {
      std::string path;
      if (ReadText(key, Format("%d", static_cast<int>(i)), &path) && !path.empty()) paths.push_back(std::move(path));
    }
    key.CloseKey();
    for (std::string& path : paths) {
      const bool seen = std::any_of(listed.begin(), listed.end(), [&](const ListedInstance& l) { return l.path == path; });
      if (!seen) listed.push_back({std::move(path), {}, 0});
    }
  }
  for (ListedInstance& instance : listed) DescribeInstance(key, &instance);
  return listed;
}

// The device a composite stick's interface instance belongs to: the
// instance path without its interface ("&MI_01") and without the last field
// of its instance id ("6&1a2b3c4d&0&0001" -> "6&1a2b3c4d&0"), which Windows
// derives from the parent device. "" when the path has no such fields.
std::string ParentKey(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return {};
  std::string hardware = path.substr(0, slash);
  const std::size_t mi = hardware.find("&MI_");
  if (mi == std::string::npos) return {};
  hardware.erase(mi, 6);
  // Only ids of that form ("<prefix>&<n>&0001", four hex digits last); the
  // kernel's ("sysfs&1-2") name their place themselves.
  const std::string id = path.substr(slash + 1);
  const std::size_t last = id.rfind('&');
  if (last == std::string::npos || std::count(id.begin(), id.end(), '&') < 3 || id.size() - last != 5) return {};
  if (!std::all_of(id.begin() + static_cast<std::ptrdiff_t>(last) + 1, id.end(),
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return {};
  }
  return hardware + "\\" + id.substr(0, last);
}

ListedStick& StickAt(std::vector<ListedStick>* sticks, const std::string& place) {
  for (ListedStick& stick : *sticks) {
    if (stick.place == place) return stick;
  }
  sticks->push_back({place, 0, 0});
  return sticks->back();
}

}  // namespace

std::vector<ListedStick> ListStickPlaces(Registry& registry) {
  RegistryKey key(registry);
  const std::vector<ListedInstance> diag = ListGroup(key, kDiagServiceKeys);
  const std::vector<ListedInstance> modem = ListGroup(key, kModemServiceKeys);

  std::vector<ListedStick> sticks;
  const ListedInstance* lastDiagNowhere = nullptr;
  const ListedInstance* lastModemNowhere = nullptr;
  for (const ListedInstance& d : diag) {
    if (d.place.empty()) {
      lastDiagNowhere = &d;
    } else {
      StickAt(&sticks, d.place).diagPort = d.port;
    }
  }
  for (const ListedInstance& listed : modem) {
    ListedInstance m = listed;
    // The two interfaces of one stick may record their locations
    // differently: a modem interface whose place no diagnostic one shares
    // goes with the diagnostic interface of the same parent device.
    const bool paired = std::any_of(diag.begin(), diag.end(), [&](const ListedInstance& d) { return d.place == m.place; });
    const std::string parent = ParentKey(m.path);
    if (!paired && !parent.empty()) {
      for (const ListedInstance& d : diag) {
        if (!d.place.empty() && ParentKey(d.path) == parent) m.place = d.place;
      }
    }
    if (m.place.empty()) {
      lastModemNowhere = &listed;
    } else {
      StickAt(&sticks, m.place).dataPort = m.port;
    }
  }
  if (lastDiagNowhere != nullptr || lastModemNowhere != nullptr) {
    ListedStick& nowhere = StickAt(&sticks, "");
    if (lastDiagNowhere != nullptr) nowhere.diagPort = lastDiagNowhere->port;
    if (lastModemNowhere != nullptr) nowhere.dataPort = lastModemNowhere->port;
  }
  return sticks;
}

}  // namespace lx70
