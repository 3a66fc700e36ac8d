// The AT command channel on a line's modem port: sends one command line,
// waits for the reply to settle and extracts its first line.
//
// Threads: one channel per line; only that line's job or port-search thread
// uses it, one at a time.
//
// Results: true/false only (0 for QueryDiagMode); the channel keeps no error
// text, callers make their own. A reply is complete as soon as it ends with
// a final result line ("\r\nOK\r\n" or "\r\nERROR\r\n"), or when it has
// stopped growing for 100 ms (link/answer_wait.h); nothing within the time-out
// is a failed attempt, and after the last attempt Exchange fails with the
// reply text unchanged. At most 256 reply bytes are read; the rest stays
// queued until the next write discards it. A closed port fails every
// exchange (the write sends nothing).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/serial_channel.h"

namespace lx70 {

inline constexpr std::uint32_t kAtMaxTimeoutMs = 5000;
inline constexpr std::int32_t kAtDefaultAttempts = 3;
inline constexpr std::size_t kAtReplyMax = 256;

class AtChannel {
 public:
  AtChannel(SerialDevices& devices, Clock& clock);
  virtual ~AtChannel();  // closes the port
  AtChannel(const AtChannel&) = delete;
  AtChannel& operator=(const AtChannel&) = delete;

  // The line's modem port; owners open and close it directly.
  SerialPort& Port();

  // Values above 5000 become 5000; always true.
  bool SetTimeout(std::uint32_t ms);
  // 1 to 9 accepted; anything else refused (false), the old count stays.
  bool SetAttempts(std::int32_t count);
  // The command line to send: text followed by a carriage return.
  void SetCommand(std::string_view text);

  // Sends the command up to Attempts() times; true when a reply arrived
  // (Reply() then holds exactly the bytes read).
  bool Exchange();
  // The first line between two CR LF pairs of the reply; false when there
  // is no such line or it reads "error" (any case). *line changes only on true.
  bool ParseReply(std::string* line) const;
  // SetCommand, Exchange, ParseReply.
  bool Command(std::string_view text, std::string* line);

  bool GetVersion(std::string* version);   // "AT+GMR"
  bool SetDiagMode(int mode);              // "AT+WDIAG=%d"
  int QueryDiagMode();                     // "AT+WDIAG?"; 0 on failure
  bool SendCommand(std::string_view text); // reply line discarded

  const std::string& Reply() const;
  const std::string& CommandLine() const { return command_; }
  std::uint32_t Timeout() const;
  std::int32_t Attempts() const;

 private:
  SerialPort port_;
  Clock& clock_;
  std::string command_;
  std::string reply_;
  std::uint32_t timeoutMs_ = kAtMaxTimeoutMs;
  std::int32_t attempts_ = kAtDefaultAttempts;
};

// QueryDiagMode() == 6, or else SetDiagMode(6).
bool EnsureDiagnosticMode(AtChannel& channel);
// SetDiagMode(0).
bool LeaveDiagnosticMode(AtChannel& channel);

}  // namespace lx70
