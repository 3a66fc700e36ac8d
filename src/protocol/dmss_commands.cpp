// The DMSS download protocol of the stick's boot code: payload builder,
// answer decoder and commands. Parameters are kept little-endian in
// RequestParams; addresses and lengths go out big-endian.
#include <algorithm>

#include "base/bytes.h"
#include "protocol/protocol_engine.h"
#include "protocol/status_texts.h"

namespace lx70 {
namespace {

constexpr std::uint8_t kAck = 0x02;
constexpr std::uint8_t kNak = 0x03;
constexpr std::uint8_t kGo = 0x05;
constexpr std::uint8_t kNop = 0x06;
constexpr std::uint8_t kParameterRequest = 0x07;
constexpr std::uint8_t kParameters = 0x08;
constexpr std::uint8_t kReset = 0x0A;
constexpr std::uint8_t kWrite = 0x0F;

constexpr std::size_t kWriteHeaderSize = 7;  // code, address (4), length (2)
static_assert(kWriteHeaderSize + kMaxDmssWriteData <= kMaxRequestPayload);
static_assert(kWriteDataOffset + kMaxDmssWriteData <= kRequestParamsSize);
static_assert(kFlashParametersSize <= kResponseRecordSize);

}  // namespace

std::size_t ProtocolEngine::BuildDmssPayload() {
  const std::uint8_t code = requestParams_[0];
  const std::uint8_t* params = requestParams_.data();
  std::uint8_t* p = payload_.data();
  switch (code) {
    case kGo:
      p[0] = code;
      StoreBe16(p + 1, LoadLe16(params + 1));  // segment
      StoreBe16(p + 3, LoadLe16(params + 3));  // offset
      return 5;
    case kNop:
    case kParameterRequest:
    case kReset:
      p[0] = code;
      return 1;
    case kWrite: {
      const std::uint16_t length = LoadLe16(params + 5);
      if (length > kMaxDmssWriteData) return kNoPayload;
      p[0] = code;
      StoreBe32(p + 1, LoadLe32(params + 1));
      StoreBe16(p + 5, length);
      std::copy_n(params + kWriteDataOffset, length, p + kWriteHeaderSize);
      return kWriteHeaderSize + length;
    }
    default:
      return 0;
  }
}

int ProtocolEngine::DecodeDmss() {
  const std::uint8_t* p = answer_.data();
  std::uint8_t* r = responseRecord_.data();
  switch (p[0]) {
    case kNak: {
      const std::uint16_t reason = LoadBe16(p + 1);
      StoreLe16(r + 2, reason);
      lastError_ = DmssNakText(reason);
      return 0;
    }
    case kParameters:
      std::copy_n(p, kFlashParametersSize, r);
      return 1;
    default:  // acknowledgement or any other code
      return 1;
  }
}

int ProtocolEngine::DmssSimple(std::uint8_t code, std::uint32_t attempts, std::uint32_t timeoutMs,
                               const char* failText) {
  ResetBuffers();
  mode_ = ProtocolMode::DmssDownload;
  requestParams_[0] = code;
  return Transact(attempts, timeoutMs) != 0 ? 1 : Fail(failText);
}

int ProtocolEngine::DmssNop() {
  const char* failText = "Cannot Do No Operation, Since %s";
  if (DmssSimple(kNop, 1, 20000, failText) == 0) return 0;
  // Only the no-operation insists on an acknowledgement.
  return responseRecord_[0] == kAck ? 1 : Fail(failText);
}

int ProtocolEngine::DmssGetParameters(std::uint8_t* record) {
  if (DmssSimple(kParameterRequest, 1, 20000, "Cannot Get flash Information, Since %s") == 0) {
    std::fill_n(record, kFlashParametersSize, 0);
    return 0;
  }
  std::copy_n(responseRecord_.begin(), kFlashParametersSize, record);
  return 1;
}

int ProtocolEngine::DmssWrite(const std::uint8_t* data, std::uint32_t address, std::uint16_t length) {
  ResetBuffers();
  mode_ = ProtocolMode::DmssDownload;
  const char* failText = "Write a Block of Data to Memory Failed, Since %s";
  if (length > kMaxDmssWriteData) {
    lastError_ = kTextRequestTooLarge;
    return Fail(failText);
  }
  requestParams_[0] = kWrite;
  StoreLe32(requestParams_.data() + 1, address);
  StoreLe16(requestParams_.data() + 5, length);
  std::copy_n(data, length, requestParams_.begin() + kWriteDataOffset);
  return Transact(3, 5000) != 0 ? 1 : Fail(failText);
}

int ProtocolEngine::DmssGo(std::uint16_t segment, std::uint16_t offset) {
  ResetBuffers();
  mode_ = ProtocolMode::DmssDownload;
  requestParams_[0] = kGo;
  StoreLe16(requestParams_.data() + 1, segment);
  StoreLe16(requestParams_.data() + 3, offset);
  return Transact(3, 2000) != 0 ? 1 : Fail("Cannot begin execution at an address, Since %s");
}

int ProtocolEngine::DmssReset() { return DmssSimple(kReset, 3, 2000, "Cannot Reset the Phone, Since %s"); }

}  // namespace lx70
