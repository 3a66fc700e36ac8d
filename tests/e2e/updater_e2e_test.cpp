// lx70-updater against lx70-stick-sim, as a user runs them: separate
// processes, a prefix of their own, the stick on pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "firmware/image_catalogue.h"
#include "platform/local_time.h"
#include "platform/posix/child_process.h"
#include "platform/scaled_clock.h"
#include "support/fake_system_bus.h"

namespace lx70 {
namespace {

namespace fs = std::filesystem;

// Both paths are macros that the build has to define: the folder holding the two programs, and the
// image set given to the simulated stick.
const fs::path kBin = LX70_E2E_BIN_DIR;
const fs::path kImageSet = LX70_E2E_IMAGE_SET;
// Handed to the child processes only; the waits of the tests themselves go through realTime_,
// whose factor is 1.
constexpr const char* kTimeScale = "0.02";
// Polls happen every 50 ms of real time; bounds are counts of them.
constexpr int kPollMs = 50;
// 3600 polls of 50 ms are 180 s of sleeping; the time spent evaluating the condition comes on top.
constexpr int kPolls = 3600;  // three minutes

// A file that cannot be opened gives an empty string, so a log that does not exist yet simply
// lacks the awaited text and the caller polls on.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The updater's work folder as the host sees it: drive C: is the folder drive_c in the prefix.
std::string WorkFolder(const fs::path& prefix) {
  return (prefix / "drive_c" / "Program Files" / "Windows Service" / "LX50newversion").string();
}

class UpdaterEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix gives each test a root of its own, so runs at the same time do not share a
    // prefix, logs or reports.
    std::random_device random;
    root_ = fs::temp_directory_path() / ("lx70-e2e-" + std::to_string(random()));
    fs::create_directories(root_ / "prefix");
    fs::create_directories(root_ / "work");
    prefix_ = root_ / "prefix";
    work_ = root_ / "work";
  }
  void TearDown() override {
    // The processes are stopped before the root is removed, because their logs and prefix lie in
    // it.
    for (auto& child : children_) {
      if (child) child->Stop(realTime_, 5000);
    }
    children_.clear();
    // With an error code, remove_all reports a failed removal instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::vector<std::pair<std::string, std::string>> Environment() const {
    // The kernel's device list is the test's own (empty unless a stick is
    // published there), so that a real stick on the machine plays no part.
    // The machine-wide lock too: the test's own folder, never the machine's.
    return {{"LX70_PREFIX", prefix_.string()},
            {"LX70_LOCK_DIR", root_.string()},
            {"LX70_TIME_SCALE", kTimeScale},
            {"LANG", "C.UTF-8"},
            {"LX70_SYSFS_ROOT", (root_ / "usb" / "sys").string()},
            {"LX70_DEV_ROOT", (root_ / "usb" / "dev").string()},
            // Likewise the system bus: none, unless a test starts its own.
            {"DBUS_SYSTEM_BUS_ADDRESS", busAddress_.empty() ? "unix:path=" + (root_ / "no-bus").string() : busAddress_}};
  }

  // The returned reference stays valid for the whole test: children_ holds unique_ptrs, so a
  // growing vector moves the pointers but not the processes they own.
  ChildProcess& Start(ChildOptions options) {
    std::string error;
    children_.push_back(ChildProcess::Start(options, &error));
    EXPECT_NE(children_.back(), nullptr) << error;
    // The failed expectation above lets the function run on, and the return would then dereference
    // null.
    if (!children_.back()) std::abort();
    return *children_.back();
  }

  // The simulated stick, once its ports are published in the prefix (or,
  // asUsbDevice, only in the test's sysfs tree).
  ChildProcess& StartStick(const std::string& faults = {}, bool asUsbDevice = false, int sticks = 1) {
    std::vector<std::string> args = {"--report", (root_ / "report.json").string(), "--sticks", std::to_string(sticks)};
    if (givenImageSet_) args.insert(args.begin(), {"--image-set", kImageSet.string()});
    if (asUsbDevice) {
      args.insert(args.end(), {"--sysfs", (root_ / "usb").string()});
    } else {
      args.insert(args.end(), {"--prefix", prefix_.string()});
    }
    if (!faults.empty()) {
      std::ofstream(root_ / "faults.txt") << faults;
      args.push_back("--faults");
      args.push_back((root_ / "faults.txt").string());
    }
    ChildProcess& stick =
        Start({(kBin / "lx70-stick-sim").string(), args, Environment(), {}, (root_ / "stick.log").string(), {}, {}});
    EXPECT_TRUE(WaitFor([&] {
      return asUsbDevice ? fs::exists(root_ / "usb" / "sys" / "bus" / "usb" / "devices" / ("1-" + std::to_string(sticks)))
                         : ReadWhole(prefix_ / "system.reg").find("lxusbser6k") != std::string::npos;
    })) << ReadWhole(root_ / "stick.log");
    return stick;
  }

  // The process runs in work_, so relative file names among the arguments end up there, while
  // output names a log in root_.
  ChildProcess& StartUpdater(std::vector<std::string> args, const std::string& output,
                             std::vector<std::pair<std::string, std::string>> extra = {},
                             std::vector<std::string> unset = {}) {
    auto environment = Environment();
    // Extra settings are appended, so a name such as LANG or LX70_TIME_SCALE occurs twice; the
    // tests rely on the later entry winning.
    for (auto& e : extra) environment.push_back(e);
    return Start({(kBin / "lx70-updater").string(), std::move(args), environment, std::move(unset),
                  (root_ / output).string(), "/dev/null", work_.string()});
  }

  // A process that outlasts the polls fails the test here but is not stopped; TearDown does that.
  int WaitForExit(ChildProcess& child) {
    int code = -1;
    for (int i = 0; i < kPolls && !child.Ended(&code); ++i) realTime_.Sleep(kPollMs);
    EXPECT_TRUE(child.Ended(&code)) << "still running";
    return code;
  }

  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < kPolls; ++i) {
      if (done()) return true;
      realTime_.Sleep(kPollMs);
    }
    // One more look after the last sleep, so a condition met during it still counts.
    return done();
  }

  // Stops the stick before reading, so it belongs at the end of a test: no updater can reach the
  // stick afterwards.
  std::string Report(ChildProcess& stick) {
    stick.Stop(realTime_, 5000);
    return ReadWhole(root_ / "report.json");
  }

  // A private system bus with logind and ModemManager stand-ins that know
  // the simulated stick's USB device; null without a dbus-daemon to run.
  testing::FakeSystemBus* StartBus() {
    if (!testing::FakeSystemBus::Available()) return nullptr;
    fs::create_directories(root_ / "bus");
    bus_ = std::make_unique<testing::FakeSystemBus>((root_ / "bus").string(), testing::FakeSystemBus::Services{});
    // Environment reads busAddress_ at the moment a process is started, so StartBus has to come
    // before StartStick and StartUpdater; a process started earlier would be pointed at the path
    // without a bus.
    busAddress_ = bus_->Address();
    // canonical needs a path that exists, so the folder is created first. 1-1 is appended outside
    // the call because the stick has not published that entry yet.
    fs::create_directories(root_ / "usb" / "sys" / "bus" / "usb" / "devices");
    bus_->KnowDevice((fs::canonical(root_ / "usb" / "sys" / "bus" / "usb" / "devices") / "1-1").string());
    return bus_.get();
  }

  ScaledClock realTime_{1.0, &HostLocalTime};
  // false: the simulated stick judges against the image set built into it.
  bool givenImageSet_ = true;
  std::unique_ptr<testing::FakeSystemBus> bus_;
  // Empty means that no bus was started; Environment then names a socket path under the test's
  // root instead.
  std::string busAddress_;
  fs::path root_, prefix_, work_;
  std::vector<std::unique_ptr<ChildProcess>> children_;
};

TEST_F(UpdaterEndToEnd, AutoUpdatesTheStick) {
  // As the README runs it: the stick knows the image set the updater carries.
  givenImageSet_ = false;
  ChildProcess& stick = StartStick();
  ChildProcess& updater = StartUpdater({"--auto"}, "updater.log");
  EXPECT_EQ(WaitForExit(updater), 0) << ReadWhole(root_ / "updater.log");

  const std::string log = ReadWhole(root_ / "updater.log");
  EXPECT_NE(log.find("Ready to start update."), std::string::npos);
  EXPECT_NE(log.find("progress 100%"), std::string::npos);
  EXPECT_NE(log.find("[LX70 Updater] The update was successful."), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(work_ / "Logs"));
  for (std::string_view name : kDeletedImageFiles) {
    EXPECT_FALSE(fs::exists(fs::path(WorkFolder(prefix_)) / std::string(name))) << name;
  }
  const fs::path backup = prefix_ / "drive_c" / "Program Files" / "LX70 Updater" / "Channel1.nvm";
  ASSERT_TRUE(fs::exists(backup));
  EXPECT_EQ(fs::file_size(backup), 153000u);
  const std::string report = Report(stick);
  EXPECT_NE(report.find("\"passed\": true"), std::string::npos) << report;
}

TEST_F(UpdaterEndToEnd, AutoUpdatesAStickFoundInTheKernelsDeviceList) {
  // Null without a dbus-daemon; the update is then still tested and only the checks on the bus are
  // left out.
  testing::FakeSystemBus* bus = StartBus();
  ChildProcess& stick = StartStick({}, true);
  ChildProcess& info = StartUpdater({"info"}, "info.log");
  EXPECT_EQ(WaitForExit(info), 0) << ReadWhole(root_ / "info.log");
  const std::string text = ReadWhole(root_ / "info.log");
  EXPECT_NE(text.find("diagnostic port: COM4 " + (root_ / "usb" / "dev").string()), std::string::npos) << text;
  EXPECT_NE(text.find("serial/by-id/usb-LX70_Simulated_Stick_LX70SIM0001-if01-port0"), std::string::npos) << text;

  ChildProcess& updater = StartUpdater({"--auto"}, "updater.log");
  EXPECT_EQ(WaitForExit(updater), 0) << ReadWhole(root_ / "updater.log");
  const std::string log = ReadWhole(root_ / "updater.log");
  EXPECT_NE(log.find("[LX70 Updater] The update was successful."), std::string::npos) << log;
  // Found through the device list alone: the prefix holds no driver entries.
  EXPECT_EQ(ReadWhole(prefix_ / "system.reg").find("lxusbser6k"), std::string::npos);
  EXPECT_FALSE(fs::exists(prefix_ / "dosdevices" / "com4"));
  // Sleep and ModemManager were held off for the job and are free again.
  if (bus != nullptr) {
    // Exactly one lock over the whole job, so it is neither taken again for single steps nor still
    // held at the end.
    EXPECT_EQ(bus->SleepLocksTaken(), 1);
    EXPECT_EQ(bus->SleepLocksHeld(), 0);
    EXPECT_EQ(bus->EverInhibited().size(), 1u);
    // Polled rather than checked once, so that a release seen shortly after the updater's exit
    // still passes.
    EXPECT_TRUE(WaitFor([&] { return bus->Inhibited().empty(); }));
  }
  const std::string report = Report(stick);
  EXPECT_NE(report.find("\"passed\": true"), std::string::npos) << report;
}

// Three sticks on one USB bus, updated at once: each line takes its own
// stick and every one of them gets back its own NV items.
TEST_F(UpdaterEndToEnd, AutoUpdatesThreeSticksAtOnce) {
  ChildProcess& stick = StartStick({}, true, 3);
  ChildProcess& info = StartUpdater({"info"}, "info.log");
  EXPECT_EQ(WaitForExit(info), 0) << ReadWhole(root_ / "info.log");
  const std::string listed = ReadWhole(root_ / "info.log");
  for (const char* line : {"line 1: stick at 1-1", "line 2: stick at 1-2", "line 3: stick at 1-3"}) {
    EXPECT_NE(listed.find(line), std::string::npos) << listed;
  }

  ChildProcess& updater = StartUpdater({"--auto", "--sticks", "3"}, "updater.log");
  EXPECT_EQ(WaitForExit(updater), 0) << ReadWhole(root_ / "updater.log");
  const std::string log = ReadWhole(root_ / "updater.log");
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // Every line of the transcript says its line; the run's own last word
    // and the platform's notes on standard error excepted.
    if (line.rfind("lx70-updater: ", 0) == 0 || line == "3 of 3 sticks updated.") continue;
    EXPECT_EQ(line.rfind("[line ", 0), 0u) << line;
  }
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NE(log.find(Format("[line %d] passed", k)), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(prefix_ / "drive_c" / "Program Files" / "LX70 Updater" / Format("Channel%d.nvm", k)));
  }
  const std::string report = Report(stick);
  std::size_t passed = 0;
  for (std::size_t at = report.find("\"passed\": true"); at != std::string::npos; at = report.find("\"passed\": true", at + 1)) {
    ++passed;
  }
  EXPECT_EQ(passed, 4u) << report;  // the run's and each stick's
}

TEST_F(UpdaterEndToEnd, APortHeldByAnotherProgramIsNamedAndTheStickIsBusyWithFour) {
  StartStick({}, true);
  // This test holds the diagnostic port as a terminal program would.
  const fs::path diag = root_ / "usb" / "dev" / "serial" / "by-id" / "usb-LX70_Simulated_Stick_LX70SIM0001-if01-port0";
  const int held = ::open(diag.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  ChildProcess& info = StartUpdater({"info", "--wait", "2"}, "info.log");
  EXPECT_EQ(WaitForExit(info), 4);
  ::close(held);
  const std::string text = ReadWhole(root_ / "info.log");
  // The simulated stick keeps the pty's slave open too, and is named with it.
  const std::string port = "COM4 (" + (root_ / "usb" / "dev" / "ttyUSB1").string() + ")";
  const std::string holder = "lx70_e2e_tests (pid " + std::to_string(::getpid()) + ")";
  const std::string busy = "lx70-updater: " + port + " is in use by another program: " + holder;
  EXPECT_NE(text.find(busy), std::string::npos) << text;
  EXPECT_EQ(text.find(busy), text.rfind(busy)) << "said more than once: " << text;
  EXPECT_NE(text.find("lx70-updater: The stick is busy: " + port + " is held by " + holder), std::string::npos)
      << text;
  EXPECT_EQ(text.find("No stick found"), std::string::npos) << text;
}

TEST_F(UpdaterEndToEnd, GuardsAreReleasedWhenTheUpdaterIsTerminatedInTheJob) {
  testing::FakeSystemBus* bus = StartBus();
  if (bus == nullptr) GTEST_SKIP() << "dbus-daemon is not installed";
  StartStick({}, true);
  ChildProcess& updater = StartUpdater({"--auto"}, "updater.log");
  // Both guards have to be held before the updater is terminated; otherwise the check below would
  // pass without anything having been released.
  ASSERT_TRUE(WaitFor([&] { return bus->SleepLocksHeld() == 1 && !bus->Inhibited().empty(); }))
      << ReadWhole(root_ / "updater.log");
  updater.Terminate();
  WaitForExit(updater);
  EXPECT_TRUE(WaitFor([&] { return bus->SleepLocksHeld() == 0 && bus->Inhibited().empty(); }));
}

TEST_F(UpdaterEndToEnd, AFailedUpdateWritesAnActionLogAndEndsWithOne) {
  testing::FakeSystemBus* bus = StartBus();
  // The fault script makes the stick refuse a command, which is what lets the update fail and end
  // with 1.
  ChildProcess& stick = StartStick("dmss.go nak 1\n", true);
  ChildProcess& updater = StartUpdater({"--auto"}, "updater.log");
  EXPECT_EQ(WaitForExit(updater), 1) << ReadWhole(root_ / "updater.log");
  if (bus != nullptr) {
    EXPECT_EQ(bus->SleepLocksTaken(), 1);
    EXPECT_EQ(bus->SleepLocksHeld(), 0);
    EXPECT_EQ(bus->EverInhibited().size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return bus->Inhibited().empty(); }));
  }

  ASSERT_TRUE(fs::exists(work_ / "Logs"));
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(work_ / "Logs")) logs.push_back(entry.path());
  // Ends the test unless there is exactly one log, since logs[0] is used next.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].filename().string().rfind("ActionLog1_", 0), 0u);
  EXPECT_NE(ReadWhole(logs[0]).find("Current Version : "), std::string::npos);
  EXPECT_NE(Report(stick).find("\"flash_matches\": false"), std::string::npos);
}

// The updater killed while the modem image streams leaves the stick in its
// flash programmer; the next run finds it there, resumes the update and
// gives the stick back the NV items saved before the kill.
TEST_F(UpdaterEndToEnd, AnUpdateKilledDuringTheModemImageIsResumedByTheNextRun) {
  ChildProcess& stick = StartStick();
  ChildProcess& first = StartUpdater({"--auto"}, "first.log");
  // The simulator's log is watched rather than the updater's, because it tells when the image has
  // really been opened on the stick.
  ASSERT_TRUE(WaitFor([&] { return ReadWhole(root_ / "stick.log").find("image 5 (amss.mbn) opened") != std::string::npos; }))
      << ReadWhole(root_ / "first.log");
  // Lets the image stream for 300 ms of real time, so that the kill falls into the middle of it.
  realTime_.Sleep(300);
  first.Kill();
  WaitForExit(first);
  // Had the image been closed already, the stick would not be in the interrupted state this test
  // needs; the failure is then reported here and not as a puzzling one further down.
  EXPECT_EQ(ReadWhole(root_ / "stick.log").find("image 5 closed"), std::string::npos) << "killed too late";

  // Running info between the two updates also shows that it recognises the state and leaves the
  // stick resumable.
  ChildProcess& info = StartUpdater({"info"}, "info.log");
  EXPECT_EQ(WaitForExit(info), 0) << ReadWhole(root_ / "info.log");
  EXPECT_NE(ReadWhole(root_ / "info.log").find("stick state: in its flash programmer"), std::string::npos)
      << ReadWhole(root_ / "info.log");

  ChildProcess& second = StartUpdater({"--auto"}, "second.log");
  EXPECT_EQ(WaitForExit(second), 0) << ReadWhole(root_ / "second.log");
  const std::string log = ReadWhole(root_ / "second.log");
  EXPECT_NE(log.find("The stick is still in its flash programmer: an earlier update was interrupted."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("The update is resumed; the NV items will be restored from the backup of "), std::string::npos)
      << log;
  EXPECT_NE(log.find("[LX70 Updater] The update was successful."), std::string::npos) << log;
  const std::string report = Report(stick);
  EXPECT_NE(report.find("\"passed\": true"), std::string::npos) << report;
}

// A restore that fails after the flash, then a second run: the second run
// keeps the only good backup and gives the stick its items back.
TEST_F(UpdaterEndToEnd, AFailedRestoreThenASecondRunRestoresTheOriginalItems) {
  // The fault covers a limited range, so the first run's restore fails while the second run,
  // against the same simulator process, gets through.
  ChildProcess& stick = StartStick("diag.nv-write @1-45 error 0x13\n");
  ChildProcess& first = StartUpdater({"--auto"}, "first.log");
  EXPECT_EQ(WaitForExit(first), 1) << ReadWhole(root_ / "first.log");
  EXPECT_NE(ReadWhole(root_ / "first.log").find("Restore NV fail!"), std::string::npos);

  // Uses the same prefix as the first run, which is where the backup was kept.
  ChildProcess& second = StartUpdater({"--auto"}, "second.log");
  EXPECT_EQ(WaitForExit(second), 0) << ReadWhole(root_ / "second.log");
  EXPECT_NE(ReadWhole(root_ / "second.log").find("is kept and will be restored"), std::string::npos)
      << ReadWhole(root_ / "second.log");
  const std::string report = Report(stick);
  EXPECT_NE(report.find("\"passed\": true"), std::string::npos) << report;
}

// Ctrl+C in --auto: outside a job it ends the run at once; during a job the
// first only warns, and two in a row stop the job at its next safe point.
TEST_F(UpdaterEndToEnd, SignalsInAutoWarnDuringAJobAndEndItOnlyWhenRepeated) {
  ChildProcess& idle = StartUpdater({"--auto"}, "idle.log");
  ASSERT_TRUE(WaitFor([&] { return ReadWhole(root_ / "idle.log").find("Searching communication ports...") != std::string::npos; }));
  idle.Interrupt();
  EXPECT_EQ(WaitForExit(idle), 128 + 2) << "SIGINT outside a job ends the run as its default action";

  ChildProcess& stick = StartStick();
  ChildProcess& updater = StartUpdater({"--auto"}, "updater.log");
  ASSERT_TRUE(WaitFor([&] { return ReadWhole(root_ / "stick.log").find("partition table") != std::string::npos; }));
  updater.Interrupt();
  ASSERT_TRUE(WaitFor([&] {
    return ReadWhole(root_ / "updater.log").find("Stopping now can leave the stick in its downloader.") !=
           std::string::npos;
  })) << ReadWhole(root_ / "updater.log");
  int code = 0;
  EXPECT_FALSE(updater.Ended(&code)) << "one signal during a job does not end it";
  updater.Interrupt();
  updater.Interrupt();
  EXPECT_EQ(WaitForExit(updater), 1) << ReadWhole(root_ / "updater.log");
  EXPECT_NE(ReadWhole(root_ / "updater.log").find("Stopping the update at a safe point..."), std::string::npos)
      << ReadWhole(root_ / "updater.log");
  stick.Stop(realTime_, 5000);
}

// Settings that cannot be meant are refused before anything is done.
TEST_F(UpdaterEndToEnd, ATimeScaleThatCannotBeMeantIsRefused) {
  for (const char* scale : {"inf", "1e9", "0", "1e-25", "-1", "abc"}) {
    ChildProcess& updater = StartUpdater({"info"}, "scale.log", {{"LX70_TIME_SCALE", scale}});
    EXPECT_EQ(WaitForExit(updater), 2) << scale;
    EXPECT_NE(ReadWhole(root_ / "scale.log").find("LX70_TIME_SCALE"), std::string::npos) << scale;
  }
}

TEST_F(UpdaterEndToEnd, ASecondCopyIsRefusedWhileTheFirstRunsWhateverItsPrefix) {
  // No stick: the first copy searches for it and keeps running.
  ChildProcess& first = StartUpdater({"--auto"}, "first.log");
  ASSERT_TRUE(WaitFor([&] { return ReadWhole(root_ / "first.log").find("Searching communication ports...") != std::string::npos; }));
  // Another prefix reaches the same sticks: it is refused all the same, and
  // a script sees "busy", not success. So is a service command.
  const std::string otherPrefix = (root_ / "other-prefix").string();
  ChildProcess& second = StartUpdater({"--auto"}, "second.log", {{"LX70_PREFIX", otherPrefix}});
  EXPECT_EQ(WaitForExit(second), 4);
  EXPECT_NE(ReadWhole(root_ / "second.log")
                .find("[LX70 Updater] Another update is in progress. Please complete this one and try again!"),
            std::string::npos)
      << ReadWhole(root_ / "second.log");
  ChildProcess& info = StartUpdater({"info", "--wait", "0"}, "info.log", {{"LX70_PREFIX", otherPrefix}});
  EXPECT_EQ(WaitForExit(info), 4) << ReadWhole(root_ / "info.log");
  int code = 0;
  EXPECT_FALSE(first.Ended(&code));
}

TEST_F(UpdaterEndToEnd, GermanSystemGivesGermanTexts) {
  const std::vector<std::pair<std::string, std::string>> german = {{"LANG", "de_DE.UTF-8"}};
  ChildProcess& first = StartUpdater({"--auto"}, "first.log", german, {"LC_ALL", "LC_MESSAGES"});
  ASSERT_TRUE(WaitFor([&] { return ReadWhole(root_ / "first.log").find("Gerät wird gesucht...") != std::string::npos; }))
      << ReadWhole(root_ / "first.log");
  ChildProcess& second = StartUpdater({"--auto"}, "second.log", german, {"LC_ALL", "LC_MESSAGES"});
  EXPECT_EQ(WaitForExit(second), 4);
  EXPECT_NE(ReadWhole(root_ / "second.log").find("Ein anderes Update wird gerade durchgeführt."), std::string::npos)
      << ReadWhole(root_ / "second.log");
  first.Terminate();
}

TEST_F(UpdaterEndToEnd, ServiceCommandsMakeNoFoldersAndSayWhatTheyLookFor) {
  // No stick: info says on standard error what it looks for and what to
  // check, and leaves no prefix behind.
  const fs::path unmade = root_ / "unmade-prefix";
  ChildProcess& info = StartUpdater({"info", "--wait", "0"}, "info.log", {{"LX70_PREFIX", unmade.string()}});
  EXPECT_EQ(WaitForExit(info), 3);
  const std::string text = ReadWhole(root_ / "info.log");
  EXPECT_EQ(text.rfind("searching for an LX70 stick (USB vendor 2F3C) ...\nlx70-updater: No stick found.\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("dialout"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(unmade));
}

TEST_F(UpdaterEndToEnd, ServiceCommandsWorkInAFreshPrefix) {
  StartStick();
  ChildProcess& info = StartUpdater({"info"}, "info.log");
  EXPECT_EQ(WaitForExit(info), 0) << ReadWhole(root_ / "info.log");
  const std::string text = ReadWhole(root_ / "info.log");
  EXPECT_NE(text.find("diagnostic port: COM"), std::string::npos) << text;
  EXPECT_NE(text.find("firmware version: BD_VLMK481A3V0.9.0B01"), std::string::npos) << text;

  // No update has run in this prefix, so the backup cannot lean on files left by one. The relative
  // name puts it in work_, where the restore finds it again.
  ChildProcess& backup = StartUpdater({"nv-backup", "backup.nvm"}, "backup.log");
  EXPECT_EQ(WaitForExit(backup), 0) << ReadWhole(root_ / "backup.log");
  ASSERT_TRUE(fs::exists(work_ / "backup.nvm"));
  EXPECT_EQ(fs::file_size(work_ / "backup.nvm"), 153000u);
  // The image set was never written out for it.
  EXPECT_FALSE(fs::exists(fs::path(WorkFolder(prefix_)) / "amss.mbn"));

  ChildProcess& restore = StartUpdater({"nv-restore", "backup.nvm"}, "restore.log");
  EXPECT_EQ(WaitForExit(restore), 0) << ReadWhole(root_ / "restore.log");
}

TEST_F(UpdaterEndToEnd, AnInvalidServiceCodeIsRefused) {
  ChildProcess& updater = StartUpdater({"--auto", "--spc", "12345"}, "updater.log");
  EXPECT_EQ(WaitForExit(updater), 2);
  const std::string text = ReadWhole(root_ / "updater.log");
  EXPECT_NE(text.find("six digits"), std::string::npos);
  EXPECT_EQ(text.find("12345"), std::string::npos) << "the code must not be shown";
}

TEST_F(UpdaterEndToEnd, ACommandLineThatIsNotValidIsRefusedWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"nv-backup"}, {"--wait", "-1"}, {"info", "--wait", "soon"}, {"--no-such-option"}};
  for (const auto& arguments : cases) {
    ChildProcess& updater = StartUpdater(arguments, "usage.log");
    EXPECT_EQ(WaitForExit(updater), 2) << arguments[0] << ": " << ReadWhole(root_ / "usage.log");
  }
  ChildProcess& help = StartUpdater({"--help"}, "help.log");
  EXPECT_EQ(WaitForExit(help), 0);
  EXPECT_NE(ReadWhole(root_ / "help.log").find("Usage: lx70-updater "), std::string::npos)
      << ReadWhole(root_ / "help.log");

  // The words of a refusal: a mistyped command is not taken for a
  // document, a bad number is said as it was given; nothing was made.
  const std::vector<std::pair<std::vector<std::string>, std::string>> said = {
      {{"inof"}, "lx70-updater: no such command or document file: inof (commands: info, nv-backup, nv-restore, "
                 "demo)\n"},
      {{"--wait", "abc"}, "lx70-updater: --wait: not a number of seconds: abc\n"},
      {{"info", "--wait", "1e999"}, "lx70-updater: --wait: not a number of seconds: 1e999\n"},
  };
  for (const auto& [arguments, text] : said) {
    ChildProcess& updater = StartUpdater(arguments, "said.log");
    EXPECT_EQ(WaitForExit(updater), 2) << arguments[0];
    EXPECT_EQ(ReadWhole(root_ / "said.log"), text);
  }
  EXPECT_FALSE(fs::exists(prefix_ / "drive_c")) << "a refused start makes no folders";
}

TEST_F(UpdaterEndToEnd, OutputOptionsAreAcceptedAndJsonEndsWithItsResult) {
  // No stick: --json ends with the result event of exit code 3 and the
  // summary goes to standard error.
  ChildProcess& json = StartUpdater({"--json", "--wait", "0"}, "json.log");
  EXPECT_EQ(WaitForExit(json), 3);
  const std::string text = ReadWhole(root_ / "json.log");
  EXPECT_NE(text.find("{\"event\":\"result\",\"exit\":3,\"outcome\":\"no-stick\""), std::string::npos) << text;
  EXPECT_NE(text.find("lx70-updater: No stick found."), std::string::npos) << text;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-v", "--wait", "0"}, {"--verbose", "--wait", "0"},
                                             {"-q", "--wait", "0"}, {"--auto", "-q", "--wait", "0"}}) {
    ChildProcess& updater = StartUpdater(arguments, "options.log");
    EXPECT_EQ(WaitForExit(updater), 3) << arguments[0] << ": " << ReadWhole(root_ / "options.log");
  }
  // -q prints only the summary.
  EXPECT_EQ(ReadWhole(root_ / "options.log").rfind("lx70-updater: No stick found.", 0), 0u)
      << ReadWhole(root_ / "options.log");
  ChildProcess& both = StartUpdater({"-q", "-v"}, "both.log");
  EXPECT_EQ(WaitForExit(both), 2);
}

// The terminal form under tmux: the texts on screen, the ready state, the U
// key starting the update.
class TerminalForm : public UpdaterEndToEnd {
 protected:
  void SetUp() override {
    UpdaterEndToEnd::SetUp();
    for (const char* dir : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"}) {
      if (fs::exists(dir)) tmux_ = dir;
    }
    socket_ = "lx70-e2e-" + root_.filename().string();
  }
  void TearDown() override {
    if (!tmux_.empty()) Tmux({"kill-server"});
    UpdaterEndToEnd::TearDown();
  }
  int Tmux(std::vector<std::string> args, const std::string& output = {}) {
    args.insert(args.begin(), {"-L", socket_});
    std::string error;
    auto child = ChildProcess::Start({tmux_, args, {}, {}, output.empty() ? "/dev/null" : output, "/dev/null", {}},
                                     &error);
    return child ? child->Wait() : -1;
  }
  std::string Screen() {
    const std::string file = (root_ / "screen.txt").string();
    if (Tmux({"capture-pane", "-p", "-t", "form"}, file) != 0) return {};
    return ReadWhole(file);
  }
  // The screen with its colours and attributes as escape sequences.
  std::string ScreenWithColours() {
    const std::string file = (root_ / "screen-e.txt").string();
    if (Tmux({"capture-pane", "-p", "-e", "-t", "form"}, file) != 0) return {};
    return ReadWhole(file);
  }
  bool SessionAlive() { return Tmux({"has-session", "-t", "form"}) == 0; }
  // The form is ready for U: the status says so and the key bar offers U,
  // which it does only while UPDATE is enabled.
  bool ReadyForUpdate() {
    const std::string screen = Screen();
    return screen.find("Ready to start update.") != std::string::npos && screen.find("U update") != std::string::npos;
  }
  // The shell command that runs the form with the test's settings, then
  // shows its exit code.
  std::string FormCommand(const std::string& arguments = {}, const std::string& term = "xterm-256color",
                          const std::string& lang = "C.UTF-8", const std::string& more = {}) {
    std::string settings;
    for (const auto& [name, value] : Environment()) settings += " " + name + "='" + value + "'";
    settings += " LANG=" + lang + more;
    return "cd '" + work_.string() + "' && env" + settings + " TERM=" + term + " '" +
           (kBin / "lx70-updater").string() + "'" + arguments + "; echo \"exit code $?\"; sleep 60";
  }

  std::string tmux_;
  std::string socket_;
};

TEST_F(TerminalForm, ShowsTheFormAndUpdatesOnTheUKey) {
  if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
  ChildProcess& stick = StartStick();
  ASSERT_EQ(Tmux({"new-session", "-d", "-s", "form", "-x", "80", "-y", "24", FormCommand()}), 0);

  // The ready text, the versions and the port label arrive in separate
  // updates; the screen is checked once all of them had their chance.
  const std::vector<std::string> texts = {"LX70 Updater", "Follow these steps to update your USB Stick:",
                                          "Do not insert or remove any USB devices until the update is complete.",
                                          "3. Press U (or Enter) to start the update.",
                                          "Current version:", "BD_VLMK481A3V0.9.0B01 (Firmware)",
                                          "2009-11-20 (Windows)", "BD_VLMK481A3V1.0.0B04 (Firmware)", "UPDATE",
                                          "Port information:", "COM7", "Ready to start update.", "U update"};
  std::string screen;
  WaitFor([&] {
    screen = Screen();
    return std::all_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return screen.find(text) != std::string::npos; });
  });
  for (const std::string& text : texts) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }
  ASSERT_TRUE(ReadyForUpdate()) << Screen();
  // The warnings are red.
  EXPECT_NE(ScreenWithColours().find("\x1b[31m"), std::string::npos) << ScreenWithColours();
  ASSERT_EQ(Tmux({"send-keys", "-t", "form", "u"}), 0);
  // The job's stages follow one another below the bar.
  ASSERT_TRUE(WaitFor([&] { return Screen().find("Writing image 4 of 6") != std::string::npos; })) << Screen();
  // The success box waits for its OK; then the program ends.
  ASSERT_TRUE(WaitFor([&] { return Screen().find("The update was successful.") != std::string::npos; }))
      << Screen();
  // The test's machine has no system bus: the guards say so in the status
  // history, not across the form.
  EXPECT_EQ(Screen().find("No system bus"), std::string::npos) << Screen();
  ASSERT_EQ(Tmux({"send-keys", "-t", "form", "Enter"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Screen().find("exit code 0") != std::string::npos; })) << Screen();
  EXPECT_NE(Report(stick).find("\"passed\": true"), std::string::npos);
}

TEST_F(TerminalForm, QuittingAfterAFailedUpdateEndsWithOne) {
  if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
  StartStick("dmss.go nak 1\n");
  // A small terminal: the panel without the instructions.
  ASSERT_EQ(Tmux({"new-session", "-d", "-s", "form", "-x", "60", "-y", "15", FormCommand()}), 0);
  ASSERT_TRUE(WaitFor([&] { return ReadyForUpdate(); })) << Screen();
  ASSERT_EQ(Tmux({"send-keys", "-t", "form", "u"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Screen().find("[ OK ]") != std::string::npos; })) << Screen();
  // The failure box comes after the job has given UPDATE back; while it is
  // open it takes every key, and U is not offered.
  EXPECT_EQ(Screen().find("U update"), std::string::npos) << Screen();
  ASSERT_EQ(Tmux({"send-keys", "-t", "form", "Enter"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Screen().find("[ OK ]") == std::string::npos; })) << Screen();
  // The reason stays on screen below the panel while the search goes on.
  ASSERT_TRUE(WaitFor([&] { return Screen().find("Last status lines:") != std::string::npos; })) << Screen();
  const std::string screen = Screen();
  EXPECT_NE(screen.find(" fail!\n"), std::string::npos) << screen;
  for (const char* text : {"Progress", "UPDATE", "Port information:"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }
  ASSERT_EQ(Tmux({"send-keys", "-t", "form", "q"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Screen().find("exit code ") != std::string::npos; })) << Screen();
  const std::string after = Screen();
  EXPECT_NE(after.find("exit code 1"), std::string::npos) << after;
  // The closing summary in the shell: where the log is and what to do next.
  EXPECT_NE(after.find("Action log: "), std::string::npos) << after;
  EXPECT_NE(after.find("Next: run lx70-updater again to finish the update."), std::string::npos) << after;
  ASSERT_TRUE(fs::exists(work_ / "Logs"));
}

// q during the update, Yes: the form says it stops at a safe point, stays
// drawn while the job gets there and then closes; the next run finishes
// the update with the stick's own NV items.
TEST_F(TerminalForm, ClosingDuringTheUpdateStopsItAndTheNextRunFinishesIt) {
  if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
  // The file system image's first writes are slow, so the job is surely
  // still writing when the question is answered (and the next run is not).
  ChildProcess& stick = StartStick("stream.write type=9 @1-40 delay 2000\n");
  ASSERT_EQ(Tmux({"new-session", "-d", "-s", "form", "-x", "80", "-y", "24", FormCommand()}), 0);
  ASSERT_TRUE(WaitFor([&] { return ReadyForUpdate(); })) << Screen();
  ASSERT_EQ(Tmux({"send-keys", "-t", "form", "u"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Screen().find("Writing image 6 of 6") != std::string::npos; })) << Screen();
  ASSERT_EQ(Tmux({"send-keys", "-t", "form", "q"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Screen().find("Update is running, stopping the application") != std::string::npos; }))
      << Screen();
  ASSERT_EQ(Tmux({"send-keys", "-t", "form", "y"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Screen().find("exit code ") != std::string::npos; })) << Screen();
  EXPECT_NE(Screen().find("exit code 1"), std::string::npos) << Screen();
  const std::string stickLog = ReadWhole(root_ / "stick.log");
  EXPECT_EQ(stickLog.find("mode normal, new firmware"), std::string::npos) << "the job ran on to its end";

  ChildProcess& second = StartUpdater({"--auto"}, "second.log");
  EXPECT_EQ(WaitForExit(second), 0) << ReadWhole(root_ / "second.log");
  EXPECT_NE(ReadWhole(root_ / "second.log").find("[LX70 Updater] The update was successful."), std::string::npos);
  const std::string report = Report(stick);
  EXPECT_NE(report.find("\"passed\": true"), std::string::npos) << report;
  // The first run's action log has the stop in it.
  bool logged = false;
  for (const auto& entry : fs::directory_iterator(work_ / "Logs")) {
    const std::string log = ReadWhole(entry.path());
    logged = logged || (log.find("Stopping the update at a safe point...") != std::string::npos &&
                        log.find("action stop!") != std::string::npos);
  }
  EXPECT_TRUE(logged);
}

// German on a machine that may lack the German locale: the texts and the
// key bar are German, and the characters still show (C.UTF-8 stands in).
// NO_COLOR: no colour, the warnings bold.
TEST_F(TerminalForm, GermanTextsShowWhetherOrNotTheGermanLocaleIsInstalled) {
  if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
  StartStick();
  ASSERT_EQ(Tmux({"new-session", "-d", "-s", "form", "-x", "80", "-y", "24",
                  FormCommand({}, "xterm-256color", "de_DE.UTF-8", " NO_COLOR=1")}),
            0);
  const std::vector<std::string> texts = {"Fertig, bitte UPDATE drücken um den Prozess zu starten", "U Update",
                                          "Strg+S speichern  q beenden", "Bisherige Version:",
                                          "Stecken oder entfernen Sie bitte während des Updates keine Geräte."};
  std::string screen;
  WaitFor([&] {
    screen = Screen();
    return std::all_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return screen.find(text) != std::string::npos; });
  });
  for (const std::string& text : texts) EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  EXPECT_EQ(ScreenWithColours().find("\x1b[31m"), std::string::npos) << ScreenWithColours();
  ASSERT_EQ(Tmux({"send-keys", "-t", "form", "q"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Screen().find("exit code 0") != std::string::npos; })) << Screen();
}

TEST_F(TerminalForm, WaitBoundsTheSearchAndEndsWithThreeWithoutAStick) {
  if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(Tmux({"new-session", "-d", "-s", "form", "-x", "100", "-y", "32", FormCommand(" --wait 1")}), 0);
  ASSERT_TRUE(WaitFor([&] { return Screen().find("exit code 3") != std::string::npos; })) << Screen();
  EXPECT_NE(Screen().find("No stick found"), std::string::npos) << Screen();

  // A terminal that cannot draw the form gets the --auto transcript.
  Tmux({"kill-session", "-t", "form"});
  ASSERT_EQ(Tmux({"new-session", "-d", "-s", "form", "-x", "80", "-y", "24", FormCommand(" --wait 1", "dumb")}), 0);
  ASSERT_TRUE(WaitFor([&] { return Screen().find("exit code 3") != std::string::npos; })) << Screen();
  EXPECT_NE(Screen().find("Searching communication ports..."), std::string::npos) << Screen();
  EXPECT_EQ(Screen().find("Port information:"), std::string::npos) << Screen();
}

}  // namespace
}  // namespace lx70
