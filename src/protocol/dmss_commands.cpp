// The DMSS download protocol of the stick's boot code: its table and
// commands. Addresses and lengths go out big-endian.
#include <algorithm>

#include "protocol/protocol_engine.h"
#include "protocol/status_texts.h"

namespace lx70 {
namespace {

// Command codes, one definition each.
enum DmssCode : std::uint8_t {
  kAck = 0x02,
  kNak = 0x03,
  kGo = 0x05,
  kNop = 0x06,
  kParameterRequest = 0x07,
  kParameters = 0x08,
  kReset = 0x0A,
  kWrite = 0x0F,
};

struct DmssCommands {
  CommandRule nop, parameters, write, go, reset;
};

constexpr DmssCommands kDmss{
    .nop = {.code = kNop,
            .mode = ProtocolMode::DmssDownload,
            .timeoutMs = 20000,
            .failText = "Cannot Do No Operation, Since %s"},
    .parameters = {.code = kParameterRequest,
                   .mode = ProtocolMode::DmssDownload,
                   .timeoutMs = 20000,
                   .failText = "Cannot Get flash Information, Since %s"},
    .write = {.code = kWrite,
              .mode = ProtocolMode::DmssDownload,
              .attempts = 3,
              .timeoutMs = 5000,
              .failText = "Write a Block of Data to Memory Failed, Since %s"},
    .go = {.code = kGo,
           .mode = ProtocolMode::DmssDownload,
           .attempts = 3,
           .timeoutMs = 2000,
           .failText = "Cannot begin execution at an address, Since %s"},
    .reset = {.code = kReset,
              .mode = ProtocolMode::DmssDownload,
              .attempts = 3,
              .timeoutMs = 2000,
              .failText = "Cannot Reset the Phone, Since %s"},
};

static_assert(1 + 4 + 2 + kMaxDmssWriteData <= kMaxRequestPayload);

// A negative acknowledgement refuses the request with its reason; every
// other answer is accepted.
const char* CheckDmssAnswer(ByteReader answer) {
  if (answer.U8() != kNak) return nullptr;
  return DmssNakText(answer.Be16());
}

}  // namespace

int ProtocolEngine::DmssNop() {
  if (Simple(kDmss.nop, CheckDmssAnswer) == 0) return 0;
  // Only the no-operation insists on an acknowledgement.
  return core_.AnswerPayload().At(0) == kAck ? 1 : core_.Fail(kDmss.nop.failText);
}

int ProtocolEngine::DmssGetParameters(std::uint8_t* record) {
  if (Simple(kDmss.parameters, CheckDmssAnswer) == 0) {
    std::fill_n(record, kFlashParametersSize, 0);
    return 0;
  }
  // The parameters answer as it came, code first; any other accepted
  // answer leaves its code and zeros.
  ByteReader answer = core_.AnswerPayload();
  if (answer.At(0) == kParameters) {
    answer.Take(record, kFlashParametersSize);
  } else {
    std::fill_n(record, kFlashParametersSize, 0);
    record[0] = answer.At(0);
  }
  return 1;
}

int ProtocolEngine::DmssWrite(const std::uint8_t* data, std::uint32_t address, std::uint16_t length) {
  if (length > kMaxDmssWriteData) {
    core_.SetLastError(kTextRequestTooLarge);
    return core_.Fail(kDmss.write.failText);
  }
  ByteWriter request = core_.Request();
  request.U8(kDmss.write.code).Be32(address).Be16(length).Put(data, length);
  return core_.Transact(kDmss.write, request, CheckDmssAnswer) != 0 ? 1 : core_.Fail(kDmss.write.failText);
}

int ProtocolEngine::DmssGo(std::uint16_t segment, std::uint16_t offset) {
  ByteWriter request = core_.Request();
  request.U8(kDmss.go.code).Be16(segment).Be16(offset);
  return core_.Transact(kDmss.go, request, CheckDmssAnswer) != 0 ? 1 : core_.Fail(kDmss.go.failText);
}

int ProtocolEngine::DmssReset() { return Simple(kDmss.reset, CheckDmssAnswer); }

}  // namespace lx70
