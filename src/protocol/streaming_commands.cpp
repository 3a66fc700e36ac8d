// The streaming download protocol of the flash programmer: payload builder,
// single-answer decoder and commands. Fields are little-endian. Block
// writes go through StreamTransact (protocol_engine.cpp).
#include <algorithm>
#include <string_view>

#include "base/bytes.h"
#include "protocol/protocol_engine.h"
#include "protocol/status_texts.h"

namespace lx70 {
namespace {

constexpr std::uint8_t kHello = 0x01;
constexpr std::uint8_t kStreamWrite = 0x07;
constexpr std::uint8_t kNop = 0x09;
constexpr std::uint8_t kReset = 0x0B;
constexpr std::uint8_t kError = 0x0D;
constexpr std::uint8_t kClose = 0x15;
constexpr std::uint8_t kSecurityMode = 0x17;
constexpr std::uint8_t kPartitionTable = 0x19;
constexpr std::uint8_t kOpenMultiImage = 0x1B;

constexpr std::string_view kHelloMagic = "LX70 fast download protocol host";
constexpr std::uint8_t kHelloVersion = 0x02;
constexpr std::uint8_t kHelloCompatibleVersion = 0x02;
constexpr std::uint8_t kHelloFeatureBits = 0x03;
static_assert(kHelloMagic.size() == 32);

constexpr std::size_t kWriteHeaderSize = 5;  // code, address (4)
static_assert(kWriteHeaderSize + kMaxStreamWriteData <= kMaxRequestPayload);
static_assert(2 + kBlobSize <= kMaxRequestPayload);

// Image types whose open carries the image header; the types without one
// send only the type, and any other type sends the command byte alone.
constexpr bool TypeWithHeader(std::uint8_t type) { return type == 4 || type == 5 || type == 10; }
constexpr bool TypeWithoutHeader(std::uint8_t type) { return type == 1 || type == 2 || type == 3 || type == 9; }

}  // namespace

std::size_t ProtocolEngine::BuildStreamPayload() {
  const std::uint8_t code = requestParams_[0];
  const std::uint8_t* params = requestParams_.data();
  std::uint8_t* p = payload_.data();
  switch (code) {
    case kHello:
      p[0] = code;
      std::copy(kHelloMagic.begin(), kHelloMagic.end(), p + 1);
      p[33] = kHelloVersion;
      p[34] = kHelloCompatibleVersion;
      p[35] = kHelloFeatureBits;
      return 36;
    case kStreamWrite: {
      const std::uint32_t length = LoadLe32(params + 5);
      if (length > kMaxStreamWriteData) return kNoPayload;
      p[0] = code;
      std::copy_n(params + 1, 4, p + 1);  // address, already little-endian
      std::copy_n(params + kWriteDataOffset, length, p + kWriteHeaderSize);
      return kWriteHeaderSize + length;
    }
    case kNop:
      p[0] = code;
      p[1] = 0x11;
      return 2;
    case kReset:
    case kClose:
      p[0] = code;
      return 1;
    case kSecurityMode:
      p[0] = code;
      p[1] = 0x01;
      return 2;
    case kPartitionTable:
      p[0] = code;
      p[1] = 0x01;
      std::copy_n(blob_.begin(), blobLength_, p + 2);
      return 2 + blobLength_;
    case kOpenMultiImage: {
      const std::uint8_t type = params[1];
      p[0] = code;
      if (TypeWithHeader(type)) {
        p[1] = type;
        std::copy_n(blob_.begin(), blobLength_, p + 2);
        return 2 + blobLength_;
      }
      if (TypeWithoutHeader(type)) {
        p[1] = type;
        return 2;
      }
      return 1;
    }
    default:
      return 0;
  }
}

int ProtocolEngine::DecodeStream() {
  const std::uint8_t* p = answer_.data();
  if (p[0] != kError) return 1;  // any other answer is accepted as it is
  const std::uint32_t code = LoadLe32(p + 1);
  StoreLe32(responseRecord_.data() + 1, code);
  // The programmer's reason, so that the command's message says why.
  lastError_ = StreamErrorText(code);
  return 0;
}

int ProtocolEngine::StreamSimple(std::uint8_t code, std::uint32_t attempts, std::uint32_t timeoutMs,
                                 const char* failText) {
  ResetBuffers();
  mode_ = ProtocolMode::Streaming;
  requestParams_[0] = code;
  if (Transact(attempts, timeoutMs) != 0) return 1;
  return failText != nullptr ? Fail(failText) : 0;
}

int ProtocolEngine::StreamHello() { return StreamSimple(kHello, 3, 5000, nullptr); }
int ProtocolEngine::StreamNop() { return StreamSimple(kNop, 1, 5000, nullptr); }
int ProtocolEngine::StreamSecurityMode() {
  return StreamSimple(kSecurityMode, 3, 2000, "Cannot go into security, Since %s");
}
int ProtocolEngine::StreamClose() { return StreamSimple(kClose, 3, 20000, nullptr); }
int ProtocolEngine::StreamReset() { return StreamSimple(kReset, 3, 20000, nullptr); }

int ProtocolEngine::StreamPartitionTable(const std::uint8_t* table, std::uint32_t length) {
  ResetBuffers();
  mode_ = ProtocolMode::Streaming;
  const char* failText = "Cannot download partition, Since %s";
  if (length > kBlobSize) {
    lastError_ = kTextRequestTooLarge;
    return Fail(failText);
  }
  requestParams_[0] = kPartitionTable;
  std::copy_n(table, length, blob_.begin());
  blobLength_ = length;
  return Transact(1, 100000) != 0 ? 1 : Fail(failText);
}

int ProtocolEngine::StreamOpenMultiImage(std::uint8_t type, const std::uint8_t* header,
                                         std::uint32_t headerLength) {
  ResetBuffers();
  mode_ = ProtocolMode::Streaming;
  const char* failText = "Cannot open multi-image, Since %s";
  if (headerLength > kBlobSize) {
    lastError_ = kTextRequestTooLarge;
    return Fail(failText);
  }
  requestParams_[0] = kOpenMultiImage;
  requestParams_[1] = type;
  if (headerLength != 0) std::copy_n(header, headerLength, blob_.begin());
  blobLength_ = headerLength;
  return Transact(2, 25000) != 0 ? 1 : Fail(failText);
}

int ProtocolEngine::StreamWrite(const std::uint8_t* data, std::uint32_t address, std::uint32_t length) {
  ResetBuffers();
  mode_ = ProtocolMode::Streaming;
  const char* failText = "Write a Block of Data to Memory Failed, Since %s";
  if (length > kMaxStreamWriteData) {
    lastError_ = kTextRequestTooLarge;
    return Fail(failText);
  }
  requestParams_[0] = kStreamWrite;
  StoreLe32(requestParams_.data() + 1, address);
  StoreLe32(requestParams_.data() + 5, length);
  std::copy_n(data, length, requestParams_.begin() + kWriteDataOffset);
  return StreamTransact() != 0 ? 1 : Fail(failText);
}

}  // namespace lx70
