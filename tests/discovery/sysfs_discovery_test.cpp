// The port search over the kernel's device list: nothing in system.reg.
#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/port_finder.h"
#include "platform/posix/registry_posix.h"
#include "platform/posix/sim_support/sysfs_publisher.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

TEST(SysfsDiscovery, FindsTheMostRecentlyNumberedStickInEachMode) {
  TempPrefix prefix;
  const std::string sys = prefix.Scratch() + "/sys";
  SysfsPorts ports(sys, prefix.Scratch() + "/dev", prefix.Get().DosDevices());
  PosixRegistry registry(prefix.Get().SystemReg(), &ports);
  std::string error;
  std::int32_t diag = -1;
  std::int32_t data = -1;

  EXPECT_EQ(FindStickPorts(registry, &diag, &data), 0);
  EXPECT_EQ(diag, 0);
  EXPECT_EQ(data, -1);

  const UsbDeviceTree first{"1-2", kStickVendorId, 0x2000, "", {{0, "ttyUSB0", false}, {1, "ttyUSB1", false}}};
  ASSERT_TRUE(PublishUsbDevice(sys, first, &error)) << error;
  EXPECT_EQ(FindStickPorts(registry, &diag, &data), 1);
  EXPECT_EQ(diag, 4);
  EXPECT_EQ(data, 3);

  const UsbDeviceTree second{"1-3", kStickVendorId, 0x2000, "", {{0, "ttyACM0", true}, {1, "ttyACM1", true}}};
  ASSERT_TRUE(PublishUsbDevice(sys, second, &error)) << error;
  EXPECT_EQ(FindStickPorts(registry, &diag, &data), 1);
  EXPECT_EQ(diag, 6);
  EXPECT_EQ(data, 5);

  // The second stick in its downloader: a diagnostic port only, and a new
  // number; the modem port stays as it was, as the search leaves it.
  RemoveUsbDevice(sys, "1-3");
  const UsbDeviceTree downloader{"1-3", kStickVendorId, 0x2000, "", {{0, "ttyUSB2", false}}};
  ASSERT_TRUE(PublishUsbDevice(sys, downloader, &error)) << error;
  diag = data = 0;
  EXPECT_EQ(FindStickPorts(registry, &diag, &data), 1);
  EXPECT_EQ(diag, 7);
  EXPECT_EQ(data, 3);  // the first stick's modem port is the last one listed
}

}  // namespace
}  // namespace lx70
