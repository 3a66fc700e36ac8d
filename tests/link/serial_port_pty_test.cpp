// SerialPort over a real pseudo-terminal, reached the way the updater
// reaches a stick on Linux: "\\.\COM7" -> <prefix>/dosdevices/com7 -> pty.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_port.h"
#include "platform/posix/serial_channel_posix.h"
#include "support/bytes.h"

namespace lx70 {
namespace {

using testing::B;
using testing::Hex;

// Every byte value, so that the frame flag, the escape, CR, LF, XON, XOFF
// and NUL are all in it.
std::vector<std::uint8_t> AllByteValues() {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Bytes move through the tty layer asynchronously; waits are bounded by a
// number of short polls, never by a measured duration.
constexpr int kPolls = 400;
constexpr int kPollMs = 5;

class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "lx70_pty_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    prefix_ = pattern;
    dosdevices_ = prefix_ / "dosdevices";
    std::filesystem::create_directory(dosdevices_);

    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    char name[128] = {};
    ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
    // The line stays as a new pty starts, cooked (echo, CR/LF mapping,
    // XON/XOFF): the updater's open must make it raw. Setting the master's
    // attributes would set the slave's, so they are left alone.
    ASSERT_EQ(fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK), 0);
    Link(7, name);

    real_ = std::make_unique<PosixSerialDevices>(dosdevices_.string());
    port_ = std::make_unique<SerialPort>(*real_);
  }

  void TearDown() override {
    port_.reset();
    real_.reset();
    if (master_ >= 0) close(master_);
    std::error_code ignored;
    std::filesystem::remove_all(prefix_, ignored);
  }

  void Link(int com, const std::filesystem::path& target) {
    std::filesystem::create_symlink(target, dosdevices_ / ("com" + std::to_string(com)));
  }

  // The stick's side: what the updater sent, until count bytes have come.
  std::vector<std::uint8_t> PeerRead(std::size_t count, int polls = kPolls) {
    std::vector<std::uint8_t> got;
    std::uint8_t chunk[512];
    for (int i = 0; i < polls && got.size() < count; ++i) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, kPollMs) <= 0) continue;
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n > 0) got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  void PeerWrite(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Polls until p's receive queue holds count bytes; returns the last count.
  static std::size_t WaitQueuedOn(SerialPort& p, std::size_t count) {
    std::size_t queued = 0;
    for (int i = 0; i < kPolls; ++i) {
      queued = p.BytesWaiting();
      if (queued >= count) break;
      poll(nullptr, 0, kPollMs);
    }
    return queued;
  }

  std::filesystem::path prefix_;
  std::filesystem::path dosdevices_;
  int master_ = -1;
  std::unique_ptr<PosixSerialDevices> real_;
  std::unique_ptr<SerialPort> port_;
};

TEST_F(PtyPort, OpensRawAt115200AndPassesEveryByteUnchangedBothWays) {
  ASSERT_EQ(port_->Open(7, 115200, 8, 1), 1);
  EXPECT_EQ(port_->IsOpen(), 1);

  // The master reports the slave's line settings.
  termios tio{};
  ASSERT_EQ(tcgetattr(master_, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);

  std::uint8_t none[4];
  EXPECT_EQ(port_->Read(none, sizeof none), 0u);  // nothing waiting: 0 at once

  const std::vector<std::uint8_t> all = AllByteValues();
  EXPECT_EQ(port_->Write(all.data(), all.size()), all.size());
  EXPECT_EQ(Hex(PeerRead(all.size())), Hex(all));

  PeerWrite(all);
  ASSERT_EQ(WaitQueuedOn(*port_, all.size()), all.size());
  std::vector<std::uint8_t> got(all.size());
  // A maximum below the queue count takes exactly that many, the rest stays.
  ASSERT_EQ(port_->Read(got.data(), 100), 100u);
  EXPECT_EQ(port_->BytesWaiting(), all.size() - 100);
  ASSERT_EQ(port_->Read(got.data() + 100, got.size()), all.size() - 100);
  EXPECT_EQ(Hex(got), Hex(all));
  EXPECT_EQ(port_->BytesWaiting(), 0u);
  // Raw mode: nothing was echoed back to the stick.
  EXPECT_TRUE(PeerRead(1, 20).empty());
}

TEST_F(PtyPort, WriteDiscardsUnreadInputWriteKeepInputKeepsIt) {
  ASSERT_EQ(port_->Open(7, 115200, 8, 1), 1);
  PeerWrite(B("AA BB"));
  ASSERT_EQ(WaitQueuedOn(*port_, 2), 2u);
  const auto request = B("7E 06 4E 95 7E");
  EXPECT_EQ(port_->WriteKeepInput(request.data(), request.size()), request.size());
  EXPECT_EQ(port_->BytesWaiting(), 2u);
  // Read before the next Write: its purge also drops output the stick has
  // not taken yet, as PurgeComm's TXCLEAR does.
  EXPECT_EQ(Hex(PeerRead(request.size())), "7E 06 4E 95 7E");
  EXPECT_EQ(port_->Write(request.data(), request.size()), request.size());
  EXPECT_EQ(port_->BytesWaiting(), 0u);
  EXPECT_EQ(Hex(PeerRead(request.size())), "7E 06 4E 95 7E");
}

TEST_F(PtyPort, SecondOpenFailsBusyWhileTheFirstHoldsThePort) {
  ASSERT_EQ(port_->Open(7, 115200, 8, 1), 1);
  SerialError why = SerialError::None;
  EXPECT_EQ(real_->Open("\\\\.\\COM7", "COM7: 115200, n, 8, 1", &why), nullptr);
  EXPECT_EQ(why, SerialError::Busy);
  SerialPort other{*real_};
  EXPECT_EQ(other.Open(7, 115200, 8, 1), 0);
  EXPECT_EQ(other.IsOpen(), 0);

  // Closing releases both the lock and exclusive mode.
  port_->Close();
  EXPECT_EQ(other.Open(7, 115200, 8, 1), 1);
}

TEST_F(PtyPort, OpenFailuresLeaveThePortClosed) {
  std::ofstream(dosdevices_ / "plain.txt") << "not a tty";
  Link(9, dosdevices_ / "plain.txt");
  Link(10, prefix_ / "gone");
  Link(11, dosdevices_);

  struct Case {
    const char* name;
    std::string path;
    SerialError expected;
  };
  const Case cases[] = {
      {"no link for the number", "\\\\.\\COM8", SerialError::NotFound},
      {"link to a regular file", "\\\\.\\COM9", SerialError::NotFound},
      {"dangling link: the device was removed", "\\\\.\\COM10", SerialError::Gone},
      {"link to a folder", "\\\\.\\COM11", SerialError::NotFound},
      {"not a COM path", "\\\\.\\LPT1", SerialError::NotFound},
      {"relative path", "COM7", SerialError::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SerialError why = SerialError::None;
    EXPECT_EQ(real_->Open(c.path, "COM7: 115200, n, 8, 1", &why), nullptr);
    EXPECT_EQ(why, c.expected);
  }
  for (int com : {8, 9, 10, 11}) {
    SerialPort p{*real_};
    EXPECT_EQ(p.Open(com, 115200, 8, 1), 0) << "COM" << com;
    EXPECT_EQ(p.IsOpen(), 0);
    EXPECT_EQ(p.BytesWaiting(), 0u);
  }
  // None of the failures left the real port taken.
  EXPECT_EQ(port_->Open(7, 115200, 8, 1), 1);
}

TEST_F(PtyPort, SettingsTextIsAppliedOrRefused) {
  // A pty keeps CS8 and no parity whatever it is told, so only the speed
  // and the stop bits can be seen from the master.
  struct Case {
    const char* settings;
    speed_t speed;  // 0: the open is refused
    bool twoStopBits;
  };
  const Case cases[] = {
      {"COM7: 115200, n, 8, 1", B115200, false},
      {"COM7: 9600, n, 8, 2", B9600, true},
      {"COM7: 12345, n, 8, 1", 0, false},
      {"COM7: 115200, n, 9, 1", 0, false},
      {"COM7: 115200, n, 8, 3", 0, false},
      {"COM7: 115200, m, 8, 1", 0, false},
      {"115200 8N1", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    SerialError why = SerialError::None;
    std::unique_ptr<SerialChannel> channel = real_->Open("\\\\.\\COM7", c.settings, &why);
    if (c.speed == 0) {
      EXPECT_EQ(channel, nullptr);
      EXPECT_EQ(why, SerialError::BadSettings);
      continue;
    }
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(why, SerialError::None);
    termios tio{};
    ASSERT_EQ(tcgetattr(master_, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
  }
}

TEST_F(PtyPort, WriteThatCannotFinishInTimeReportsZeroNotAPartialCount) {
  std::unique_ptr<SerialChannel> channel = real_->Open("\\\\.\\COM7", "COM7: 115200, n, 8, 1");
  ASSERT_NE(channel, nullptr);
  // The stick reads nothing, so the pty's buffers fill long before 1 MiB.
  const std::vector<std::uint8_t> big(1 << 20, 0x5A);
  EXPECT_EQ(channel->Write(big.data(), big.size(), 20), 0u);
}

TEST_F(PtyPort, VanishedStickFailsEveryTransferWithoutBlocking) {
  ASSERT_EQ(port_->Open(7, 115200, 8, 1), 1);
  close(master_);
  master_ = -1;
  const auto request = B("01 F1 E1 7E");
  EXPECT_EQ(port_->Write(request.data(), request.size()), 0u);
  EXPECT_EQ(port_->BytesWaiting(), 0u);
  std::uint8_t buffer[8];
  EXPECT_EQ(port_->Read(buffer, sizeof buffer), 0u);
  // Would block for a minute if the hang-up were not noticed.
  EXPECT_FALSE(port_->WaitForInput(60000));
  EXPECT_EQ(port_->Close(), 1);
}

TEST_F(PtyPort, WaitForInputWakesOnTheFirstByteAndConsumesNothing) {
  ASSERT_EQ(port_->Open(7, 115200, 8, 1), 1);
  EXPECT_FALSE(port_->WaitForInput(1));  // nothing comes
  // The stick answers from another thread while the updater waits; the
  // bound is far longer than the test may take.
  std::thread stick([this] {
    PeerRead(1);
    PeerWrite(B("5A 7E"));
  });
  const auto request = B("01");
  ASSERT_EQ(port_->Write(request.data(), request.size()), 1u);
  EXPECT_TRUE(port_->WaitForInput(60000));
  stick.join();
  int polls = 0;
  while (port_->BytesWaiting() < 2 && polls++ < kPolls) port_->WaitForInput(kPollMs);
  std::uint8_t buffer[4] = {};
  ASSERT_EQ(port_->Read(buffer, sizeof buffer), 2u);
  EXPECT_EQ(Hex(std::vector<std::uint8_t>(buffer, buffer + 2)), "5A 7E");
  EXPECT_EQ(port_->Close(), 1);
  EXPECT_FALSE(port_->WaitForInput(60000));  // closed: at once
}

}  // namespace
}  // namespace lx70
