#include "app/port_open_reports.h"

#include "app/app_texts.h"
#include "base/text.h"

namespace lx70 {

std::string PortOpenFailureText(int port, SerialError cause, const SerialPortDetails& details, bool german,
                                std::string_view accessAdvice) {
  std::string name = Format("COM%d", port);
  if (!details.device.empty()) name += " (" + details.device + ")";
  switch (cause) {
    case SerialError::AccessDenied: {
      std::string text = FormatIn(AppText::PortAccessDenied, german, name.c_str());
      if (!accessAdvice.empty()) {
        text += ' ';
        text += accessAdvice;
      }
      return text;
    }
    case SerialError::Busy:
      if (!details.holder.empty()) {
        return FormatIn(AppText::PortBusyHeldBy, german, name.c_str(), details.holder.c_str());
      }
      return FormatIn(AppText::PortBusy, german, name.c_str());
    case SerialError::Gone:
      return FormatIn(AppText::PortGone, german, name.c_str());
    case SerialError::Io:
    case SerialError::BadSettings:
      return FormatIn(AppText::PortUnopenable, german, name.c_str());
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
