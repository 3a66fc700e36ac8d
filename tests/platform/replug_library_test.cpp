// The Linux ResetUSB.dll, loaded as the updater loads it, on a fake sysfs
// tree.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/libraries.h"
#include "platform/posix/sim_support/sysfs_publisher.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

// SetUp loads the library and points it at a tree in the scratch folder through two environment
// variables, so they have to be set before Replug is called. They belong to the whole process,
// which is why TearDown removes them again.
class ReplugLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(LX70_REPLUG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    replug_ = reinterpret_cast<ReplugFunction>(dlsym(library_, "Replug"));
    ASSERT_NE(replug_, nullptr);
    setenv("LX70_SYSFS_ROOT", Sys().c_str(), 1);
    setenv("LX70_DEV_ROOT", (prefix.Scratch() + "/dev").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LX70_SYSFS_ROOT");
    unsetenv("LX70_DEV_ROOT");
    // TearDown also runs after a failed ASSERT in SetUp, when there may be no library to close.
    if (library_ != nullptr) dlclose(library_);
  }
  std::string Sys() const { return prefix.Scratch() + "/sys"; }
  std::string Authorized(const std::string& usbPath) const { return Sys() + "/bus/usb/devices/" + usbPath + "/authorized"; }
  // ASSERT macros return from the function without a value, so this helper has to be void.
  void Publish(const std::string& usbPath, std::uint16_t vendor, std::uint16_t product) {
    std::string error;
    ASSERT_TRUE(PublishUsbDevice(Sys(), {usbPath, vendor, product, "", {{0, "ttyUSB0", false}}}, &error)) << error;
  }

  TempPrefix prefix;
  void* library_ = nullptr;
  ReplugFunction replug_ = nullptr;
};

TEST_F(ReplugLibrary, DeauthorisesAndAuthorisesTheDeviceOfThatVendorAndProduct) {
  Publish("1-2", 0x2F3C, 0x2000);
  Publish("1-3", 0x2F3C, 0x2001);  // the same maker, another product
  Publish("1-4", 0x0403, 0x2000);  // another maker
  TempPrefix::WriteHostFile(Authorized("1-3"), "untouched");
  TempPrefix::WriteHostFile(Authorized("1-4"), "untouched");
  // The stick's authorized file is a pipe here, so that both writes are seen
  // in their order.
  std::filesystem::remove(Authorized("1-2"));
  ASSERT_EQ(mkfifo(Authorized("1-2").c_str(), 0600), 0);
  std::string written;
  // Opening a pipe blocks until its other end is opened too, so the reader needs a thread of its
  // own, started before Replug. The inner loop reads until the writer closes; the outer one opens
  // the pipe again until both characters have come, whether they were written in one open or two.
  std::thread reader([&] {
    while (written.size() < 2) {
      const int fd = open(Authorized("1-2").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      char buffer[16];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<std::size_t>(n));
      close(fd);
    }
  });
  EXPECT_EQ(replug_("USB\\Vid_2F3C&Pid_2000"), 1);
  // The join comes before the check because the thread writes to the string until it ends.
  reader.join();
  // 0 takes the device's authorisation away and 1 gives it back, so this order is the re-plug
  // itself.
  EXPECT_EQ(written, "01");
  EXPECT_EQ(TempPrefix::ReadHostFile(Authorized("1-3")), "untouched");
  EXPECT_EQ(TempPrefix::ReadHostFile(Authorized("1-4")), "untouched");

  EXPECT_EQ(replug_("USB\\Vid_2F3C&Pid_2002"), 0);  // none attached
  EXPECT_EQ(replug_("no ids here"), 0);
}

TEST_F(ReplugLibrary, AnAuthorizedFileThatCannotBeWrittenIsSaidOnce) {
  Publish("2-1", 0x2F3C, 0x2000);
  // A folder in its place refuses writes even to root.
  std::filesystem::remove(Authorized("2-1"));
  std::filesystem::create_directories(Authorized("2-1"));
  ::testing::internal::CaptureStderr();
  // Both calls fail and return 0, but the message may appear once for the two of them.
  EXPECT_EQ(replug_("USB\\Vid_2F3C&Pid_2000"), 0);
  EXPECT_EQ(replug_("USB\\Vid_2F3C&Pid_2000"), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string line = "cannot re-plug the stick: " + Sys() + "/bus/usb/devices/2-1/authorized is not writable";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  // The first and the last place of the line are the same just when it occurs a single time.
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
}

}  // namespace
}  // namespace lx70
