#include "app/port_open_reports.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lx70 {
namespace {

// Ports that fail to open with a scripted cause; others open.
class ScriptedDevices final : public SerialDevices {
 public:
  std::map<int, SerialError> failures;
  // Counts the lookups, so that a test can prove that none was made.
  int detailCalls = 0;
  bool askedForHolder = false;

  std::unique_ptr<SerialChannel> Open(std::string_view path, std::string_view, SerialError* why) override {
    const auto found = failures.find(ComPortNumber(path));
    if (found == failures.end()) {
      if (why != nullptr) *why = SerialError::None;
      return std::make_unique<NullChannel>();
    }
    if (why != nullptr) *why = found->second;
    return nullptr;
  }
  SerialPortDetails Details(int port, bool findHolder) override {
    ++detailCalls;
    askedForHolder = askedForHolder || findHolder;
    return {"/dev/ttyUSB" + std::to_string(port), "", findHolder ? "ModemManager (pid 812)" : ""};
  }
  std::string AccessAdvice(bool german) override { return german ? "Rat des Systems." : "The system's advice."; }

 private:
  // Takes no bytes and yields none; the tests only ask whether a channel came back.
  struct NullChannel final : SerialChannel {
    bool Purge(bool) override { return true; }
    std::size_t Write(const std::uint8_t*, std::size_t, std::uint32_t) override { return 0; }
    std::size_t QueuedBytes() override { return 0; }
    std::size_t Read(std::uint8_t*, std::size_t, std::uint32_t) override { return 0; }
    bool WaitForInput(std::uint32_t) override { return false; }
  };
};

class PortOpenReportsTest : public ::testing::Test {
 protected:
  bool Open(int port, SerialError* why = nullptr) {
    return reports.Open("\\\\.\\COM" + std::to_string(port), "COM1: 115200, n, 8, 1", why) != nullptr;
  }

  // reports is declared last because its initialiser uses devices and its callback writes to said;
  // it is therefore built last and destroyed first.
  ScriptedDevices devices;
  std::vector<std::string> said;
  PortOpenReports reports{devices, false, [this](int port, const std::string& text) {
                            said.push_back(std::to_string(port) + ": " + text);
                          }};
};

TEST_F(PortOpenReportsTest, SaysEachCauseOncePerPortAndPassesTheCauseOn) {
  devices.failures = {{4, SerialError::AccessDenied}, {5, SerialError::Busy}};
  for (int round = 0; round < 3; ++round) {
    SerialError why = SerialError::None;
    EXPECT_FALSE(Open(4, &why));
    EXPECT_EQ(why, SerialError::AccessDenied);
    EXPECT_FALSE(Open(5, &why));
    EXPECT_EQ(why, SerialError::Busy);
  }
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "4: COM4 (/dev/ttyUSB4): permission denied. The system's advice.");
  EXPECT_EQ(said[1], "5: COM5 (/dev/ttyUSB5) is in use by another program: ModemManager (pid 812).");

  // Another cause on the same port is news; so is the old one after the
  // port has opened in between.
  devices.failures[4] = SerialError::Gone;
  EXPECT_FALSE(Open(4));
  devices.failures.erase(5);
  EXPECT_TRUE(Open(5));
  devices.failures[5] = SerialError::Busy;
  EXPECT_FALSE(Open(5));
  ASSERT_EQ(said.size(), 4u);
  EXPECT_EQ(said[2].rfind("4: COM4 (/dev/ttyUSB4) is gone", 0), 0u) << said[2];
  EXPECT_EQ(said[3].rfind("5: COM5 (/dev/ttyUSB5) is in use", 0), 0u) << said[3];
}

TEST_F(PortOpenReportsTest, APortThatNeverExistedIsNotReported) {
  devices.failures = {{1, SerialError::NotFound}};
  SerialError why = SerialError::None;
  EXPECT_FALSE(Open(1, &why));
  EXPECT_EQ(why, SerialError::NotFound);
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(devices.detailCalls, 0);
}

TEST(PortOpenFailureText, GermanAndWithoutKnownDevice) {
  EXPECT_EQ(PortOpenFailureText(7, SerialError::Busy, {}, true), "COM7 wird von einem anderen Programm benutzt.");
  EXPECT_EQ(PortOpenFailureText(7, SerialError::Busy, {}, false), "COM7 is in use by another program.");
  EXPECT_EQ(PortOpenFailureText(7, SerialError::NotFound, {}, false), "");
  EXPECT_EQ(PortOpenFailureText(7, SerialError::AccessDenied, {}, true, "Rat."), "COM7: Zugriff verweigert. Rat.");
  EXPECT_EQ(PortOpenFailureText(7, SerialError::AccessDenied, {}, false), "COM7: permission denied.");
}

}  // namespace
}  // namespace lx70
