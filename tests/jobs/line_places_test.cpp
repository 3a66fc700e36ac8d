// Sticks matched to lines by their place on the bus, over the two registries
// the updater reads: the kernel's device list (sysfs trees) and a Windows
// machine's driver keys. Each scenario runs on both.
#include "jobs/line_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "discovery/port_finder.h"
#include "platform/fakes/memory_registry.h"
#include "platform/posix/registry_posix.h"
#include "platform/posix/sim_support/sysfs_publisher.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

enum class Mode { Normal, Downloader };

struct BusStick {
  int place = 0;  // an index into the bus's place names
  Mode mode = Mode::Normal;
};

// A bus the test plugs sticks into; every plug is a new enumeration (new
// tty names, new COM numbers).
class Bus {
 public:
  virtual ~Bus() = default;
  virtual void Plug(char name, const BusStick& stick) = 0;
  virtual void Pull(char name) = 0;
  virtual Registry& Reg() = 0;
  // The COM numbers the registry gives the stick's ports now (0: none).
  virtual std::int32_t DiagOf(char name) = 0;
  virtual std::int32_t ModemOf(char name) = 0;
  // The place the registry gives the stick.
  virtual std::string PlaceText(char name) = 0;
};

// The kernel's view: one USB device per stick under <sys>/bus/usb/devices.
class SysfsBus final : public Bus {
 public:
  SysfsBus()
      : sys_(prefix_.Scratch() + "/sys"),
        ports_(sys_, prefix_.Scratch() + "/dev", prefix_.Get().DosDevices()),
        registry_(prefix_.Get().SystemReg(), &ports_) {}

  void Plug(char name, const BusStick& stick) override {
    static const char* const kPaths[] = {"1-1", "1-2", "1-3", "1-4", "1-1.1", "1-1.2", "1-1.3", "1-1.4", "2-1", "2-2"};
    Plugged p{kPaths[stick.place], {}, {}};
    UsbDeviceTree tree{p.usbPath, kStickVendorId, static_cast<std::uint16_t>(stick.mode == Mode::Normal ? 0x2000 : 0x2001),
                       "", {}};
    p.diagTty = "ttyUSB" + std::to_string(nextTty_++);
    if (stick.mode == Mode::Normal) {
      p.modemTty = "ttyUSB" + std::to_string(nextTty_++);
      tree.interfaces = {{0, p.modemTty, false}, {1, p.diagTty, false}};
    } else {
      tree.interfaces = {{0, p.diagTty, false}};
    }
    std::string error;
    ASSERT_TRUE(PublishUsbDevice(sys_, tree, &error)) << error;
    plugged_[name] = p;
  }
  void Pull(char name) override {
    RemoveUsbDevice(sys_, plugged_.at(name).usbPath);
    plugged_.erase(name);
  }
  Registry& Reg() override { return registry_; }
  std::int32_t DiagOf(char name) override { return ComOf(plugged_.at(name).diagTty); }
  std::int32_t ModemOf(char name) override { return ComOf(plugged_.at(name).modemTty); }
  std::string PlaceText(char name) override { return plugged_.at(name).usbPath; }

 private:
  struct Plugged {
    std::string usbPath;
    std::string diagTty;
    std::string modemTty;
  };
  std::int32_t ComOf(const std::string& tty) {
    if (tty.empty()) return 0;
    for (const SysfsPort& port : ports_.Ports()) {
      if (port.tty.ttyName == tty) return port.comNumber;
    }
    ADD_FAILURE() << tty << " has no COM number";
    return -1;
  }

  testing::TempPrefix prefix_;
  std::string sys_;
  SysfsPorts ports_;
  PosixRegistry registry_;
  std::map<char, Plugged> plugged_;
  int nextTty_ = 0;
};

// A Windows machine's view: the drivers' Enum keys list every instance, each
// instance records its hub port in LocationInformation.
class WindowsBus final : public Bus {
 public:
  void Plug(char name, const BusStick& stick) override {
    Plugged p;
    p.location = Format("Port_#%04d.Hub_#%04d", stick.place % 4 + 1, stick.place / 4 + 1);
    const int enumeration = ++enumerations_;
    if (stick.mode == Mode::Normal) {
      p.diag = {Format("USB\\VID_2F3C&PID_2000&MI_01\\7&%x&0&0001", enumeration), nextCom_++};
      p.modem = {Format("USB\\VID_2F3C&PID_2000&MI_00\\7&%x&0&0000", enumeration), nextCom_++};
    } else {
      p.diag = {Format("USB\\VID_2F3C&PID_2001\\5&%x&0&%d", enumeration, stick.place), nextCom_++};
    }
    order_.push_back(name);
    plugged_[name] = p;
    Publish();
  }
  void Pull(char name) override {
    plugged_.erase(name);
    order_.erase(std::find(order_.begin(), order_.end(), name));
    Publish();
  }
  Registry& Reg() override { return registry_; }
  std::int32_t DiagOf(char name) override { return plugged_.at(name).diag.com; }
  std::int32_t ModemOf(char name) override { return plugged_.at(name).modem.com; }
  std::string PlaceText(char name) override { return plugged_.at(name).location; }

 private:
  struct Instance {
    std::string path;
    std::int32_t com = 0;
  };
  struct Plugged {
    std::string location;
    Instance diag;
    Instance modem;
  };
  void Publish() {
    registry_.Clear();
    std::uint32_t diagCount = 0;
    std::uint32_t modemCount = 0;
    const std::string diagService(kDiagServiceKeys[2]);
    const std::string modemService(kModemServiceKeys[2]);
    for (char name : order_) {
      const Plugged& p = plugged_.at(name);
      for (const Instance* i : {&p.diag, &p.modem}) {
        if (i->path.empty()) continue;
        const bool diag = i == &p.diag;
        registry_.SetString(diag ? diagService : modemService, std::to_string(diag ? diagCount++ : modemCount++), i->path);
        registry_.SetString(std::string(kDeviceEnumRoot) + i->path, "LocationInformation", p.location);
        registry_.SetString(std::string(kDeviceEnumRoot) + i->path + std::string(kDeviceParameters), "PortName",
                            Format("COM%d", i->com));
      }
    }
    registry_.SetDword(diagService, "Count", diagCount);
    registry_.SetDword(modemService, "Count", modemCount);
  }

  MemoryRegistry registry_;
  std::map<char, Plugged> plugged_;
  std::vector<char> order_;
  int enumerations_ = 0;
  int nextCom_ = 3;
};

// One step: what happens on the bus, then a look from every line in use.
// Actions: "+A@3" plugs stick A into place 3 (":d" in its downloader),
// "-A" pulls it, "h0" / "u0" hold and release line 0 as a job does.
// lines: per line in use the stick described there, '.' for a free line,
// '_' for a held line whose stick is away (it keeps its place).
struct Step {
  const char* actions;
  const char* lines;
  const char* waiting = "";
};

struct Scenario {
  const char* name;
  int linesInUse;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

enum class Backend { Sysfs, Windows };

class LineMatching : public ::testing::TestWithParam<std::tuple<Scenario, Backend>> {};

TEST_P(LineMatching, EveryLineDescribesOnlyTheStickInItsPlace) {
  const Scenario& scenario = std::get<0>(GetParam());
  std::unique_ptr<Bus> bus;
  if (std::get<1>(GetParam()) == Backend::Sysfs) {
    bus = std::make_unique<SysfsBus>();
  } else {
    bus = std::make_unique<WindowsBus>();
  }
  LinePlaces places;
  places.SetLinesInUse(scenario.linesInUse);
  std::map<char, int> placeOf;  // the sticks on the bus now
  for (const Step& step : scenario.steps) {
    SCOPED_TRACE(step.actions);
    std::istringstream actions(step.actions);
    for (std::string a; actions >> a;) {
      if (a[0] == '+') {
        const BusStick stick{std::stoi(a.substr(3)), a.find(":d") != std::string::npos ? Mode::Downloader : Mode::Normal};
        bus->Plug(a[1], stick);
        placeOf[a[1]] = stick.place;
      } else if (a[0] == '-') {
        bus->Pull(a[1]);
        placeOf.erase(a[1]);
      } else {
        places.Hold(a[1] - '0', a[0] == 'h');
      }
    }
    std::vector<LinePlaces::Look> looks;
    for (int line = 0; line < scenario.linesInUse; ++line) looks.push_back(places.LookFor(bus->Reg(), line));
    // A second round: nothing moves while the bus stays as it is.
    for (int line = 0; line < scenario.linesInUse; ++line) {
      const LinePlaces::Look again = places.LookFor(bus->Reg(), line);
      EXPECT_EQ(again.found, looks[static_cast<std::size_t>(line)].found) << "line " << line + 1;
      EXPECT_EQ(again.diagPort, looks[static_cast<std::size_t>(line)].diagPort) << "line " << line + 1;
    }
    for (int line = 0; line < scenario.linesInUse; ++line) {
      const char expected = step.lines[line];
      const LinePlaces::Look& look = looks[static_cast<std::size_t>(line)];
      SCOPED_TRACE(Format("line %d", line + 1));
      if (expected == '.' || expected == '_') {
        EXPECT_FALSE(look.found);
        EXPECT_EQ(look.diagPort, 0);
        EXPECT_EQ(look.dataPort, 0);
        EXPECT_EQ(places.PlaceOf(line).has_value(), expected == '_');
        continue;
      }
      ASSERT_TRUE(look.found);
      EXPECT_EQ(look.diagPort, bus->DiagOf(expected));
      EXPECT_EQ(look.dataPort, bus->ModemOf(expected));
      ASSERT_TRUE(places.PlaceOf(line).has_value());
      EXPECT_EQ(places.LineOf(*places.PlaceOf(line)), line);
    }
    std::string waiting;
    for (const std::string& place : places.Waiting()) {
      for (const auto& [name, index] : placeOf) {
        if (bus->PlaceText(name) == place) waiting += name;
      }
    }
    EXPECT_EQ(waiting, step.waiting);
  }
}

const std::vector<Scenario> kScenarios = {
    {"TwoSticksKeepTheirLinesThroughTheDownloaderAndBack",
     2,
     {{"+A@1", "A."},
      {"+B@0", "AB"},
      {"h0 -A", "_B"},
      {"+A@1:d", "AB"},  // new ports, same place
      {"-A", "_B"},
      {"+A@1", "AB"},
      {"u0", "AB"}}},
    {"EightSticksReenumerateTogetherInAnotherOrder",
     8,
     {{"+A@0", "A......."},
      {"+B@1", "AB......"},
      {"+C@2", "ABC....."},
      {"+D@3", "ABCD...."},
      {"+E@4", "ABCDE..."},
      {"+F@5", "ABCDEF.."},
      {"+G@6", "ABCDEFG."},
      {"+H@7", "ABCDEFGH"},
      {"h0 h1 h2 h3 h4 h5 h6 h7 -A -B -C -D -E -F -G -H", "________"},
      {"+H@7:d +C@2:d +A@0:d", "A_C____H"},
      {"+G@6:d +B@1:d +F@5:d +E@4:d +D@3:d", "ABCDEFGH"},
      {"-D -F", "ABC_E_GH"},
      {"+F@5 +D@3", "ABCDEFGH"}}},
    {"ANinthStickWaitsForAFreeLine",
     8,
     {{"+A@0", "A......."},
      {"+B@1", "AB......"},
      {"+C@2", "ABC....."},
      {"+D@3", "ABCD...."},
      {"+E@4", "ABCDE..."},
      {"+F@5", "ABCDEF.."},
      {"+G@6", "ABCDEFG."},
      {"+H@7", "ABCDEFGH"},
      {"+I@8", "ABCDEFGH", "I"},
      {"h3 -D", "ABC_EFGH", "I"},  // a running line keeps its place
      {"-C", "ABI_EFGH"},          // an idle one is freed and taken
      {"u3", "ABI.EFGH"}}},
    {"AStickMovedWhileIdleTakesTheLowestFreeLine", 3, {{"+A@0", "A.."}, {"+B@1", "AB."}, {"-A", ".B."}, {"+A@5", "AB."}}},
    {"AStickMovedDuringAJobIsANewStickElsewhere",
     3,
     {{"+A@0", "A.."}, {"+B@1", "AB."}, {"h0 -A", "_B."}, {"+A@5", "_BA"}, {"u0", ".BA"}}},
    // The place alone cannot tell the new stick from the job's: the job's
    // ESN check does (download job tests).
    {"AStickPulledDuringAJobAndAnotherInItsPlace", 2, {{"+A@0", "A."}, {"+B@1", "AB"}, {"h0 -A", "_B"}, {"+C@0", "CB"}}},
    {"OneLineInUseNeverTakesTheSecondStick",
     1,
     {{"+A@0", "A"},
      {"+B@1", "A", "B"},
      {"h0 -A", "_", "B"},
      {"+A@0:d", "A", "B"},
      {"-A", "_", "B"},
      {"+A@0", "A", "B"},
      {"u0 -A", "B"}}},
};

// A stick whose modem instance is listed before its diagnostic one has a
// line already, but nothing to talk to until the next look.
TEST(LinePlaces, AHalfListedStickTakesItsLineButIsFoundOnceItsDiagnosticPortIsListed) {
  LinePlaces places;
  places.SetLinesInUse(2);
  LinePlaces::Look look = places.Apply({{"1-2", 0, 5}}, 0);
  EXPECT_FALSE(look.found);
  EXPECT_EQ(look.diagPort, 0);
  EXPECT_EQ(places.PlaceOf(0), std::optional<std::string>("1-2"));
  look = places.Apply({{"1-2", 6, 5}}, 0);
  EXPECT_TRUE(look.found);
  EXPECT_EQ(look.diagPort, 6);
  EXPECT_EQ(look.dataPort, 5);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LineMatching,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::Values(Backend::Sysfs, Backend::Windows)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) +
                                  (std::get<1>(row.param) == Backend::Sysfs ? "_Sysfs" : "_Windows");
                         });

}  // namespace
}  // namespace lx70
