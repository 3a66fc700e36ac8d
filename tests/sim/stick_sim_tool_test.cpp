// lx70-stick-sim in a temporary prefix, reached from this process the way
// the updater reaches a stick on Linux: system.reg for the ports, the
// dosdevices links for the pseudo-terminals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "discovery/port_finder.h"
#include "discovery/stick_places.h"
#include "platform/posix/child_process.h"
#include "platform/posix/registry_posix.h"
#include "platform/posix/serial_channel_posix.h"
#include "platform/posix/sysfs_ports.h"
#include "platform/scaled_clock.h"
#include "protocol/at_channel.h"
#include "protocol/protocol_engine.h"
#include "update_driver.h"

namespace lx70 {
namespace {

namespace fs = std::filesystem;

// The clock needs a source of local time, but these tests use it for sleeping and compare no
// dates.
LocalTime NoTime() { return {}; }

// Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an empty
// string, so a search in it fails the test instead of throwing.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test owns a temporary prefix and at most one running tool. The test process and the tool
// meet only in the files and links below that prefix.
class StickSimTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool is looked up relative to the running test binary: one folder up from the binary's
    // own, then bin. The working directory therefore does not matter.
    tool = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "lx70-stick-sim";
    ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: build the lx70-stick-sim target";
    // Unique per run: the plain and the sanitizer builds may run at once.
    std::random_device random;
    prefix = fs::temp_directory_path() /
             ("lx70-stick-sim-test-" + std::to_string(random()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(prefix);
    fs::create_directories(prefix);
  }
  void TearDown() override {
    // The child goes first, because it works inside the folder that is removed next.
    child.reset();
    fs::remove_all(prefix);
  }

  std::unique_ptr<ChildProcess> Start(std::vector<std::string> arguments, const char* timeScale = nullptr) {
    ChildOptions options;
    options.program = tool.string();
    options.arguments = std::move(arguments);
    options.outputFile = (prefix / "out.txt").string();
    // Variables inherited from the caller's shell could change the prefix or the speed, so they
    // are removed unless the test sets them itself.
    options.unset = {"LX70_PREFIX"};
    if (timeScale != nullptr) {
      options.environment = {{"LX70_TIME_SCALE", timeScale}};
    } else {
      options.unset.push_back("LX70_TIME_SCALE");
    }
    std::string error;
    auto started = ChildProcess::Start(options, &error);
    EXPECT_TRUE(started) << error;
    return started;
  }

  // Polls the registry, as the updater's port search does, for up to 10 s.
  bool FindPorts(std::int32_t* diag, std::int32_t* modem) {
    // A return of 1 from the search means that the ports were found. On false the two numbers must
    // not be used.
    PosixRegistry registry((prefix / "system.reg").string());
    for (int i = 0; i < 500; ++i) {
      if (FindStickPorts(registry, diag, modem) == 1) return true;
      clock.Sleep(20);
    }
    return false;
  }

  fs::path tool;
  fs::path prefix;
  // This clock runs at real speed and paces the polling, whatever scale the tool or the protocol
  // engine uses.
  ScaledClock clock{1.0, &NoTime};
  std::unique_ptr<ChildProcess> child;
};

TEST_F(StickSimTool, PortsAnswerThroughTheLinksAndVanishAtExit) {
  const fs::path report = prefix / "report.json";
  child = Start({"--prefix", prefix.string(), "--report", report.string()});
  ASSERT_TRUE(child);
  std::int32_t diag = 0, modem = 0;
  ASSERT_TRUE(FindPorts(&diag, &modem)) << ReadAll(prefix / "out.txt");
  EXPECT_EQ(diag, 7);
  EXPECT_EQ(modem, 8);
  EXPECT_TRUE(fs::is_symlink(prefix / "dosdevices" / "com7"));

  PosixSerialDevices devices((prefix / "dosdevices").string());
  {
    // The inner scope closes both ports before the tool is told to end.
    ProtocolEngine engine(devices, clock);
    ASSERT_EQ(engine.Port().Open(diag, 115200, 8, 1), 1);
    std::uint32_t esn = 0;
    ASSERT_EQ(engine.ReadEsn(&esn), 1) << engine.LastError();
    // The payload bytes F2 A1 C4 80 are read low byte first, which gives 0x80C4A1F2.
    EXPECT_EQ(esn, 0x80C4A1F2u);
    AtChannel at(devices, clock);
    ASSERT_EQ(at.Port().Open(modem, 115200, 8, 1), 1);
    std::string version;
    ASSERT_TRUE(at.GetVersion(&version));
    EXPECT_EQ(version, "BD_VLMK481A3V0.9.0B01");
  }

  child->Terminate();
  // Exit code 0 shows that the tool caught the signal and ended by its own path, which is what
  // removes the links and registry entries checked next.
  EXPECT_EQ(child->Wait(), 0);
  // symlink_status looks at the link itself. A plain exists would follow it and report a left-over
  // link as gone once its pseudo-terminal is closed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / "dosdevices" / "com7")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / "dosdevices" / "com8")));
  PosixRegistry registry((prefix / "system.reg").string());
  diag = modem = 0;
  EXPECT_EQ(FindStickPorts(registry, &diag, &modem), 0);
  const std::string json = ReadAll(report);
  EXPECT_NE(json.find("\"diag.esn\": 1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"at.gmr\": 1"), std::string::npos) << json;
  const std::string out = ReadAll(prefix / "out.txt");
  // Searching backwards from position 0 can match only at the start, so these must be the first
  // lines printed.
  EXPECT_EQ(out.rfind("ports COM7 (diag) COM8 (modem)\nmode normal\n", 0), 0u) << out;
}

// Several sticks on one bus, published into the prefix or as USB devices:
// every one is listed with its own place and ports and answers with its own
// ESN, and the report holds one verdict per stick.
TEST_F(StickSimTool, SeveralSticksEachWithItsOwnPlacePortsAndEsn) {
  for (const bool sysfs : {false, true}) {
    SCOPED_TRACE(sysfs ? "sysfs" : "prefix");
    const fs::path report = prefix / (sysfs ? "report-sysfs.json" : "report-prefix.json");
    std::vector<std::string> arguments = {"--prefix", prefix.string(), "--sticks", "3", "--report", report.string()};
    if (sysfs) arguments = {"--sysfs", (prefix / "usb").string(), "--sticks", "3", "--report", report.string()};
    child = Start(arguments);
    ASSERT_TRUE(child);
    SysfsPorts kernel((prefix / "usb" / "sys").string(), (prefix / "usb" / "dev").string(),
                      (prefix / "dosdevices").string());
    PosixRegistry registry((prefix / "system.reg").string(), sysfs ? &kernel : nullptr);
    std::vector<ListedStick> sticks;
    // Whole: a stick that appears between the reads of the two driver
    // groups is listed with one port until the next look.
    auto whole = [&sticks] {
      return sticks.size() == 3 &&
             std::all_of(sticks.begin(), sticks.end(), [](const ListedStick& s) { return s.diagPort != 0 && s.dataPort != 0; });
    };
    for (int i = 0; i < 500 && !whole(); ++i) {
      sticks = ListStickPlaces(registry);
      if (!whole()) clock.Sleep(20);
    }
    ASSERT_EQ(sticks.size(), 3u) << ReadAll(prefix / "out.txt");
    PosixSerialDevices devices((prefix / "dosdevices").string());
    if (sysfs) devices.UseSysfsPorts(&kernel);
    std::set<std::string> places;
    std::set<std::int32_t> ports;
    std::set<std::uint32_t> esns;
    for (const ListedStick& stick : sticks) {
      places.insert(stick.place);
      ports.insert(stick.diagPort);
      ports.insert(stick.dataPort);
      ProtocolEngine engine(devices, clock);
      ASSERT_EQ(engine.Port().Open(stick.diagPort, 115200, 8, 1), 1)
          << stick.place << " COM" << stick.diagPort << ": " << engine.LastError() << ReadAll(prefix / "out.txt");
      std::uint32_t esn = 0;
      ASSERT_EQ(engine.ReadEsn(&esn), 1) << engine.LastError();
      esns.insert(esn);
    }
    EXPECT_EQ(places.size(), 3u);
    EXPECT_EQ(ports.size(), 6u);
    EXPECT_EQ(esns.size(), 3u);
    EXPECT_EQ(esns.count(0x80C4A1F2u), 1u);  // the first stick is the one stick of a single run

    child->Terminate();
    EXPECT_EQ(child->Wait(), 0);
    EXPECT_TRUE(ListStickPlaces(registry).empty());
    const std::string json = ReadAll(report);
    std::size_t verdicts = 0;
    for (std::size_t at = json.find("\"diag.esn\": 1"); at != std::string::npos; at = json.find("\"diag.esn\": 1", at + 1)) {
      ++verdicts;
    }
    EXPECT_EQ(verdicts, 3u) << json;
    EXPECT_NE(json.find("\"sticks\": ["), std::string::npos) << json;
    const std::string out = ReadAll(prefix / "out.txt");
    EXPECT_NE(out.find("[stick 3] mode normal"), std::string::npos) << out;
  }
}

TEST_F(StickSimTool, ResetRepublishesThePorts) {
  // Both sides on time five times faster than real, as the demo runs: the
  // reset is over in under a second.
  child = Start({"--prefix", prefix.string()}, "0.2");
  ASSERT_TRUE(child);
  // The scale must match the one given to the child, or the engine's timeouts and the stick's
  // delays would run at different speeds.
  ScaledClock fast(0.2, &NoTime);
  std::int32_t diag = 0, modem = 0;
  ASSERT_TRUE(FindPorts(&diag, &modem));
  PosixSerialDevices devices((prefix / "dosdevices").string());
  AtChannel at(devices, fast);
  ASSERT_EQ(at.Port().Open(modem, 115200, 8, 1), 1);
  ASSERT_TRUE(at.SendCommand("AT+WRST"));

  PosixRegistry registry((prefix / "system.reg").string());
  bool vanished = false;
  // The ports are absent only briefly at this speed, so the loop polls every 5 ms of real time to
  // catch the gap.
  for (int i = 0; i < 500 && !vanished; ++i) {
    vanished = FindStickPorts(registry, &diag, &modem) == 0;
    if (!vanished) clock.Sleep(5);
  }
  EXPECT_TRUE(vanished);
  // The search starts over after the gap, and the diagnostic port is then opened by the number
  // found now.
  ASSERT_TRUE(FindPorts(&diag, &modem)) << ReadAll(prefix / "out.txt");
  ProtocolEngine engine(devices, fast);
  ASSERT_EQ(engine.Port().Open(diag, 115200, 8, 1), 1);
  std::uint32_t esn = 0;
  EXPECT_EQ(engine.ReadEsn(&esn), 1) << engine.LastError();
  child->Terminate();
  EXPECT_EQ(child->Wait(), 0);
  // The joined text proves the order: the ports went away first and were then published again in
  // normal mode.
  EXPECT_NE(ReadAll(prefix / "out.txt").find("ports gone\nports COM7 (diag) COM8 (modem)\nmode normal\n"),
            std::string::npos)
      << ReadAll(prefix / "out.txt");
}

TEST_F(StickSimTool, EndsAfterTheUpdatesAndReportsTheVerdict) {
  const StickImageSet set = testing::SmallImageSet();
  const fs::path images = prefix / "images";
  fs::create_directories(images);
  // The tool reads from these files what the driver later sends from memory, so both sides work
  // from the same set.
  testing::WriteImageSet(images.string(), set);
  const fs::path report = prefix / "report.json";
  // With --updates 1 the tool ends by itself after one update, so the test waits for it and sends
  // no signal.
  child = Start({"--prefix", prefix.string(), "--updates", "1", "--image-set", images.string(), "--report",
                 report.string()},
                "0.25");
  ASSERT_TRUE(child);

  ScaledClock fast(0.25, &NoTime);
  PosixSerialDevices devices((prefix / "dosdevices").string());
  ProtocolEngine engine(devices, fast);
  PosixRegistry registry((prefix / "system.reg").string());
  // Waits for the ports and ignores the mode it is given. It tries up to 200 times with 100 ms
  // between, which is 20 s on the fast clock and about 5 s of real time.
  auto reconnect = [&](StickMode) {
    std::int32_t diag = 0, modem = 0;
    for (int i = 0; i < 200; ++i) {
      if (FindStickPorts(registry, &diag, &modem) == 1) {
        // The old handle belongs to a port that has since vanished, so it is closed before the new
        // one is opened. If opening fails, the loop tries again.
        engine.Port().Close();
        if (engine.Port().Open(diag, 115200, 8, 1) == 1) return true;
      }
      fast.Sleep(100);
    }
    return false;
  };
  ASSERT_TRUE(reconnect(StickMode::Normal));
  testing::UpdateDriver driver(engine, fast, reconnect);
  // A fatal failure inside Run only returns from Run, so this wrapper is needed to stop the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(driver.Run(set));

  // The start value of -1 keeps a tool that is still running after about 20 s from passing as exit
  // code 0.
  int exitCode = -1;
  for (int i = 0; i < 1000 && !child->Ended(&exitCode); ++i) clock.Sleep(20);
  ASSERT_EQ(exitCode, 0) << ReadAll(prefix / "out.txt");
  const std::string json = ReadAll(report);
  EXPECT_NE(json.find("\"passed\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"updates_completed\": 1"), std::string::npos) << json;
  const std::string out = ReadAll(prefix / "out.txt");
  // Each line is only searched for, so their order is not checked. The 5000 bytes are the size of
  // image 5 in the small set.
  for (const char* line : {"mode dmss\n", "mode programmer\n", "image 5 closed, 5000 bytes\n",
                           "nv items back to factory data\n", "mode normal, new firmware\n", "update 1 complete\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " missing from:\n" << out;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / "dosdevices" / "com7")));
}

TEST_F(StickSimTool, KeepsOtherRegistryEntries) {
  {
    std::ofstream reg(prefix / "system.reg", std::ios::binary);
    // An entry of another program is in place before the tool starts. It must survive both the
    // publishing and the removal of the ports.
    reg << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Carrier]\r\n\"InstallLocation\"=\"C:\\\\Carrier\"\r\n";
  }
  child = Start({"--prefix", prefix.string()});
  ASSERT_TRUE(child);
  std::int32_t diag = 0, modem = 0;
  ASSERT_TRUE(FindPorts(&diag, &modem));
  // Ends the tool by an interrupt instead of a termination request, and the same clean-up is
  // expected.
  child->Interrupt();
  EXPECT_EQ(child->Wait(), 0);
  const std::string reg = ReadAll(prefix / "system.reg");
  EXPECT_NE(reg.find("InstallLocation"), std::string::npos) << reg;
  EXPECT_EQ(reg.find("lxusbser6k"), std::string::npos) << reg;
}

TEST_F(StickSimTool, RefusesABadFaultScript) {
  {
    std::ofstream faults(prefix / "faults.txt");
    faults << "diag.esn drop\nstream.write batch 0\n";
  }
  child = Start({"--prefix", prefix.string(), "--faults", (prefix / "faults.txt").string()});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Wait(), 2);
  EXPECT_NE(ReadAll(prefix / "out.txt").find("line 2: batch needs a count above 0"), std::string::npos);
  EXPECT_FALSE(fs::exists(prefix / "system.reg"));
}

}  // namespace
}  // namespace lx70
