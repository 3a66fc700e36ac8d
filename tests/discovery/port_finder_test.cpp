#include "discovery/port_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/registry_key.h"
#include "discovery/stick_places.h"
#include "platform/fakes/memory_registry.h"
#include "platform/posix/registry_posix.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

constexpr std::string_view kEnum = "SYSTEM\\CurrentControlSet\\Enum\\";
constexpr std::string_view kParams = "\\Device Parameters";

// A service listing instances "0" .. n-1 under its Enum key.
struct Instance {
  std::string service;  // full Enum key path
  // Need not agree with what is published: 3 with an empty last gives a service that claims
  // instances it does not list.
  std::uint32_t count;  // the Count value
  std::string last;     // the instance path stored under "count-1" ("" for none)
  std::string portName; // PortName of that instance ("" for no key)
  // Optionally an older instance under "0" with its own port, which must not win.
  std::string first = "";
  std::string firstPortName = "";
};

// Writes both places the search reads: the Count and instance path under the service, and the
// PortName under the instance's own Enum key.
void Publish(MemoryRegistry& registry, const Instance& i) {
  registry.SetDword(i.service, "Count", i.count);
  if (!i.last.empty()) {
    // Instances are numbered from 0, so a Count of 2 puts the last one under "1".
    registry.SetString(i.service, std::to_string(static_cast<int>(i.count) - 1), i.last);
    if (!i.portName.empty()) registry.SetString(std::string(kEnum) + i.last + std::string(kParams), "PortName", i.portName);
  }
  // Useful only with a Count of at least 2; with a Count of 1 this would overwrite the last
  // instance, which is also stored under "0".
  if (!i.first.empty()) {
    registry.SetString(i.service, "0", i.first);
    registry.SetString(std::string(kEnum) + i.first + std::string(kParams), "PortName", i.firstPortName);
  }
}

std::string Service(std::string_view key) { return std::string(key); }

struct Case {
  const char* name;
  std::vector<Instance> instances;
  int result;
  std::int32_t diag;  // after the call; both start at 77
  std::int32_t data;
};

class FindStickPortsCases : public ::testing::TestWithParam<Case> {};

TEST_P(FindStickPortsCases, StoresThePortsOfTheLastListedInstances) {
  MemoryRegistry registry;
  for (const Instance& i : GetParam().instances) Publish(registry, i);
  // No case publishes port 77, so a 77 afterwards means that the port was left alone, while 0
  // means that it was set.
  std::int32_t diag = 77;
  std::int32_t data = 77;
  EXPECT_EQ(FindStickPorts(registry, &diag, &data), GetParam().result);
  EXPECT_EQ(diag, GetParam().diag);
  EXPECT_EQ(data, GetParam().data);
}

const std::string kDiag3 = Service(kDiagServiceKeys[2]);   // lxusbser6k
const std::string kModem3 = Service(kModemServiceKeys[2]); // lxusbmdm6k

// One listed instance in either group is enough for the result 1. With no instance listed, the
// diagnostic port is set to 0 but the modem port keeps its value. An instance without a PortName
// still counts as found and leaves its port unchanged, whereas a name without digits after the
// third character stores 0.
INSTANTIATE_TEST_SUITE_P(
    Registries, FindStickPortsCases,
    ::testing::Values(
        Case{"NothingInstalled", {}, 0, 0, 77},
        Case{"BothFoundCom7AndCom123",
             {{kDiag3, 1, "USB\\VID_2F3C&PID_2000&MI_00\\6&1", "COM7"},
              {kModem3, 1, "USB\\VID_2F3C&PID_2000&MI_01\\6&1", "COM123"}},
             1, 7, 123},
        // Count 2: the value "1" is read, never "0".
        Case{"CountTwoReadsTheLastInstance",
             {{kDiag3, 2, "USB\\new", "COM12", "USB\\old", "COM3"}, {kModem3, 2, "USB\\mnew", "COM13", "USB\\mold", "COM4"}},
             1, 12, 13},
        Case{"DiagnosticOnlyLeavesTheModemPort", {{kDiag3, 1, "USB\\d", "COM9"}}, 1, 9, 77},
        Case{"NoDiagnosticInstanceSetsZero", {{kModem3, 1, "USB\\m", "COM8"}}, 1, 0, 8},
        Case{"CountZeroYieldsNothing", {{kDiag3, 0, "", ""}, {kModem3, 0, "", ""}}, 0, 0, 77},
        Case{"MissingPortNameLeavesThePortsButCounts", {{kDiag3, 1, "USB\\d", ""}, {kModem3, 1, "USB\\m", ""}}, 1, 77,
             77},
        // The first service in order that lists an instance wins.
        Case{"FirstServiceInOrderWins",
             {{Service(kDiagServiceKeys[4]), 1, "USB\\late", "COM40"}, {Service(kDiagServiceKeys[1]), 1, "USB\\early", "COM4"},
              {Service(kModemServiceKeys[3]), 1, "USB\\mlate", "COM41"}, {Service(kModemServiceKeys[0]), 1, "USB\\mearly", "COM5"}},
             1, 4, 5},
        // A service with a Count but no such value yields nothing; the next one is asked.
        Case{"ServiceWithoutTheValueFallsThrough",
             {{Service(kDiagServiceKeys[0]), 3, "", ""}, {Service(kDiagServiceKeys[3]), 1, "USB\\d", "COM3"}}, 1, 3, 77},
        Case{"PortNameWithoutDigitsGivesZero", {{kDiag3, 1, "USB\\d", "COMX1"}, {kModem3, 1, "USB\\m", "CO"}}, 1, 0, 0}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// The first three characters are skipped without being compared, so XYZ45 gives 45. Reading stops
// at the first character that is no digit, so COM-3 and COM 4 give 0. Leading zeros do not mean
// octal (COM0012 is 12), and a number too large for 32 bits becomes INT32_MAX.
TEST(PortNumberFromName, DropsThreeCharactersAndTakesLeadingDigits) {
  struct Row {
    std::string_view name;
    std::int32_t port;
  } rows[] = {{"COM7", 7},         {"COM123", 123}, {"com12", 12}, {"XYZ45", 45},   {"COM7x", 7},   {"COM", 0},
              {"", 0},             {"COM-3", 0},    {"COM 4", 0},  {"COM0012", 12}, {"COM99999999999", INT32_MAX}};
  for (const Row& r : rows) EXPECT_EQ(PortNumberFromName(r.name), r.port) << r.name;
}

TEST(FindStickPorts, ReadsOnlyTheKeysItNeedsAndClosesThem) {
  MemoryRegistry registry;
  Publish(registry, {Service(kModemServiceKeys[0]), 1, "USB\\m", "COM5"});
  Publish(registry, {Service(kDiagServiceKeys[0]), 1, "USB\\d", "COM4"});
  std::int32_t diag = 0;
  std::int32_t data = 0;
  ASSERT_EQ(FindStickPorts(registry, &diag, &data), 1);
  EXPECT_EQ(registry.OpenCount(), 4);  // one Enum key and one instance key per group

  MemoryRegistry empty;
  ASSERT_EQ(FindStickPorts(empty, &diag, &data), 0);
  // Failed opens are counted too: five diagnostic and four modem services make nine attempts.
  EXPECT_EQ(empty.OpenCount(), 9);  // every service of both groups, no instance key
}

// Every stick listed, paired by place; instances without a place fall back
// to the last listed of each group, as one stick of unknown place.
TEST(ListStickPlaces, PairsInstancesByPlaceAndKeepsTheUnplacedAsOneStick) {
  struct Listed {
    bool diag;
    std::string instance;
    std::string location;  // "" for none
    std::string portName;  // "" for no Device Parameters
  };
  struct Row {
    const char* name;
    std::vector<Listed> listed;
    std::uint32_t extraCount;  // Count above the values listed
    std::vector<ListedStick> sticks;
  };
  const std::vector<Row> rows = {
      {"NothingListed", {}, 0, {}},
      {"TwoPlacedSticksInListingOrder",
       {{true, "USB\\d\\b", "Port_#0002.Hub_#0001", "COM9"},
        {true, "USB\\d\\a", "Port_#0001.Hub_#0001", "COM5"},
        {false, "USB\\m\\a", "Port_#0001.Hub_#0001", "COM6"},
        {false, "USB\\m\\b", "Port_#0002.Hub_#0001", "COM10"}},
       0,
       {{"Port_#0002.Hub_#0001", 9, 10}, {"Port_#0001.Hub_#0001", 5, 6}}},
      {"ADownloaderShowsNoModemPort", {{true, "USB\\d\\a", "1-4", "COM12"}}, 0, {{"1-4", 12, 0}}},
      {"UnplacedInstancesAreTheLastListedOfEachGroup",
       {{true, "USB\\d\\old", "", "COM3"},
        {true, "USB\\d\\new", "", "COM7"},
        {false, "USB\\m\\new", "", "COM8"},
        {true, "USB\\d\\placed", "1-2", "COM11"}},
       0,
       {{"1-2", 11, 0}, {"", 7, 8}}},
      // Windows may record another location for each interface of one
      // stick: the modem goes with the diagnostic interface of its parent.
      {"InterfacesOfOneParentWithDifferentLocations",
       {{true, "USB\\VID_2F3C&PID_2000&MI_01\\6&1a2b&0&0001", "Port_#0002.Hub_#0001", "COM9"},
        {true, "USB\\VID_2F3C&PID_2000&MI_01\\6&77ff&0&0001", "Port_#0003.Hub_#0001", "COM11"},
        {false, "USB\\VID_2F3C&PID_2000&MI_00\\6&77ff&0&0000", "0000.0014.0000.003.000.000.000.000.000", "COM12"},
        {false, "USB\\VID_2F3C&PID_2000&MI_00\\6&1a2b&0&0000", "", "COM10"}},
       0,
       {{"Port_#0002.Hub_#0001", 9, 10}, {"Port_#0003.Hub_#0001", 11, 12}}},
      // The kernel's instances name their place: a modem listed before its
      // diagnostic interface never goes with another stick's.
      {"AKernelModemWithoutItsDiagnosticInterfaceStaysApart",
       {{true, "USB\\VID_2F3C&PID_2000&MI_01\\sysfs&1-2", "1-2", "COM4"},
        {false, "USB\\VID_2F3C&PID_2000&MI_00\\sysfs&1-3", "1-3", "COM5"}},
       0,
       {{"1-2", 4, 0}, {"1-3", 0, 5}}},
      {"AMissingPortNameGivesPortZeroButTheStickIsThere", {{true, "USB\\d\\a", "1-3", ""}}, 0, {{"1-3", 0, 0}}},
      {"ACountAboveTheValuesSkipsTheMissingOnes", {{true, "USB\\d\\a", "1-3", "COM4"}}, 2, {{"1-3", 4, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryRegistry registry;
    std::uint32_t counts[2] = {0, 0};
    for (const Listed& l : row.listed) {
      const std::string service = l.diag ? kDiag3 : kModem3;
      registry.SetString(service, std::to_string(counts[l.diag ? 0 : 1]++), l.instance);
      if (!l.location.empty()) registry.SetString(std::string(kEnum) + l.instance, "LocationInformation", l.location);
      if (!l.portName.empty()) {
        registry.SetString(std::string(kEnum) + l.instance + std::string(kParams), "PortName", l.portName);
      }
    }
    if (!row.listed.empty()) {
      registry.SetDword(kDiag3, "Count", counts[0] + row.extraCount);
      registry.SetDword(kModem3, "Count", counts[1]);
    }
    const std::vector<ListedStick> sticks = ListStickPlaces(registry);
    ASSERT_EQ(sticks.size(), row.sticks.size());
    for (std::size_t i = 0; i < sticks.size(); ++i) {
      EXPECT_EQ(sticks[i].place, row.sticks[i].place) << i;
      EXPECT_EQ(sticks[i].diagPort, row.sticks[i].diagPort) << i;
      EXPECT_EQ(sticks[i].dataPort, row.sticks[i].dataPort) << i;
    }
  }
}

TEST(RegistryKey, HoldsOneKeyAndKeepsItWhenAnOpenFails) {
  MemoryRegistry registry;
  registry.SetDword("A", "N", 1);
  registry.SetDword("B", "N", 2);
  RegistryKey key(registry);
  std::uint32_t n = 0;
  // No key has been opened yet, so there is no handle to read from.
  EXPECT_EQ(key.ReadDword("N", &n), kRegInvalidHandle);
  ASSERT_EQ(key.OpenKey(RegistryRoot::LocalMachine, "A", kKeyAllAccess), kRegSuccess);
  EXPECT_EQ(key.OpenKey(RegistryRoot::LocalMachine, "Missing", kKeyAllAccess), kRegFileNotFound);
  ASSERT_EQ(key.ReadDword("N", &n), kRegSuccess);
  EXPECT_EQ(n, 1u);  // still A
  ASSERT_EQ(key.OpenKey(RegistryRoot::LocalMachine, "B", kKeyAllAccess), kRegSuccess);
  ASSERT_EQ(key.ReadDword("N", &n), kRegSuccess);
  EXPECT_EQ(n, 2u);
  char text[4];
  std::uint32_t size = sizeof text;
  // N holds a DWORD, so it is refused because of its type; four bytes would have been room enough
  // for the value.
  EXPECT_EQ(key.ReadString(text, "N", &size), kRegInvalidData);
  key.CloseKey();
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.ReadString(text, "N", &size), kRegInvalidHandle);
}

TEST(FindStickPorts, OverTheSystemRegFileOfAPrefix) {
  testing::TempPrefix prefix;
  // What a driver (or the simulated stick) leaves in system.reg; names in
  // other cases than the updater asks for.
  testing::TempPrefix::WriteHostFile(
      prefix.Get().SystemReg(),
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\LXUSBSER6K\\Enum]\r\n"
      "\"count\"=dword:00000002\r\n"
      "\"0\"=\"USB\\\\VID_2F3C&PID_2000&MI_00\\\\OLD\"\r\n"
      "\"1\"=\"USB\\\\VID_2F3C&PID_2000&MI_00\\\\6&2\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_2F3C&PID_2000&MI_00\\6&2\\Device "
      "Parameters]\r\n\"PORTNAME\"=\"COM21\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_2F3C&PID_2000&MI_00\\OLD\\Device "
      "Parameters]\r\n\"PortName\"=\"COM3\"\r\n");
  PosixRegistry registry(prefix.Get().SystemReg());
  // The file lists no modem service, so data has to keep the 0 it starts with.
  std::int32_t diag = 1;
  std::int32_t data = 0;
  ASSERT_EQ(FindStickPorts(registry, &diag, &data), 1);
  // The count is 2, so the value "1" leads to instance 6&2 and COM21; OLD with COM3 is passed
  // over.
  EXPECT_EQ(diag, 21);
  EXPECT_EQ(data, 0);

  // The stick re-enumerates: the next call sees the replaced file.
  std::vector<RegKey> keys;
  // The file is changed through a store of its own while registry stays the same object, so the
  // new port can only be seen if the search reads the file again.
  RegFileStore store(prefix.Get().SystemReg());
  std::string error;
  ASSERT_TRUE(store.Load(&keys, &error)) << error;
  SetValue(FindKey(&keys, "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_2F3C&PID_2000&MI_00\\6&2\\Device Parameters"),
           "PortName", std::string("COM22"));
  ASSERT_TRUE(store.Replace(keys, &error)) << error;
  ASSERT_EQ(FindStickPorts(registry, &diag, &data), 1);
  EXPECT_EQ(diag, 22);
}

}  // namespace
}  // namespace lx70
