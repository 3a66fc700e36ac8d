/*
 * Drives SerialPort against in-memory devices, so the tests need no hardware. Each test begins
 * with port 7 attached but not yet opened. The cable plays the remote end: PeerWrite queues bytes
 * for the port to read, and PeerReadAll hands back what the port sent. Data moves only after a
 * successful Open; on a closed or vanished port the calls tried here return 0.
 */
#include "link/serial_port.h"

#include <gtest/gtest.h>

#include "platform/fakes/memory_serial.h"
#include "support/bytes.h"

namespace lx70 {
namespace {

using testing::B;
using testing::Hex;

class SerialPortOverMemory : public ::testing::Test {
 protected:
  // Declaration order matters: the cable comes from devices, and port is constructed with devices,
  // so devices has to be initialised first.
  MemorySerialDevices devices;
  std::shared_ptr<MemoryCable> cable = devices.Attach(7);
  SerialPort port{devices};
};

TEST_F(SerialPortOverMemory, OpenBuildsPathAndSettingsAndOpenTwiceKeepsPort) {
  EXPECT_EQ(port.Open(7, 115200, 8, 1), 1);
  EXPECT_EQ(port.IsOpen(), 1);
  EXPECT_EQ(devices.LastSettings(), "COM7: 115200, n, 8, 1");
  devices.Attach(9);
  EXPECT_EQ(port.Open(9, 9600, 8, 1), 1);  // already open: nothing changes
  EXPECT_EQ(port.PortNumber(), 7);
  EXPECT_EQ(devices.OpenCount(7), 1);
  EXPECT_EQ(devices.OpenCount(9), 0);
}

TEST_F(SerialPortOverMemory, MissingPortFailsAndStaysClosed) {
  EXPECT_EQ(port.Open(8, 115200, 8, 1), 0);
  EXPECT_EQ(port.IsOpen(), 0);
  EXPECT_EQ(port.BytesWaiting(), 0u);
  std::uint8_t byte = 1;
  EXPECT_EQ(port.Write(&byte, 1), 0u);
}

TEST_F(SerialPortOverMemory, ReadTakesOnlyWhatIsQueuedUpToTheMaximum) {
  ASSERT_EQ(port.Open(7, 115200, 8, 1), 1);
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
  cable->PeerWrite(B("01 02 03 04 05"));
  EXPECT_EQ(port.BytesWaiting(), 5u);
  // Asking for 3 of the 5 queued bytes leaves 2, which the next call returns although it offers
  // room for 16.
  EXPECT_EQ(port.Read(buffer, 3), 3u);
  EXPECT_EQ(Hex({buffer, buffer + 3}), "01 02 03");
  EXPECT_EQ(port.BytesWaiting(), 2u);
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 2u);
  EXPECT_EQ(Hex({buffer, buffer + 2}), "04 05");
}

TEST_F(SerialPortOverMemory, WriteDiscardsUnreadInputWriteKeepInputKeepsIt) {
  ASSERT_EQ(port.Open(7, 115200, 8, 1), 1);
  const auto request = B("01 F1 E1 7E");
  cable->PeerWrite(B("AA BB"));
  // WriteKeepInput has to come first, since the plain Write would already have thrown AA BB away.
  EXPECT_EQ(port.WriteKeepInput(request.data(), request.size()), 4u);
  EXPECT_EQ(port.BytesWaiting(), 2u);
  EXPECT_EQ(port.Write(request.data(), request.size()), 4u);
  EXPECT_EQ(port.BytesWaiting(), 0u);
  EXPECT_EQ(Hex(cable->PeerReadAll()), "01 F1 E1 7E 01 F1 E1 7E");
}

TEST_F(SerialPortOverMemory, FailedWriteReturnsZeroAndCloseTwice) {
  ASSERT_EQ(port.Open(7, 115200, 8, 1), 1);
  cable->SetWriteFails(true);
  const auto request = B("01 02");
  EXPECT_EQ(port.Write(request.data(), request.size()), 0u);
  EXPECT_EQ(port.Close(), 1);
  EXPECT_EQ(port.IsOpen(), 0);
  EXPECT_EQ(port.Close(), 1);
  // The device is free again after close.
  SerialPort other{devices};
  EXPECT_EQ(other.Open(7, 115200, 8, 1), 1);
}

TEST_F(SerialPortOverMemory, SecondOpenerOfAHeldPortFails) {
  ASSERT_EQ(port.Open(7, 115200, 8, 1), 1);
  SerialPort other{devices};
  EXPECT_EQ(other.Open(7, 115200, 8, 1), 0);
}

TEST_F(SerialPortOverMemory, VanishedPortFailsEveryOperation) {
  ASSERT_EQ(port.Open(7, 115200, 8, 1), 1);
  // With a byte queued, the zeros below come from the missing device and not from an empty queue.
  cable->PeerWrite(B("01"));
  devices.Detach(7);
  std::uint8_t buffer[4];
  EXPECT_EQ(port.BytesWaiting(), 0u);
  EXPECT_EQ(port.Read(buffer, 4), 0u);
  EXPECT_EQ(port.Write(buffer, 1), 0u);
}

}  // namespace
}  // namespace lx70
