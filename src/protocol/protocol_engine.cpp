// What the three command sets share: the service code, the commands that
// are a code alone, and the tests of Raw answers. The exchanges themselves
// are the core's (exchange_core.cpp).
#include "protocol/protocol_engine.h"

#include <algorithm>

namespace lx70 {

ProtocolEngine::ProtocolEngine(SerialDevices& devices, Clock& clock) : core_(devices, clock) {}

bool ProtocolEngine::IsValidServiceCode(std::string_view code) {
  return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void ProtocolEngine::SetServiceCode(std::string code) {
  if (IsValidServiceCode(code)) serviceCode_ = std::move(code);
}

int ProtocolEngine::Simple(const CommandRule& command, AnswerCheck check) {
  ByteWriter request = core_.Request();
  request.U8(command.code);
  if (core_.Transact(command, request, check) != 0) return 1;
  return command.failText != nullptr ? core_.Fail(command.failText) : 0;
}

bool ProtocolEngine::RawAnswerMatches(const std::uint8_t* header, std::size_t headerLength, std::size_t needed) {
  if (!core_.UnframeRaw()) return false;
  ByteReader answer = core_.AnswerPayload();
  if (answer.Length() < std::max(headerLength, needed)) return false;
  for (std::size_t i = 0; i < headerLength; ++i) {
    if (answer.At(i) != header[i]) return false;
  }
  return true;
}

}  // namespace lx70
