#include "app/port_open_reports.h"

#include "base/text.h"

namespace lx70 {

std::string PortOpenFailureText(int port, SerialError cause, const SerialPortDetails& details, bool german,
                                std::string_view accessAdvice) {
  std::string name = Format("COM%d", port);
  if (!details.device.empty()) name += " (" + details.device + ")";
  switch (cause) {
    case SerialError::AccessDenied: {
      std::string text = name + (german ? ": Zugriff verweigert." : ": permission denied.");
      if (!accessAdvice.empty()) {
        text += ' ';
        text += accessAdvice;
      }
      return text;
    }
    case SerialError::Busy:
      if (!details.holder.empty()) {
        return german ? name + " wird von einem anderen Programm benutzt: " + details.holder + "."
                      : name + " is in use by another program: " + details.holder + ".";
      }
      return german ? name + " wird von einem anderen Programm benutzt." : name + " is in use by another program.";
    case SerialError::Gone:
      return german ? name + " ist nicht mehr da: der Stick wurde abgezogen oder meldet sich neu an."
                    : name + " is gone: the stick was unplugged or is coming back in another mode.";
    case SerialError::Io:
    case SerialError::BadSettings:
      return german ? name + " lässt sich nicht öffnen." : name + " cannot be opened.";
    case SerialError::None:
    case SerialError::NotFound:
      break;
  }
  return {};
}

std::unique_ptr<SerialChannel> PortOpenReports::Open(std::string_view devicePath, std::string_view settings,
                                                     SerialError* why) {
  SerialError cause = SerialError::None;
  std::unique_ptr<SerialChannel> channel = inner_.Open(devicePath, settings, &cause);
  if (why != nullptr) *why = cause;
  const int port = ComPortNumber(devicePath);
  if (port == 0) return channel;
  if (channel) {
    std::lock_guard lock(mutex_);
    std::erase_if(said_, [port](const auto& entry) { return entry.first == port; });
    return channel;
  }
  if (cause == SerialError::None || cause == SerialError::NotFound) return channel;
  {
    std::lock_guard lock(mutex_);
    if (!said_.emplace(port, cause).second) return channel;
  }
  const std::string text =
      PortOpenFailureText(port, cause, inner_.Details(port, cause == SerialError::Busy), german_,
                          cause == SerialError::AccessDenied ? inner_.AccessAdvice(german_) : std::string());
  if (sink_ && !text.empty()) sink_(port, text);
  return channel;
}

}  // namespace lx70
