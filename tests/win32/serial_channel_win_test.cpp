// The serial channel against the simulated stick's DIAG port, a
// pseudo-terminal linked as dosdevices/comN in the Wine prefix. The
// "serial" mode of tests/win32/e2e/wine_e2e.sh starts the stick and runs
// these cases with LX70_TEST_DIAG_PORT set; without it they are skipped.
// (Wine does not enforce share mode 0 on a COM port, so the busy case
// cannot be shown here.)
#include "platform/win32/serial_channel_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "link/framing.h"

namespace lx70 {
namespace {

class Win32SerialOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("LX70_TEST_DIAG_PORT");
    if (port == nullptr) GTEST_SKIP() << "needs the simulated stick in the Wine prefix (wine_e2e.sh serial)";
    number_ = std::atoi(port);
    ASSERT_GT(number_, 0);
  }
  std::unique_ptr<SerialChannel> Open(int number, SerialError* why) {
    const std::string path = "\\\\.\\COM" + std::to_string(number);
    const std::string settings = "COM" + std::to_string(number) + ": 115200, n, 8, 1";
    return devices_.Open(path, settings, why);
  }
  // Polls the receive queue (real time, bounded) until a whole frame is in.
  static std::size_t WaitForFrame(SerialChannel& channel) {
    std::size_t queued = 0;
    for (int i = 0; i < 500; ++i) {
      queued = channel.QueuedBytes();
      if (queued >= 4) break;
      Sleep(10);
    }
    // The rest of a frame follows within a few milliseconds.
    for (int i = 0; i < 50; ++i) {
      Sleep(10);
      const std::size_t now = channel.QueuedBytes();
      if (now == queued) break;
      queued = now;
    }
    return queued;
  }
  static std::vector<std::uint8_t> Frame(std::vector<std::uint8_t> payload) {
    std::vector<std::uint8_t> out(MaxFrameSize(payload.size()));
    out.resize(EncodeFrame(payload.data(), payload.size(), false, out.data(), out.size()));
    return out;
  }

  int number_ = 0;
  Win32SerialDevices devices_;
};

TEST_F(Win32SerialOverPty, AnEsnRequestIsAnsweredAndTheQueueCountIsExact) {
  SerialError why = SerialError::Io;
  auto channel = Open(number_, &why);
  ASSERT_TRUE(channel);
  EXPECT_EQ(why, SerialError::None);
  ASSERT_TRUE(channel->Purge(true));
  const std::vector<std::uint8_t> request = Frame({0x01});
  ASSERT_EQ(channel->Write(request.data(), request.size(), 2000), request.size());
  // The wait ends with the answer's first bytes (Wine cannot wait for the
  // events of a pty; the channel then watches the queue).
  EXPECT_TRUE(channel->WaitForInput(5000));

  const std::size_t queued = WaitForFrame(*channel);
  ASSERT_GT(queued, 4u);
  std::vector<std::uint8_t> answer(queued + 16);
  // Everything counted is delivered at once, and nothing more.
  ASSERT_EQ(channel->Read(answer.data(), answer.size(), 1000), queued);
  EXPECT_EQ(channel->QueuedBytes(), 0u);
  answer.resize(queued);
  EXPECT_EQ(answer.back(), 0x7E);
  const DecodeResult decoded = DecodeFrame(answer.data(), answer.size(), false);
  ASSERT_TRUE(decoded.ok) << decoded.reason;
  EXPECT_EQ(answer[0], 0x01);  // the answer repeats the command code

  // Nothing queued: the read and the wait end at their bounds with nothing.
  std::uint8_t byte = 0;
  EXPECT_EQ(channel->Read(&byte, 1, 100), 0u);
  EXPECT_FALSE(channel->WaitForInput(50));
}

TEST_F(Win32SerialOverPty, PurgeDropsUnreadInput) {
  auto channel = Open(number_, nullptr);
  ASSERT_TRUE(channel);
  const std::vector<std::uint8_t> request = Frame({0x01});
  ASSERT_EQ(channel->Write(request.data(), request.size(), 2000), request.size());
  ASSERT_GT(WaitForFrame(*channel), 0u);
  ASSERT_TRUE(channel->Purge(true));
  EXPECT_EQ(channel->QueuedBytes(), 0u);
}

TEST_F(Win32SerialOverPty, APortWithoutALinkIsNotFound) {
  SerialError why = SerialError::None;
  EXPECT_FALSE(Open(number_ + 100, &why));
  EXPECT_EQ(why, SerialError::NotFound);
  EXPECT_FALSE(devices_.Open("C:\\windows\\win.ini", "COM1: 115200, n, 8, 1", &why));  // only COM ports
  EXPECT_EQ(why, SerialError::NotFound);
}

}  // namespace
}  // namespace lx70
