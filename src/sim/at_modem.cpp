/*
 * Recognises AT command lines and builds their text replies for the simulated stick. ClassifyAt
 * maps a line, in upper or lower case, to a command and perhaps a number; HandleAt acts on the
 * request carrying them, updates the stick's state and writes the reply. A restart is only
 * requested through the reply, not carried out here.
 */
#include "sim/at_modem.h"

#include <cctype>
#include <charconv>
#include <string>

namespace lx70 {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char may hold from 0x80 up, hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void Append(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The echo keeps the line's own case. The 16 spare bytes cover the fixed text: 1 + 4 + at most 9.
Bytes Reply(std::string_view line, std::string_view info, bool ok) {
  Bytes out;
  out.reserve(line.size() + info.size() + 16);
  Append(out, line);
  Append(out, "\r");
  if (!info.empty()) {
    Append(out, "\r\n");
    Append(out, info);
    Append(out, "\r\n");
  }
  Append(out, ok ? "\r\nOK\r\n" : "\r\nERROR\r\n");
  return out;
}

}  // namespace

StickCommand ClassifyAt(std::string_view line, int* argument) {
  *argument = -1;
  const std::string u = Upper(line);
  if (u == "AT+GMR") return StickCommand::AtGmr;
  if (u == "AT+WDIAG?") return StickCommand::AtWdiagQuery;
  if (u.rfind("AT+WDIAG=", 0) == 0) {
    int value = 0;
    const char* begin = u.data() + 9;
    const char* end = u.data() + u.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The number must fill the rest of the line: "AT+WDIAG=7" gives 7, while "=7x" or a bare "="
    // leaves -1, which HandleAt answers with ERROR.
    if (ec == std::errc() && ptr == end && ptr != begin) *argument = value;
    return StickCommand::AtWdiagSet;
  }
  if (u == "AT+WRST") return StickCommand::AtWrst;
  if (u == "AT+WCDRUN=F") return StickCommand::AtWcdrunF;
  if (u == "AT+WCDRUN=9") return StickCommand::AtWcdrun9;
  return StickCommand::AtOther;
}

Bytes AtErrorReply(std::string_view line) { return Reply(line, "", false); }

void HandleAt(StickState& state, const StickRequest& request, StickReply* reply) {
  const std::string_view line(reinterpret_cast<const char*>(request.payload), request.length);
  reply->text = true;
  switch (request.command) {
    case StickCommand::AtGmr:
      reply->payload = Reply(line, state.versions[0], true);
      return;
    case StickCommand::AtWdiagQuery:
      reply->payload = Reply(line, "+WDIAG: " + std::to_string(state.diagMode), true);
      return;
    case StickCommand::AtWdiagSet:
      if (request.argument < 0 || request.argument > 9) {
        reply->payload = AtErrorReply(line);
        return;
      }
      state.diagMode = request.argument;
      reply->payload = Reply(line, "", true);
      return;
    case StickCommand::AtWrst:
      reply->payload = Reply(line, "", true);
      reply->restart = StickRestart::Normal;
      return;
    case StickCommand::AtWcdrunF:
    case StickCommand::AtWcdrun9:
      state.runSettings.push_back(request.command == StickCommand::AtWcdrunF ? "F" : "9");
      reply->payload = Reply(line, "", true);
      return;
    default:
      // ClassifyAt has no command for a bare "AT", so it arrives as AtOther and is told apart
      // here.
      if (Upper(line) == "AT") {
        reply->payload = Reply(line, "", true);
        return;
      }
      reply->payload = AtErrorReply(line);
      return;
  }
}

}  // namespace lx70
