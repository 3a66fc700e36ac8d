// The streaming download protocol of the flash programmer: its table, its
// commands and the stream write, whose answer may hold several frames.
// Fields are little-endian.
#include <algorithm>
#include <string_view>

#include "base/bytes.h"
#include "protocol/protocol_engine.h"
#include "protocol/status_texts.h"

namespace lx70 {
namespace {

// Command codes, one definition each.
enum StreamCode : std::uint8_t {
  kHello = 0x01,
  kStreamWrite = 0x07,
  kBlockWritten = 0x08,
  kNop = 0x09,
  kReset = 0x0B,
  kError = 0x0D,
  kClose = 0x15,
  kSecurityMode = 0x17,
  kPartitionTable = 0x19,
  kOpenMultiImage = 0x1B,
};

struct StreamCommands {
  CommandRule hello, nop, securityMode, partitionTable, openMultiImage, write, close, reset;
};

// Sets the mode on a copy of the rule, so that no row built through it stays at CommandRule's
// default of Diag, where Transact wants the answer to start with the command's code.
constexpr CommandRule Streaming(CommandRule command) {
  command.mode = ProtocolMode::Streaming;
  return command;
}

// The block write waits for its answer up to 60000 ms and is sent once.
constexpr StreamCommands kStream{
    .hello = Streaming({.code = kHello, .attempts = 3, .timeoutMs = 5000}),
    .nop = Streaming({.code = kNop, .timeoutMs = 5000}),
    .securityMode = Streaming(
        {.code = kSecurityMode, .attempts = 3, .timeoutMs = 2000, .failText = "Cannot go into security, Since %s"}),
    .partitionTable =
        Streaming({.code = kPartitionTable, .timeoutMs = 100000, .failText = "Cannot download partition, Since %s"}),
    .openMultiImage = Streaming(
        {.code = kOpenMultiImage, .attempts = 2, .timeoutMs = 25000, .failText = "Cannot open multi-image, Since %s"}),
    .write = Streaming(
        {.code = kStreamWrite, .timeoutMs = 60000, .failText = "Write a Block of Data to Memory Failed, Since %s"}),
    .close = Streaming({.code = kClose, .attempts = 3, .timeoutMs = 20000}),
    .reset = Streaming({.code = kReset, .attempts = 3, .timeoutMs = 20000}),
};

constexpr std::string_view kHelloMagic = "LX70 fast download protocol host";
constexpr std::uint8_t kHelloVersion = 0x02;
constexpr std::uint8_t kHelloCompatibleVersion = 0x02;
constexpr std::uint8_t kHelloFeatureBits = 0x03;
static_assert(kHelloMagic.size() == 32);
// The partition table and the multi-image open put two bytes ahead of a block of up to kBlobSize:
// 2 + 1024 = 1026 bytes, within the 1036 of the payload buffer.
static_assert(2 + kBlobSize <= kMaxRequestPayload);

// An error answer refuses the command with the programmer's reason; any
// other answer is accepted as it is.
const char* CheckStreamAnswer(ByteReader answer) {
  // U8 moves the reader on, so Le32 takes the code from bytes 1 to 4: 0D 07 00 00 00 gives 7,
  // "Operation failed". Bytes past the end read as zero, so an empty payload passes this check and
  // a lone 0D gives "Illegal reason".
  if (answer.U8() != kError) return nullptr;
  return StreamErrorText(answer.Le32());
}

}  // namespace

int ProtocolEngine::StreamHello() {
  ByteWriter request = core_.Request();
  request.U8(kHello).Put(kHelloMagic).U8(kHelloVersion).U8(kHelloCompatibleVersion).U8(kHelloFeatureBits);
  return core_.Transact(kStream.hello, request, CheckStreamAnswer);
}

int ProtocolEngine::StreamNop() {
  ByteWriter request = core_.Request();
  request.U8(kNop).U8(0x11);
  return core_.Transact(kStream.nop, request, CheckStreamAnswer);
}

int ProtocolEngine::ProbeStreamNop() {
  // Any answer of the programmer proves it runs: its no-op answer, or its
  // error answer with a code (a programmer cut off before its hello answers
  // "Command out of sequence"). The normal firmware's refusal of an unknown
  // command (0x13 and the request) is neither.
  constexpr std::uint8_t kNopAnswer = 0x0A;
  constexpr std::size_t kErrorAnswerLength = 5;  // code and a 32-bit reason
  const int accepted = StreamNop();
  const ByteReader answer = core_.AnswerPayload();
  if (accepted == 1) return answer.At(0) == kNopAnswer ? 1 : 0;
  return answer.Length() >= kErrorAnswerLength && answer.At(0) == kError ? 1 : 0;
}

int ProtocolEngine::StreamSecurityMode() {
  ByteWriter request = core_.Request();
  request.U8(kSecurityMode).U8(0x01);
  return core_.Transact(kStream.securityMode, request, CheckStreamAnswer) != 0
             ? 1
             : core_.Fail(kStream.securityMode.failText);
}

// Close and reset have no failText, so Simple returns 0 with the bare reason left in LastError.
int ProtocolEngine::StreamClose() { return Simple(kStream.close, CheckStreamAnswer); }
int ProtocolEngine::StreamReset() { return Simple(kStream.reset, CheckStreamAnswer); }

int ProtocolEngine::StreamPartitionTable(const std::uint8_t* table, std::uint32_t length) {
  const CommandRule& command = kStream.partitionTable;
  if (length > kBlobSize) {
    // The reason must be stored before Fail, which wraps the text it finds: "Cannot download
    // partition, Since the Request Data is Too Large".
    core_.SetLastError(kTextRequestTooLarge);
    return core_.Fail(command.failText);
  }
  ByteWriter request = core_.Request();
  request.U8(kPartitionTable).U8(0x01).Put(table, length);
  return core_.Transact(command, request, CheckStreamAnswer) != 0 ? 1 : core_.Fail(command.failText);
}

int ProtocolEngine::StreamOpenMultiImage(std::uint8_t type, const std::uint8_t* header,
                                         std::uint32_t headerLength) {
  const CommandRule& command = kStream.openMultiImage;
  if (headerLength > kBlobSize) {
    core_.SetLastError(kTextRequestTooLarge);
    return core_.Fail(command.failText);
  }
  ByteWriter request = core_.Request();
  request.U8(kOpenMultiImage);
  if (StreamTypeWithHeader(type)) {
    request.U8(type);
    if (headerLength != 0) request.Put(header, headerLength);
  } else if (StreamTypeWithoutHeader(type)) {
    request.U8(type);
  }
  return core_.Transact(command, request, CheckStreamAnswer) != 0 ? 1 : core_.Fail(command.failText);
}

int ProtocolEngine::StreamWrite(const std::uint8_t* data, std::uint32_t address, std::uint32_t length) {
  const CommandRule& command = kStream.write;
  if (length > kMaxStreamWriteData) {
    core_.SetLastError(kTextRequestTooLarge);
    return core_.Fail(command.failText);
  }
  ByteWriter request = core_.Request();
  request.U8(kStreamWrite).Le32(address).Put(data, length);
  // Unlike Transact, this exchange keeps earlier unread answers queued, so what is read here may
  // acknowledge blocks written before this one. The caller has to match blocks by AckAddresses,
  // not by the return value.
  const int sent = core_.StreamExchange(request, command.timeoutMs);
  if (sent == 0) return core_.Fail(command.failText);
  if (sent < 0) return 1;  // counts as sent; its acknowledgement may come later

  // Cleared only when an answer is in hand, and before the split, whose callback appends to the
  // list. After a refused length, a failed send or a silent wait the addresses of the last answer
  // read are still there.
  ackCount_ = 0;
  const SplitResult split = SplitFrames(core_.RawAnswer(), core_.RawAnswerBytes(),
                                        [this](const std::uint8_t* payload, std::size_t frameLength) {
                                          return HandleStreamWriteFrame(payload, frameLength);
                                        });
  if (!split.ok) {
    // Without a reason from the split LastError is left alone, which keeps the programmer's own
    // text that HandleStreamWriteFrame stores when it refuses a frame.
    if (split.reason != nullptr) core_.SetLastError(split.reason);
    return core_.Fail(command.failText);
  }
  return 1;
}

// Judges one unframed frame of a write answer; false refuses the write. The frame 08 00 00 10 00
// stores address 0x00100000, and its 5 bytes are the least that hold code and address. Once
// kAckListSize addresses are stored, further ones are dropped but their frames still count as
// good.
bool ProtocolEngine::HandleStreamWriteFrame(const std::uint8_t* payload, std::size_t length) {
  ByteReader frame(payload, length);
  switch (frame.U8()) {
    case kBlockWritten:
      // A block-written frame too short to carry an address is ignored.
      if (length >= 5 && ackCount_ < kAckListSize) ackAddresses_[ackCount_++] = frame.Le32();
      return true;
    case kError:
      // Addresses stored from earlier frames of the same answer stay in the list, although the
      // write as a whole then fails.
      core_.SetLastError(StreamErrorText(frame.Le32()));
      return false;
    default:
      return true;
  }
}

}  // namespace lx70
