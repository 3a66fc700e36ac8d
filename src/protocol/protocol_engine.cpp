// The engine core: buffers, framing of requests, the two exchange loops and
// the unframing of answers. The command sets live in diag_commands.cpp,
// dmss_commands.cpp and streaming_commands.cpp.
#include "protocol/protocol_engine.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/text.h"
#include "link/answer_wait.h"
#include "protocol/status_texts.h"

namespace lx70 {
namespace {

constexpr std::uint32_t kPollMs = 10;
constexpr std::uint32_t kNvPollMs = 30;  // NV items take the stick longer
constexpr std::uint8_t kNvRead = 0x26;
constexpr std::uint8_t kNvWrite = 0x27;
constexpr std::uint32_t kStreamWaitMs = 60000;
constexpr std::uint32_t kStreamFirstPollMs = 2;  // growing by 1 ms per wait
constexpr std::uint8_t kStreamBlockWritten = 0x08;
constexpr std::uint8_t kStreamError = 0x0D;

bool WantsLeadingFlag(ProtocolMode mode) {
  return mode == ProtocolMode::DmssDownload || mode == ProtocolMode::Streaming;
}

// A little-endian field that may be cut short by the end of its frame; the
// missing bytes read as zero.
std::uint32_t LoadLe32Partial(const std::uint8_t* p, std::size_t available) {
  std::uint8_t field[4] = {};
  std::copy_n(p, std::min<std::size_t>(available, 4), field);
  return LoadLe32(field);
}

}  // namespace

ProtocolEngine::ProtocolEngine(SerialDevices& devices, Clock& clock) : port_(devices), clock_(clock) {
  ResetBuffers();
}

ProtocolEngine::~ProtocolEngine() { port_.Close(); }

SerialPort& ProtocolEngine::Port() { return port_; }
const std::string& ProtocolEngine::LastError() const { return lastError_; }
void ProtocolEngine::SetLastError(std::string text) { lastError_ = std::move(text); }
ProtocolMode ProtocolEngine::Mode() const { return mode_; }
void ProtocolEngine::SetMode(ProtocolMode mode) { mode_ = mode; }

bool ProtocolEngine::IsValidServiceCode(std::string_view code) {
  return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void ProtocolEngine::SetServiceCode(std::string code) {
  if (IsValidServiceCode(code)) serviceCode_ = std::move(code);
}

std::uint8_t ProtocolEngine::AckCount() const { return ackCount_; }
const std::uint32_t* ProtocolEngine::AckAddresses() const { return ackAddresses_.data(); }

void ProtocolEngine::ResetBuffers() {
  scratch_.clear();
  blobLength_ = 0;
  blob_.fill(0);
  answerLength_ = 0;
  payloadLength_ = 0;
  answer_.fill(0);
  requestLength_ = 0;
  requestBuffer_.fill(0);
}

int ProtocolEngine::LogExchange(const std::uint8_t* /*data*/, std::size_t /*length*/, int /*direction*/) {
  return 1;
}

int ProtocolEngine::BuildFrame() {
  std::size_t length = 0;
  switch (mode_) {
    case ProtocolMode::Raw:
      if (requestLength_ < 0 || static_cast<std::size_t>(requestLength_) > payload_.size()) {
        length = kNoPayload;
      } else {
        length = static_cast<std::size_t>(requestLength_);
        std::copy_n(requestBuffer_.begin(), length, payload_.begin());
      }
      break;
    case ProtocolMode::Diag:
      length = BuildDiagPayload();
      break;
    case ProtocolMode::DmssDownload:
      length = BuildDmssPayload();
      break;
    case ProtocolMode::Streaming:
      length = BuildStreamPayload();
      break;
  }
  requestLength_ = 0;
  if (length == kNoPayload) return 0;
  requestLength_ = static_cast<int>(EncodeFrame(payload_.data(), length, WantsLeadingFlag(mode_),
                                                requestBuffer_.data(), requestBuffer_.size()));
  return requestLength_;
}

int ProtocolEngine::Transact(std::uint32_t attempts, std::uint32_t timeoutMs) {
  if (BuildFrame() == 0) {
    lastError_ = kTextRequestTooLarge;
    return 0;
  }
  const std::uint32_t count = attempts & 0xFF;
  if (count == 0) return 1;
  const bool nvItem =
      mode_ == ProtocolMode::Diag && (requestBuffer_[0] == kNvRead || requestBuffer_[0] == kNvWrite);
  const AnswerRule rule{AnswerEnd::ClosingFlag, timeoutMs, nvItem ? kNvPollMs : kPollMs, 0};
  const auto requestLength = static_cast<std::size_t>(requestLength_);

  int result = 1;
  for (std::uint32_t attempt = 0; attempt < count; ++attempt) {
    LogExchange(requestBuffer_.data(), requestLength, 1);
    if (port_.Write(requestBuffer_.data(), requestLength) < requestLength) {
      lastError_ = kTextCannotSend;
      result = 0;
      continue;
    }
    const Answer answer =
        AwaitAnswer(port_, clock_, rule, AnswerStart{clock_.TickCount(), 0}, answer_.data(), answer_.size());
    if (answer.length == 0) {
      lastError_ = kTextCannotReceive;
      result = 0;
      continue;
    }
    if (answer.overflow) {
      lastError_ = kTextTooLarge;
      result = 0;
      continue;
    }
    answerLength_ = static_cast<std::uint16_t>(answer.length);
    LogExchange(answer_.data(), answerLength_, 0);
    switch (mode_) {
      case ProtocolMode::Diag:
        if (answer_[0] == requestParams_[0]) {
          result = ParseResponse();
          if (result != 0) return result;
        } else {
          lastError_ = DiagErrorText(answer_[0]);
          result = 0;
        }
        break;
      case ProtocolMode::DmssDownload:
      case ProtocolMode::Streaming:
        result = ParseResponse();
        if (result != 0) return result;
        break;
      case ProtocolMode::Raw:
        // Every attempt is made; the caller inspects the last answer.
        break;
    }
  }
  return result;
}

int ProtocolEngine::ParseResponse() {
  rawAnswerLength_ = answerLength_;
  const DecodeResult decoded = DecodeFrame(answer_.data(), answerLength_, WantsLeadingFlag(mode_));
  if (!decoded.ok || decoded.length < 2) {
    lastError_ = decoded.ok ? kTextBadCrcSingle : decoded.reason;
    return 0;
  }
  payloadLength_ = decoded.length - 2;
  // Fields past a short answer read as zero, not as leftovers of the frame.
  std::fill(answer_.begin() + static_cast<std::ptrdiff_t>(payloadLength_), answer_.end(), 0);
  answerLength_ = 0;
  responseRecord_[0] = answer_[0];
  int accepted = 0;
  switch (mode_) {
    case ProtocolMode::Diag:
      accepted = DecodeDiag();
      break;
    case ProtocolMode::DmssDownload:
      accepted = DecodeDmss();
      break;
    case ProtocolMode::Streaming:
      accepted = DecodeStream();
      break;
    case ProtocolMode::Raw:
      accepted = 0;
      break;
  }
  return accepted != 0 ? 1 : 0;
}

int ProtocolEngine::UnframeRawAnswer() {
  rawAnswerLength_ = answerLength_;
  const DecodeResult decoded = DecodeFrame(answer_.data(), answerLength_, false);
  if (!decoded.ok || decoded.length < 2) {
    answerLength_ = 0;
    payloadLength_ = 0;
    return 0;
  }
  payloadLength_ = decoded.length - 2;
  std::fill(answer_.begin() + static_cast<std::ptrdiff_t>(payloadLength_), answer_.end(), 0);
  answerLength_ = static_cast<std::uint16_t>(payloadLength_);
  return 1;
}

int ProtocolEngine::StreamTransact() {
  if (BuildFrame() == 0) {
    lastError_ = kTextRequestTooLarge;
    return 0;
  }
  const auto requestLength = static_cast<std::size_t>(requestLength_);
  LogExchange(requestBuffer_.data(), requestLength, 1);
  // Answers to earlier blocks may still be queued: keep them.
  const std::size_t queuedBefore = port_.BytesWaiting();
  if (port_.WriteKeepInput(requestBuffer_.data(), requestLength) < requestLength) {
    lastError_ = kTextCannotSend;
    return 0;
  }
  const std::uint32_t start = clock_.TickCount();
  const AnswerRule rule{AnswerEnd::ClosingFlag, kStreamWaitMs, kStreamFirstPollMs, 1};
  const Answer answer =
      AwaitAnswer(port_, clock_, rule, AnswerStart{start, queuedBefore}, answer_.data(), answer_.size());
  lastError_ = Format("time is %d(ms)", static_cast<int>(clock_.TickCount() - start));
  if (answer.length == 0) return 1;  // counts as sent; its acknowledgement may come later

  answerLength_ = static_cast<std::uint16_t>(answer.length);
  LogExchange(answer_.data(), answerLength_, 0);
  ackCount_ = 0;
  const SplitResult split = SplitFrames(answer_.data(), answerLength_,
                                        [this](const std::uint8_t* payload, std::size_t length) {
                                          return HandleStreamWriteFrame(payload, length);
                                        });
  if (!split.ok) {
    if (split.reason != nullptr) lastError_ = split.reason;
    return 0;
  }
  return 1;
}

bool ProtocolEngine::HandleStreamWriteFrame(const std::uint8_t* payload, std::size_t length) {
  if (length == 0) return true;
  switch (payload[0]) {
    case kStreamBlockWritten:
      // A block-written frame too short to carry an address is ignored.
      if (length >= 5 && ackCount_ < kAckListSize) ackAddresses_[ackCount_++] = LoadLe32(payload + 1);
      return true;
    case kStreamError:
      lastError_ = StreamErrorText(LoadLe32Partial(payload + 1, length - 1));
      return false;
    default:
      return true;
  }
}

int ProtocolEngine::Fail(const char* format) {
  scratch_ = Format(format, lastError_.c_str());
  lastError_ = scratch_;
  return 0;
}

void ProtocolEngine::PrepareRaw(const std::uint8_t* payload, std::size_t length) {
  ResetBuffers();
  mode_ = ProtocolMode::Raw;
  requestParams_[0] = payload[0];
  std::copy_n(payload, length, requestBuffer_.begin());
  requestLength_ = static_cast<int>(length);
}

bool ProtocolEngine::RawAnswerMatches(const std::uint8_t* header, std::size_t headerLength,
                                      std::size_t needed) {
  if (UnframeRawAnswer() == 0) return false;
  if (payloadLength_ < std::max(headerLength, needed)) return false;
  return std::equal(header, header + headerLength, answer_.begin());
}

}  // namespace lx70
