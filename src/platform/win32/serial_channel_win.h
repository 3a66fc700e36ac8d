// COM ports on Windows: "\\.\COM%d" opened unshared and overlapped, so that
// every wait is bounded by a time-out of the caller's choosing.
//
// Threads: one thread uses a channel at a time. Open may be called from any
// thread. A channel owns its port handle and its two events; destroying it
// closes them. A write that does not finish within its bound is cancelled
// and reports 0; a read reports what had arrived when its bound ran out.
// WaitForInput waits for EV_RXCHAR with WaitCommEvent on the overlapped
// handle and ends the wait by resetting the event mask.
#pragma once

#include "platform/serial_channel.h"

namespace lx70 {

class Win32SerialDevices final : public SerialDevices {
 public:
  // timeScale is the line Clock's (LX70_TIME_SCALE): WaitForInput's bound is
  // in that clock's ms.
  explicit Win32SerialDevices(double timeScale = 1.0) : timeScale_(timeScale > 0 ? timeScale : 1.0) {}
  std::unique_ptr<SerialChannel> Open(std::string_view devicePath, std::string_view settings,
                                      SerialError* why = nullptr) override;

 private:
  double timeScale_;
};

}  // namespace lx70
