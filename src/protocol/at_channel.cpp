/*
 * Turns a text command into one line on the modem port and hands back the first line of the reply.
 * Command chains the work through two stored strings: SetCommand fills command_, Exchange writes
 * it and fills reply_, and ParseReply cuts the line out of reply_. The version and diagnostic-mode
 * calls all go through Command, so each replaces the stored command and, once an answer arrives,
 * the stored reply.
 */
#include "protocol/at_channel.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "link/answer_wait.h"

namespace lx70 {
namespace {

constexpr std::uint32_t kAtPollMs = 100;
constexpr std::size_t kEchoPrefixLength = 8;  // "+WDIAG: "
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

AtChannel::AtChannel(SerialDevices& devices, Clock& clock) : port_(devices), clock_(clock) {}

AtChannel::~AtChannel() { port_.Close(); }

SerialPort& AtChannel::Port() { return port_; }
const std::string& AtChannel::Reply() const { return reply_; }
std::uint32_t AtChannel::Timeout() const { return timeoutMs_; }
std::int32_t AtChannel::Attempts() const { return attempts_; }

bool AtChannel::SetTimeout(std::uint32_t ms) {
  timeoutMs_ = std::min(ms, kAtMaxTimeoutMs);
  return true;
}

bool AtChannel::SetAttempts(std::int32_t count) {
  if (count < 1 || count > 9) return false;
  attempts_ = count;
  return true;
}

void AtChannel::SetCommand(std::string_view text) {
  command_.assign(text);
  command_.push_back('\r');
}

bool AtChannel::Exchange() {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(command_.data());
  const AnswerRule rule{AnswerEnd::ResultLine, timeoutMs_, kAtPollMs, 0};
  std::array<std::uint8_t, kAtReplyMax> buffer{};
  Answer answer;
  for (std::int32_t attempt = 0; attempt < attempts_ && answer.length == 0; ++attempt) {
    // A short write uses up the attempt without waiting, so a closed port fails at once and not
    // after the time-out.
    if (port_.Write(bytes, command_.size()) < command_.size()) continue;
    answer = AwaitAnswer(port_, clock_, rule, AnswerStart{clock_.TickCount(), 0}, buffer.data(), buffer.size());
  }
  if (answer.length == 0) return false;
  reply_.assign(reinterpret_cast<const char*>(buffer.data()), answer.length);
  return true;
}

bool AtChannel::ParseReply(std::string* line) const {
  // Text before the first CR LF, such as an echoed command, is skipped. "\r\nOK\r\n" gives begin 2
  // and close 4, so a bare "OK" counts as the line.
  const std::size_t open = reply_.find(kLineEnd);
  if (open == std::string::npos) return false;
  const std::size_t begin = open + kLineEnd.size();
  const std::size_t close = reply_.find(kLineEnd, begin);
  if (close == std::string::npos) return false;
  const std::string_view text(reply_.data() + begin, close - begin);
  if (EqualsIgnoreCase(text, "error")) return false;
  line->assign(text);
  return true;
}

bool AtChannel::Command(std::string_view text, std::string* line) {
  SetCommand(text);
  if (!Exchange()) return false;
  return ParseReply(line);
}

bool AtChannel::GetVersion(std::string* version) { return Command("AT+GMR", version); }

bool AtChannel::SetDiagMode(int mode) {
  std::string line;
  return Command(Format("AT+WDIAG=%d", mode), &line);
}

int AtChannel::QueryDiagMode() {
  std::string line;
  if (!Command("AT+WDIAG?", &line)) return 0;
  // "+WDIAG: 6" has 9 characters and its digit at index 8; a bare "OK" is too short and reads as
  // mode 0.
  if (line.size() <= kEchoPrefixLength) return 0;
  const char digit = line[kEchoPrefixLength];
  return digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

bool AtChannel::SendCommand(std::string_view text) {
  std::string line;
  return Command(text, &line);
}

bool EnsureDiagnosticMode(AtChannel& channel) {
  // A failed query reads as 0 and so leads to an attempt to set the mode.
  if (channel.QueryDiagMode() == 6) return true;
  return channel.SetDiagMode(6);
}

bool LeaveDiagnosticMode(AtChannel& channel) { return channel.SetDiagMode(0); }

}  // namespace lx70
