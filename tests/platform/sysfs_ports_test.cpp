#include "platform/posix/sysfs_ports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/registry_posix.h"
#include "platform/posix/serial_channel_posix.h"
#include "platform/posix/sim_support/pseudo_terminal.h"
#include "platform/posix/sim_support/sysfs_publisher.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

constexpr std::uint16_t kNormalProduct = 0x2000;
constexpr std::uint16_t kDownloaderProduct = 0x2001;

// Interface 0 is the modem port and interface 1 the diagnostic port. The flag selects the cdc-acm
// layout for both, in place of the usb-serial one.
UsbDeviceTree NormalStick(const std::string& usbPath, const std::string& modemTty, const std::string& diagTty,
                          bool acm = false) {
  return {usbPath, kStickVendorId, kNormalProduct, "LX70A1", {{0, modemTty, acm}, {1, diagTty, acm}}};
}

// Its single tty sits on interface 0, the modem's place in the normal firmware, so the role cannot
// be told from the interface number alone; the product id decides.
UsbDeviceTree Downloader(const std::string& usbPath, const std::string& tty) {
  return {usbPath, kStickVendorId, kDownloaderProduct, "", {{0, tty, false}}};
}

class SysfsTree : public ::testing::Test {
 protected:
  std::string Sys() const { return prefix.Scratch() + "/sys"; }
  std::string Dev() const { return prefix.Scratch() + "/dev"; }
  void Publish(const UsbDeviceTree& device) {
    std::string error;
    ASSERT_TRUE(PublishUsbDevice(Sys(), device, &error)) << error;
  }
  // Each tty ends in a space, the last one too, so the expected texts do as well:
  // "1-2:0=modem:ttyUSB0 ".
  static std::string Describe(const std::vector<SysfsTty>& ttys) {
    std::string text;
    for (const SysfsTty& t : ttys) {
      text += t.usbPath + ":" + std::to_string(t.interfaceNumber) + (t.role == StickPortRole::Diag ? "=diag:" : "=modem:") +
              t.ttyName + " ";
    }
    return text;
  }
  // "COMn=tty" for each port, in the order given.
  static std::string Numbers(const std::vector<SysfsPort>& ports) {
    std::string text;
    for (const SysfsPort& p : ports) text += "COM" + std::to_string(p.comNumber) + "=" + p.tty.ttyName + " ";
    return text;
  }

  TempPrefix prefix;
  // Declared after prefix, which supplies its paths. It is new for each test, so numbers given out
  // in one test do not reach another.
  SysfsPorts ports{Sys(), Dev(), prefix.Get().DosDevices()};
};

TEST_F(SysfsTree, ReadsBothDriverLayoutsAndTheRoleOfEachInterface) {
  struct Case {
    const char* name;
    std::vector<UsbDeviceTree> devices;
    const char* expected;
  };
  // The two sticks are published with 3-1.4 first but expected with 1-1 first, so the result
  // follows the USB path and not the order of creation. In the adapter case ttyUSB0 belongs to
  // another vendor, and the stick's ports start at ttyUSB1.
  const Case cases[] = {
      {"usb-serial, normal firmware", {NormalStick("1-2", "ttyUSB0", "ttyUSB1")},
       "1-2:0=modem:ttyUSB0 1-2:1=diag:ttyUSB1 "},
      {"cdc-acm, normal firmware", {NormalStick("1-2", "ttyACM0", "ttyACM1", true)},
       "1-2:0=modem:ttyACM0 1-2:1=diag:ttyACM1 "},
      {"downloader: its only tty is the diagnostic port", {Downloader("1-2", "ttyUSB4")}, "1-2:0=diag:ttyUSB4 "},
      {"an unrelated serial adapter is not the stick",
       {{"1-3", 0x0403, 0x6001, "", {{0, "ttyUSB0", false}}}, NormalStick("1-2", "ttyUSB1", "ttyUSB2")},
       "1-2:0=modem:ttyUSB1 1-2:1=diag:ttyUSB2 "},
      {"a third tty interface is not the updater's",
       {{"2-1", kStickVendorId, kNormalProduct, "", {{0, "ttyUSB0", false}, {1, "ttyUSB1", false}, {2, "ttyUSB2", false}}}},
       "2-1:0=modem:ttyUSB0 2-1:1=diag:ttyUSB1 "},
      {"two sticks", {NormalStick("3-1.4", "ttyUSB5", "ttyUSB6"), NormalStick("1-1", "ttyUSB0", "ttyUSB1")},
       "1-1:0=modem:ttyUSB0 1-1:1=diag:ttyUSB1 3-1.4:0=modem:ttyUSB5 3-1.4:1=diag:ttyUSB6 "},
  };
  for (const Case& c : cases) {
    // Devices stay in the tree until removed, so without this a case would also see those of the
    // case before.
    std::filesystem::remove_all(Sys());
    for (const UsbDeviceTree& d : c.devices) Publish(d);
    EXPECT_EQ(Describe(ScanStickTtys(Sys())), c.expected) << c.name;
  }
}

TEST_F(SysfsTree, InterfacesWithoutTtyAndHalfWrittenDevicesAreSkipped) {
  Publish(NormalStick("1-2", "ttyUSB0", "ttyUSB1"));
  // An interface without a tty (a network function) beside a publisher's
  // folder in progress and a device whose attributes vanished mid-read.
  std::filesystem::create_directories(Sys() + "/bus/usb/devices/1-2/1-2:1.3");
  // This interface has a number but no tty folder, so it must not add an entry to the two real
  // ones.
  TempPrefix::WriteHostFile(Sys() + "/bus/usb/devices/1-2/1-2:1.3/bInterfaceNumber", "03\n");
  std::filesystem::create_directories(Sys() + "/bus/usb/devices/.1-4.new/1-4:1.0/ttyUSB9");
  TempPrefix::WriteHostFile(Sys() + "/bus/usb/devices/.1-4.new/idVendor", "2f3c\n");
  std::filesystem::create_directories(Sys() + "/bus/usb/devices/1-5/1-5:1.0/ttyUSB8");
  // The vendor matches and there is a tty folder, but without a product id the device cannot be
  // taken for the stick.
  TempPrefix::WriteHostFile(Sys() + "/bus/usb/devices/1-5/idVendor", "2f3c\n");  // no idProduct
  EXPECT_EQ(Describe(ScanStickTtys(Sys())), "1-2:0=modem:ttyUSB0 1-2:1=diag:ttyUSB1 ");
  // A root that does not exist counts as no devices, not as an error.
  EXPECT_TRUE(ScanStickTtys(prefix.Scratch() + "/no-such-root").empty());
}

// An attribute that is not a small file (a link to an endless device, a
// FIFO, a file of megabytes) is read within a small bound or not at all.
TEST_F(SysfsTree, AttributesThatAreNotSmallFilesAreReadWithinABound) {
  const std::string vendor = Sys() + "/bus/usb/devices/1-2/idVendor";
  for (const char* plant : {"link to /dev/zero", "fifo", "huge file"}) {
    SCOPED_TRACE(plant);
    std::filesystem::remove_all(Sys());
    Publish(NormalStick("1-2", "ttyUSB0", "ttyUSB1"));
    ASSERT_EQ(Describe(ScanStickTtys(Sys())), "1-2:0=modem:ttyUSB0 1-2:1=diag:ttyUSB1 ");
    ::unlink(vendor.c_str());
    if (std::string_view(plant) == "fifo") {
      ASSERT_EQ(::mkfifo(vendor.c_str(), 0600), 0);
    } else if (std::string_view(plant) == "huge file") {
      TempPrefix::WriteHostFile(vendor, "2f3c" + std::string(8 << 20, '0'));
    } else {
      ASSERT_EQ(::symlink("/dev/zero", vendor.c_str()), 0);
    }
    EXPECT_EQ(Describe(ScanStickTtys(Sys())), "");
  }
}

// Follows one stick through a reset. On path 1-2 the normal firmware gets 3 and 4, the downloader
// gets 5, and the normal firmware gets 3 and 4 back although its ttys have new names. So a number
// hangs on the USB path, the product and the interface, not on the tty name.
TEST_F(SysfsTree, NumbersStayWithTheUsbPathAndAreNewInAnotherMode) {
  Publish(NormalStick("1-2", "ttyUSB0", "ttyUSB1"));
  EXPECT_EQ(Numbers(ports.Ports()), "COM3=ttyUSB0 COM4=ttyUSB1 ");
  // Reset: gone, back in the downloader under a new tty name.
  RemoveUsbDevice(Sys(), "1-2");
  // An unplugged stick leaves the list, but its numbers stay reserved: the downloader gets 5
  // below, not 3.
  EXPECT_TRUE(ports.Ports().empty());
  Publish(Downloader("1-2", "ttyUSB2"));
  EXPECT_EQ(Numbers(ports.Ports()), "COM5=ttyUSB2 ");
  // Back in its normal firmware with other tty names: the old numbers.
  RemoveUsbDevice(Sys(), "1-2");
  Publish(NormalStick("1-2", "ttyUSB3", "ttyUSB4"));
  EXPECT_EQ(Numbers(ports.Ports()), "COM3=ttyUSB3 COM4=ttyUSB4 ");
  // A second stick gets numbers of its own and is listed last.
  Publish(NormalStick("1-1", "ttyUSB5", "ttyUSB6"));
  // Path 1-1 would sort before 1-2, yet its ports come last, as the list is ordered by number.
  EXPECT_EQ(Numbers(ports.Ports()), "COM3=ttyUSB3 COM4=ttyUSB4 COM6=ttyUSB5 COM7=ttyUSB6 ");
}

// With com3 and com5 taken by links in the prefix, the search starts at 3, gives 4 to the modem
// port, skips 5 and gives 6 to the diagnostic port. The two numbers of a stick therefore need not
// be neighbours.
TEST_F(SysfsTree, NumbersLinkedInTheprefixAreNotHandedOut) {
  std::string error;
  ASSERT_TRUE(ReplaceSymlink("/dev/null", prefix.Get().DosDevices() + "/com3", &error)) << error;
  ASSERT_TRUE(ReplaceSymlink("/dev/null", prefix.Get().DosDevices() + "/com5", &error)) << error;
  Publish(NormalStick("1-2", "ttyUSB0", "ttyUSB1"));
  EXPECT_EQ(Numbers(ports.Ports()), "COM4=ttyUSB0 COM6=ttyUSB1 ");
}

class SysfsRegistry : public SysfsTree {
 protected:
  std::uint32_t Open(std::string_view path, std::unique_ptr<RegistryHandle>* key) {
    return registry.OpenKey(RegistryRoot::LocalMachine, path, kKeyAllAccess, key);
  }
  std::string String(RegistryHandle& key, std::string_view name) {
    char buffer[1024] = {};
    std::uint32_t size = sizeof buffer;
    return key.ReadString(name, buffer, &size) == kRegSuccess ? std::string(buffer) : std::string("<none>");
  }
  std::uint32_t Count(RegistryHandle& key) {
    // Count stays 99 if the read fails, so a failure cannot pass for a count of zero.
    std::uint32_t count = 99;
    EXPECT_EQ(key.ReadDword("Count", &count), kRegSuccess);
    return count;
  }

  // Holds a pointer to the base fixture's ports, which is built before this member and destroyed
  // after it.
  PosixRegistry registry{prefix.Get().SystemReg(), &ports};
};

// Goes the way a driver lookup goes: the service's Enum key names the device instance in value
// "0", and the instance's Device Parameters key holds the port name. lxusbser6k leads to interface
// 1, hence MI_01 and COM4; lxusbmdm6k leads to interface 0 and MI_00.
TEST_F(SysfsRegistry, AnswersTheDriverKeysOfTheAttachedStick) {
  Publish(NormalStick("1-2", "ttyUSB0", "ttyUSB1"));
  std::unique_ptr<RegistryHandle> diag;
  ASSERT_EQ(Open("SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum", &diag), kRegSuccess);
  EXPECT_EQ(Count(*diag), 1u);
  const std::string instance = String(*diag, "0");
  EXPECT_EQ(instance, "USB\\VID_2F3C&PID_2000&MI_01\\sysfs&1-2");
  std::unique_ptr<RegistryHandle> parameters;
  // Written in lower case on purpose, as keys made up from sysfs must match without regard to case
  // just like those of the file.
  ASSERT_EQ(Open("system\\currentcontrolset\\enum\\" + instance + "\\Device Parameters", &parameters), kRegSuccess);
  EXPECT_EQ(String(*parameters, "PortName"), "COM4");

  std::unique_ptr<RegistryHandle> modem;
  ASSERT_EQ(Open("SYSTEM\\CurrentControlSet\\Services\\lxusbmdm6k\\Enum", &modem), kRegSuccess);
  EXPECT_EQ(String(*modem, "0"), "USB\\VID_2F3C&PID_2000&MI_00\\sysfs&1-2");

  // Other keys stay the file's (here: absent).
  std::unique_ptr<RegistryHandle> other;
  EXPECT_EQ(Open("SYSTEM\\CurrentControlSet\\Services\\Tarvikusbser6k\\Enum", &other), kRegFileNotFound);
  // The path has the right form but names USB path 9-9, where nothing is attached, so no key is
  // made up for it.
  EXPECT_EQ(Open("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_2F3C&PID_2000&MI_01\\sysfs&9-9\\Device Parameters", &other),
            kRegFileNotFound);
}

// Without a stick the service key still opens and says zero devices, rather than being absent.
// When both sources have the key, the file's values are returned, even with a stick attached.
TEST_F(SysfsRegistry, NoStickGivesCountZeroAndTheFileWins) {
  std::unique_ptr<RegistryHandle> diag;
  ASSERT_EQ(Open("SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum", &diag), kRegSuccess);
  EXPECT_EQ(Count(*diag), 0u);

  Publish(NormalStick("1-2", "ttyUSB0", "ttyUSB1"));
  TempPrefix::WriteHostFile(prefix.Get().SystemReg(),
                            "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum]\r\n"
                            "\"Count\"=dword:00000001\r\n\"0\"=\"USB\\\\HANDMADE\\\\1\"\r\n");
  ASSERT_EQ(Open("SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum", &diag), kRegSuccess);
  EXPECT_EQ(String(*diag, "0"), "USB\\HANDMADE\\1");
  // A file that does not parse hides nothing the kernel lists.
  TempPrefix::WriteHostFile(prefix.Get().SystemReg(), "not a registry file\n");
  // A registry without sysfs ports answers kRegBadDb for such a file; here the open succeeds with
  // the attached stick's data.
  ASSERT_EQ(Open("SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum", &diag), kRegSuccess);
  EXPECT_EQ(String(*diag, "0"), "USB\\VID_2F3C&PID_2000&MI_01\\sysfs&1-2");
}

TEST_F(SysfsRegistry, AStickThatVanishesBetweenTwoReads) {
  Publish(NormalStick("1-2", "ttyUSB0", "ttyUSB1"));
  std::unique_ptr<RegistryHandle> diag;
  ASSERT_EQ(Open("SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum", &diag), kRegSuccess);
  // Read before the stick is removed, so that the path built from it below names a device that did
  // exist.
  const std::string instance = String(*diag, "0");
  RemoveUsbDevice(Sys(), "1-2");
  // The open key is a snapshot; the instance's own key is gone with it.
  EXPECT_EQ(Count(*diag), 1u);
  std::unique_ptr<RegistryHandle> parameters;
  EXPECT_EQ(Open("SYSTEM\\CurrentControlSet\\Enum\\" + instance + "\\Device Parameters", &parameters),
            kRegFileNotFound);
}

// The tty under dev is a link to a pseudo terminal, so the tests can write at one end and read
// through the opened port at the other. Just ttyUSB1 gets a node; ttyUSB0 is published in sysfs
// without one.
class SysfsSerial : public SysfsTree {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Dev() + "/serial/by-id");
    std::string error;
    pty = PseudoTerminal::Open(&error);
    ASSERT_NE(pty, nullptr) << error;
    ASSERT_TRUE(ReplaceSymlink(pty->SlavePath(), Dev() + "/ttyUSB1", &error)) << error;
    // The target is relative to the link's own folder: two levels up from serial/by-id is dev,
    // which leads to ttyUSB1.
    ASSERT_TRUE(ReplaceSymlink("../../ttyUSB1", Dev() + "/serial/by-id/usb-LX70_Stick_LX70A1-if01-port0", &error))
        << error;
    // Without this the devices would know nothing of the numbers that come from sysfs.
    devices.UseSysfsPorts(&ports);
  }
  std::unique_ptr<SerialChannel> Open(int number, SerialError* why) {
    // The number goes into the device name alone. The settings text says COM1 for each port, and
    // opening COM4 with it must still reach the tty of COM4.
    return devices.Open("\\\\.\\COM" + std::to_string(number), "COM1: 115200, n, 8, 1", why);
  }

  std::unique_ptr<PseudoTerminal> pty;
  PosixSerialDevices devices{prefix.Get().DosDevices()};
};

TEST_F(SysfsSerial, OpensTheTtyOfItsNumberAndTellsWhereItIs) {
  Publish(NormalStick("1-2", "ttyUSB0", "ttyUSB1"));
  // Starts as an error, so the check for None below proves that a successful open stores it.
  SerialError why = SerialError::Io;
  auto channel = Open(4, &why);  // interface 1: the diagnostic port
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(why, SerialError::None);
  const std::uint8_t hello[] = {0x7E, 0x01};
  // Bytes written to the pseudo terminal come out at the opened channel, which shows that COM4
  // really led to ttyUSB1.
  ASSERT_EQ(pty->Write(hello, sizeof hello), 2);
  std::uint8_t buffer[8] = {};
  ASSERT_EQ(channel->Read(buffer, sizeof buffer, 2000), 2u);
  EXPECT_EQ(std::memcmp(buffer, hello, 2), 0);

  // With false the holder stays empty although the port is open in this process; the call with
  // true below does look for it.
  const SerialPortDetails details = devices.Details(4, false);
  EXPECT_EQ(details.device, Dev() + "/ttyUSB1");
  EXPECT_EQ(details.stableName, Dev() + "/serial/by-id/usb-LX70_Stick_LX70A1-if01-port0");
  EXPECT_TRUE(details.holder.empty());
  // Busy while open here; /proc names this very process as the holder.
  EXPECT_EQ(Open(4, &why), nullptr);
  EXPECT_EQ(why, SerialError::Busy);
  // The channel must still be alive at this point, since it is what makes this process the holder.
  EXPECT_NE(devices.Details(4, true).holder.find("(pid " + std::to_string(getpid()) + ")"), std::string::npos);
}

TEST_F(SysfsSerial, SaysGoneForAPortThatWasThereAndNotFoundForOneThatNeverWas) {
  Publish(NormalStick("1-2", "ttyUSB0", "ttyUSB1"));
  // Has the two numbers given out while the stick is present, so 3 and 4 are known ports when it
  // goes.
  ASSERT_EQ(ports.Ports().size(), 2u);
  SerialError why = SerialError::None;
  EXPECT_EQ(Open(3, &why), nullptr);  // its tty node was never made under dev
  EXPECT_EQ(why, SerialError::Gone);
  RemoveUsbDevice(Sys(), "1-2");
  EXPECT_EQ(Open(4, &why), nullptr);
  EXPECT_EQ(why, SerialError::Gone);
  // No port ever had the number 9 and no link names it, so it is NotFound. The same number turns
  // into Gone below, once the prefix has a link com9 whose target does not exist.
  EXPECT_EQ(Open(9, &why), nullptr);
  EXPECT_EQ(why, SerialError::NotFound);
  // A dangling link in the prefix is a removed device too.
  std::string error;
  ASSERT_TRUE(ReplaceSymlink(prefix.Scratch() + "/nothing", prefix.Get().DosDevices() + "/com9", &error));
  EXPECT_EQ(Open(9, &why), nullptr);
  EXPECT_EQ(why, SerialError::Gone);
}

TEST_F(SysfsSerial, ADeniedAccessIsAnsweredWithTheGroupAndTheUdevRule) {
  EXPECT_EQ(devices.AccessAdvice(false),
            "Add your user to the group dialout (sudo usermod -aG dialout $USER, then log in again), or install the "
            "udev rule 70-lx70-updater.rules.");
  EXPECT_EQ(devices.AccessAdvice(true),
            "Fügen Sie Ihren Benutzer der Gruppe dialout hinzu (sudo usermod -aG dialout $USER, danach neu anmelden) "
            "oder installieren Sie die udev-Regel 70-lx70-updater.rules.");
}

}  // namespace
}  // namespace lx70
