#include "platform/posix/dbus_job_guards.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/sim_support/sysfs_publisher.h"
#include "platform/posix/sysfs_ports.h"
#include "support/fake_system_bus.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::FakeSystemBus;
using testing::TempPrefix;

class JobGuardsOnABus : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies start a bus without
    // asking again.
    if (!FakeSystemBus::Available()) GTEST_SKIP() << "dbus-daemon is not installed";
    std::filesystem::create_directories(prefix.Scratch() + "/bus");
    std::string error;
    const UsbDeviceTree stick{"1-2", kStickVendorId, 0x2000, "", {{0, "ttyUSB0", false}, {1, "ttyUSB1", false}}};
    ASSERT_TRUE(PublishUsbDevice(Sys(), stick, &error)) << error;
    // canonical() follows links to the real device directory and throws if the path does not
    // exist, so the stick must be published first.
    uid = std::filesystem::canonical(Sys() + "/bus/usb/devices/1-2").string();
  }
  std::string Sys() const { return prefix.Scratch() + "/sys"; }
  // Announces the stick to the new bus; a test that wants it unknown builds its FakeSystemBus
  // directly instead.
  std::unique_ptr<FakeSystemBus> StartBus(FakeSystemBus::Services services) {
    auto bus = std::make_unique<FakeSystemBus>(prefix.Scratch() + "/bus", services);
    bus->KnowDevice(uid);
    return bus;
  }
  DbusJobGuards::Note Recorder() {
    return [this](const std::string& text) { notes.push_back(text); };
  }

  // Must be declared before sticks, whose initializer already takes its paths from prefix.
  TempPrefix prefix;
  SysfsPorts sticks{Sys(), prefix.Scratch() + "/dev", prefix.Get().DosDevices()};
  std::string uid;
  std::vector<std::string> notes;
};

TEST_F(JobGuardsOnABus, HoldsSleepAndTheStickForEachJobAndReleasesThemAfter) {
  auto bus = StartBus({});
  DbusJobGuards guards(bus->Address(), &sticks, Recorder());
  for (int job = 1; job <= 2; ++job) {
    {
      JobGuardScope scope(&guards, "");
      EXPECT_EQ(bus->SleepLocksHeld(), 1);
      EXPECT_EQ(bus->SleepWhat(), "sleep:idle block");
      EXPECT_EQ(bus->Inhibited(), std::set<std::string>{uid});
    }
    EXPECT_EQ(bus->SleepLocksTaken(), job);
    EXPECT_EQ(bus->SleepLocksHeld(), 0);
    EXPECT_TRUE(bus->Inhibited().empty());
  }
  EXPECT_TRUE(notes.empty()) << notes.front();
}

TEST_F(JobGuardsOnABus, OverlappingJobsHoldSleepUntilTheLastEndsAndEachStickWhileItsJobRuns) {
  std::string error;
  const UsbDeviceTree other{"1-3", kStickVendorId, 0x2000, "", {{0, "ttyUSB2", false}, {1, "ttyUSB3", false}}};
  ASSERT_TRUE(PublishUsbDevice(Sys(), other, &error)) << error;
  const std::string otherUid = std::filesystem::canonical(Sys() + "/bus/usb/devices/1-3").string();
  auto bus = StartBus({});
  bus->KnowDevice(otherUid);
  DbusJobGuards guards(bus->Address(), &sticks, Recorder());
  auto first = std::make_unique<JobGuardScope>(&guards, "1-2");
  EXPECT_EQ(bus->Inhibited(), std::set<std::string>{uid});  // only the job's own stick
  auto second = std::make_unique<JobGuardScope>(&guards, "1-3");
  EXPECT_EQ(bus->Inhibited(), (std::set<std::string>{uid, otherUid}));
  EXPECT_EQ(bus->SleepLocksTaken(), 1);
  first.reset();
  EXPECT_EQ(bus->Inhibited(), std::set<std::string>{otherUid});
  EXPECT_EQ(bus->SleepLocksHeld(), 1);  // the second job still runs
  second.reset();
  EXPECT_TRUE(bus->Inhibited().empty());
  EXPECT_EQ(bus->SleepLocksHeld(), 0);
  EXPECT_TRUE(notes.empty()) << notes.front();
}

TEST_F(JobGuardsOnABus, AProcessThatEndsWithoutReleasingLeavesNothingHeld) {
  auto bus = StartBus({});
  // The child takes the guards and is ended by SIGTERM in the middle of its
  // "job": the system releases both.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DbusJobGuards guards(bus->Address(), &sticks, {});
    guards.JobStarted("1-2");
    for (;;) pause();
  }
  ScaledClock clock(1.0, &HostLocalTime);
  for (int i = 0; i < 500 && (bus->SleepLocksHeld() == 0 || bus->Inhibited().empty()); ++i) clock.Sleep(10);
  EXPECT_EQ(bus->SleepLocksHeld(), 1);
  EXPECT_EQ(bus->Inhibited(), std::set<std::string>{uid});
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  for (int i = 0; i < 500 && (bus->SleepLocksHeld() != 0 || !bus->Inhibited().empty()); ++i) clock.Sleep(10);
  EXPECT_EQ(bus->SleepLocksHeld(), 0);
  EXPECT_TRUE(bus->Inhibited().empty());
}

TEST_F(JobGuardsOnABus, MissingServicesAndAMissingBusAreSaidOnce) {
  {
    auto bus = StartBus({false, false});
    DbusJobGuards guards(bus->Address(), &sticks, Recorder());
    for (int job = 0; job < 2; ++job) JobGuardScope scope(&guards, "");
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "logind is not running: system sleep is not held off during the update.",
                         "ModemManager is not running; nothing to hold off.",
                     }));
  }
  notes.clear();
  {
    // ModemManager that does not know the stick: said, and sleep still held.
    auto bus = std::make_unique<FakeSystemBus>(prefix.Scratch() + "/bus", FakeSystemBus::Services{});
    DbusJobGuards guards(bus->Address(), &sticks, Recorder());
    JobGuardScope scope(&guards, "");
    EXPECT_EQ(bus->SleepLocksHeld(), 1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("ModemManager did not release the stick " + uid + " (No such device)", 0), 0u) << notes[0];
  }
  notes.clear();
  DbusJobGuards guards("unix:path=" + prefix.Scratch() + "/no-bus", &sticks, Recorder());
  for (int job = 0; job < 2; ++job) JobGuardScope scope(&guards, "");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("No system bus (", 0), 0u) << notes[0];
}

TEST_F(JobGuardsOnABus, TheNotesSpeakGermanToAGermanUser) {
  {
    auto bus = StartBus({false, false});
    DbusJobGuards guards(bus->Address(), &sticks, Recorder(), true);
    JobGuardScope scope(&guards, "");
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "logind läuft nicht: Der Ruhezustand wird während des Updates nicht verhindert.",
                         "ModemManager läuft nicht; es ist nichts fernzuhalten.",
                     }));
  }
  notes.clear();
  DbusJobGuards guards("unix:path=" + prefix.Scratch() + "/no-bus", &sticks, Recorder(), true);
  JobGuardScope scope(&guards, "");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("Kein Systembus (", 0), 0u) << notes[0];
  EXPECT_NE(notes[0].find("): Während des Updates werden weder der Ruhezustand verhindert noch ModemManager vom "
                          "Gerät ferngehalten."),
            std::string::npos)
      << notes[0];
}

}  // namespace
}  // namespace lx70
