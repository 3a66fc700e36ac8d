// Start-up and the port search at their edges, with the real threads on a
// fast clock: the state the form is left in when start-up ends, a support
// library that cannot be loaded, a stick without a modem port, the device
// the re-plug thread names.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/scaled_clock.h"
#include "update_rig.h"

namespace lx70 {
namespace {

using testing::QueueDispatcher;
using testing::UpdateRig;

LocalTime FixedTime() { return {2010, 11, 8, 9, 5, 7}; }

#ifdef _WIN32
constexpr double kThreadedTimeScale = 0.01;
#else
constexpr double kThreadedTimeScale = 0.001;
#endif

constexpr const char* kReplugLibrary = "C:\\Program Files\\Windows Service\\LX50newversion\\ResetUSB.dll";

template <typename Cond>
bool Eventually(Cond cond, int limit = 60000) {
  for (int i = 0; i < limit; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// The view started as the program starts it, on a user-interface thread of
// its own: what a test reads there inside one task is what start-up left.
struct ThreadedStart {
  explicit ThreadedStart(StickConfig config = {})
      : rig(std::move(config), {}, testing::SmallImageSet(), {.clock = &fast, .dispatcher = &queue}) {
    rig.AddResources();
  }
  ~ThreadedStart() {
    queue.RunAndWait([&] { rig.view.reset(); });
  }
  template <typename F>
  void OnUi(F f) {
    queue.RunAndWait(f);
  }
  bool UpdateEnabled() {
    bool enabled = false;
    OnUi([&] { enabled = rig.form.Enabled(control::kUpdateButton) == true; });
    return enabled;
  }
  bool Identified() { return rig.doc->Line(0).State() == LineState::Identified; }

  ScaledClock fast{kThreadedTimeScale, &FixedTime};
  QueueDispatcher queue;
  UpdateRig rig;
};

// UPDATE is off when start-up ends, even for a line already marked as
// identified, and only the port search turns it on. A support library that
// cannot be loaded says so once and the search works all the same.
TEST(StartUpEdges, UpdateIsOffWhenStartUpEndsAndAMissingReplugLibrarySaysSoOnce) {
  ThreadedStart start;  // no ResetUSB.dll that loads
  start.rig.doc->Line(0).SetState(LineState::Identified);
  ViewStart result = ViewStart::SecondCopy;
  bool enabledAtEnd = true;
  start.OnUi([&] {
    result = start.rig.Start();
    enabledAtEnd = start.rig.form.Enabled(control::kUpdateButton) == true;
  });
  ASSERT_EQ(result, ViewStart::Run);
  EXPECT_FALSE(enabledAtEnd);

  ASSERT_TRUE(Eventually([&] { return start.UpdateEnabled() && start.Identified(); }));
  ASSERT_TRUE(Eventually([&] { return !start.rig.dialogs.Texts().empty(); }));
  // Several more search cycles: the box stays the only one.
  // The search runs on: the model is read under the host's lock.
  const auto esnReads = [&] {
    std::uint64_t count = 0;
    start.rig.stick.Inspect([&](const SimulatedStick& stick) { count = stick.Count(StickCommand::DiagEsn); });
    return count;
  };
  const std::uint64_t identifications = esnReads();
  ASSERT_TRUE(Eventually([&] { return esnReads() >= identifications + 3; }));
  EXPECT_EQ(start.rig.dialogs.Texts(), std::vector<std::string>{"Load ResetUSB.dll fail"});
  EXPECT_TRUE(start.UpdateEnabled());
}

// A stick whose modem port is not listed is found and identified through its
// diagnostic port alone.
TEST(StartUpEdges, AStickWithoutAModemPortIsStillIdentified) {
  StickConfig config;
  config.portSequence = {StickPorts{12, 0}};
  ThreadedStart start(config);
  start.rig.libraries.AddReplug(kReplugLibrary, +[](const char*) { return 1; });
  start.OnUi([&] { ASSERT_EQ(start.rig.Start(), ViewStart::Run); });
  ASSERT_TRUE(Eventually([&] {
    bool ready = false;
    start.OnUi([&] { ready = start.rig.form.Text(control::kPortLine1) == "COM12"; });
    return ready && start.UpdateEnabled() && start.Identified();
  }));
  EXPECT_EQ(start.rig.doc->Line(0).record.DataPort(), 0);
  start.OnUi([&] {
    EXPECT_EQ(start.rig.form.Text(control::kStatusLine1), "Ready to start update.");
    EXPECT_EQ(start.rig.form.Text(control::kCurrentWindows), "2009-11-20 (Windows)");
  });
  EXPECT_TRUE(start.rig.dialogs.Texts().empty());
}

// The device texts the support library was asked to re-plug.
std::mutex replugMutex;
std::vector<std::string> replugDevices;
int RecordReplug(const char* device) {
  std::lock_guard lock(replugMutex);
  replugDevices.emplace_back(device);
  return 1;
}

TEST(StartUpEdges, TheReplugThreadNamesTheStickByItsUsbIds) {
  {
    std::lock_guard lock(replugMutex);
    replugDevices.clear();
  }
  ThreadedStart start;
  start.rig.libraries.AddReplug(kReplugLibrary, &RecordReplug);
  start.OnUi([&] { ASSERT_EQ(start.rig.Start(), ViewStart::Run); });
  ASSERT_TRUE(Eventually([] {
    std::lock_guard lock(replugMutex);
    return replugDevices.size() >= 2;
  }));
  std::lock_guard lock(replugMutex);
  for (const std::string& device : replugDevices) EXPECT_EQ(device, "USB\\Vid_2F3C&Pid_2000");
}

}  // namespace
}  // namespace lx70
