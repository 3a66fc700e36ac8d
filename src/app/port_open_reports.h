// Says why a port cannot be opened, once per cause and port: the serial
// devices of a run pass through this, and every failed open with a cause the
// user can act on (no permission, held by another program, unplugged, an OS
// error) is put into words and handed to the sink. The same cause on the
// same port is not said again until that port has opened once. A port that
// never existed (the search trying a number) is not reported.
//
// Threads: any (the line's search and job threads open ports); the record
// of what was said is guarded. The sink is called on the opening thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/serial_channel.h"

namespace lx70 {

class PortOpenReports final : public SerialDevices {
 public:
  using Sink = std::function<void(int port, const std::string& text)>;
  // inner is borrowed; german picks the texts' language.
  PortOpenReports(SerialDevices& inner, bool german, Sink sink)
      : inner_(inner), german_(german), sink_(std::move(sink)) {}

  std::unique_ptr<SerialChannel> Open(std::string_view devicePath, std::string_view settings,
                                      SerialError* why = nullptr) override;
  SerialPortDetails Details(int portNumber, bool findHolder) override {
    return inner_.Details(portNumber, findHolder);
  }
  std::string AccessAdvice(bool german) override { return inner_.AccessAdvice(german); }

 private:
  SerialDevices& inner_;
  bool german_;
  Sink sink_;
  std::mutex mutex_;
  std::set<std::pair<int, SerialError>> said_;
};

// The words for a failed open of COM<port> (empty for causes not reported).
// accessAdvice (the serial devices' AccessAdvice) follows a denied access.
std::string PortOpenFailureText(int port, SerialError cause, const SerialPortDetails& details, bool german,
                                std::string_view accessAdvice = {});

}  // namespace lx70
