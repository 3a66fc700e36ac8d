// COM ports on Windows: "\\.\COM%d" opened unshared and overlapped, so that
// every wait is bounded by a time-out of the caller's choosing.
//
// Threads: one thread uses a channel at a time. Open may be called from any
// thread. A channel owns its port handle and its two events; destroying it
// closes them. A write that does not finish within its bound is cancelled
// and reports 0; a read reports what had arrived when its bound ran out.
#pragma once

#include "platform/serial_channel.h"

namespace lx70 {

class Win32SerialDevices final : public SerialDevices {
 public:
  std::unique_ptr<SerialChannel> Open(std::string_view devicePath, std::string_view settings,
                                      SerialError* why = nullptr) override;
};

}  // namespace lx70
