#include "protocol/exchange_core.h"

#include "base/text.h"
#include "link/answer_wait.h"
#include "protocol/status_texts.h"

namespace lx70 {
namespace {

constexpr std::uint32_t kStreamFirstPollMs = 2;  // growing by 1 ms as the answer grows

bool WantsLeadingFlag(ProtocolMode mode) {
  return mode == ProtocolMode::DmssDownload || mode == ProtocolMode::Streaming;
}

}  // namespace

ExchangeCore::ExchangeCore(SerialDevices& devices, Clock& clock) : port_(devices), clock_(clock) {}

ExchangeCore::~ExchangeCore() { port_.Close(); }

int ExchangeCore::Fail(const char* format) {
  // The new text is complete before it replaces the old one, so the old reason can be part of it.
  // Repeated calls nest the texts.
  lastError_ = Format(format, lastError_.c_str());
  return 0;
}

std::string_view ExchangeName(ProtocolMode mode, const std::uint8_t* payload, std::size_t length) {
  const std::uint8_t code = length > 0 ? payload[0] : 0;
  switch (mode) {
    case ProtocolMode::Diag:
    case ProtocolMode::Raw:
      switch (code) {
        case 0x01: return "diag.esn";
        case 0x26: return "diag.nv-read";
        case 0x27: return "diag.nv-write";
        case 0x29: return "diag.mode-change";
        case 0x39: return "diag.versions";
        case 0x3A: return "diag.downloader";
        case 0x41: return "diag.spc";
        case 0x5C: return "diag.5c";
        case 0x7C: return "diag.build";
        case 0x4B: {
          const std::uint8_t subsystem = length > 1 ? payload[1] : 0;
          const std::uint8_t command = length > 2 ? payload[2] : 0;
          if (subsystem == 0xAA) return "diag.flag-aa";
          if (subsystem == 0xA1) return "diag.autorun";
          if (subsystem == 0x04) return "diag.query040e";
          if (subsystem == 0xA3 && command == 0x05) return "diag.download-check";
          if (subsystem == 0xA3 && command == 0x06) return "diag.challenge";
          if (subsystem == 0xA3 && command == 0x07) return "diag.challenge-answer";
          return "diag.subsystem";
        }
        default: return "diag.other";
      }
    case ProtocolMode::DmssDownload:
      switch (code) {
        case 0x05: return "dmss.go";
        case 0x06: return "dmss.nop";
        case 0x07: return "dmss.params";
        case 0x0A: return "dmss.reset";
        case 0x0F: return "dmss.write";
        default: return "dmss.other";
      }
    case ProtocolMode::Streaming:
      switch (code) {
        case 0x01: return "stream.hello";
        case 0x07: return "stream.write";
        case 0x09: return "stream.nop";
        case 0x0B: return "stream.reset";
        case 0x15: return "stream.close";
        case 0x17: return "stream.security";
        case 0x19: return "stream.partition";
        case 0x1B: return "stream.open";
        default: return "stream.other";
      }
  }
  return "other";
}

void ExchangeCore::Report(const ByteWriter& request, std::uint32_t start, bool ok) {
  if (!observer_) return;
  const std::size_t length = request.Ok() ? request.Length() : 0;
  observer_(ExchangeRecord{ExchangeName(mode_, payload_.data(), length), clock_.TickCount() - start, ok});
}

int ExchangeCore::Transact(const CommandRule& command, const ByteWriter& request, AnswerCheck check) {
  const std::uint32_t start = observer_ ? clock_.TickCount() : 0;
  const int result = TransactOnce(command, request, check);
  Report(request, start, result != 0);
  return result;
}

int ExchangeCore::StreamExchange(const ByteWriter& request, std::uint32_t waitMs) {
  const std::uint32_t start = observer_ ? clock_.TickCount() : 0;
  const int result = StreamExchangeOnce(request, waitMs);
  Report(request, start, result == 1);
  return result;
}

int ExchangeCore::TransactOnce(const CommandRule& command, const ByteWriter& request, AnswerCheck check) {
  mode_ = command.mode;
  answerLength_ = 0;
  payloadLength_ = 0;
  const std::size_t frameLength =
      request.Ok() ? EncodeFrame(payload_.data(), request.Length(), WantsLeadingFlag(mode_), frame_.data(), frame_.size())
                   : 0;
  if (frameLength == 0) {
    lastError_ = kTextRequestTooLarge;
    return 0;
  }
  const std::uint32_t count = command.attempts & 0xFF;
  if (count == 0) return 1;
  const AnswerRule rule{AnswerEnd::ClosingFlag, command.timeoutMs, command.pollMs, 0};

  int result = 1;
  for (std::uint32_t attempt = 0; attempt < count; ++attempt) {
    if (port_.Write(frame_.data(), frameLength) < frameLength) {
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
    answerLength_ = answer.length;
    switch (mode_) {
      case ProtocolMode::Diag:
        // The first byte as it arrived: the command's code, or the stick's
        // error code.
        if (answer_[0] != command.code) {
          lastError_ = DiagErrorText(answer_[0]);
          result = 0;
          break;
        }
        [[fallthrough]];
      case ProtocolMode::DmssDownload:
      case ProtocolMode::Streaming:
        result = Accept(mode_, check);
        if (result != 0) return result;
        break;
      case ProtocolMode::Raw:
        // Every attempt is made; the caller inspects the last answer.
        break;
    }
  }
  return result;
}

int ExchangeCore::Accept(ProtocolMode mode, AnswerCheck check) {
  // Kept separately because GetFourVersions picks its text widths by the length before unframing.
  rawAnswerLength_ = static_cast<std::uint16_t>(answerLength_);
  const DecodeResult decoded = DecodeFrame(answer_.data(), answerLength_, WantsLeadingFlag(mode));
  if (!decoded.ok || decoded.length < 2) {
    lastError_ = decoded.ok ? kTextBadCrcSingle : decoded.reason;
    return 0;
  }
  // The decoded length includes two trailing check bytes: 7 decoded bytes leave 5, enough for a
  // code and a four-byte number.
  payloadLength_ = decoded.length - 2;
  if (check != nullptr) {
    if (const char* reason = check(AnswerPayload())) {
      lastError_ = reason;
      return 0;
    }
  }
  return 1;
}

// Decodes as Accept does, but leaves lastError_ alone. On failure the payload length returns to 0.
bool ExchangeCore::UnframeRaw() {
  rawAnswerLength_ = static_cast<std::uint16_t>(answerLength_);
  const DecodeResult decoded = DecodeFrame(answer_.data(), answerLength_, false);
  if (!decoded.ok || decoded.length < 2) {
    payloadLength_ = 0;
    return false;
  }
  payloadLength_ = decoded.length - 2;
  return true;
}

int ExchangeCore::StreamExchangeOnce(const ByteWriter& request, std::uint32_t waitMs) {
  mode_ = ProtocolMode::Streaming;
  answerLength_ = 0;
  payloadLength_ = 0;
  const std::size_t frameLength =
      request.Ok() ? EncodeFrame(payload_.data(), request.Length(), true, frame_.data(), frame_.size()) : 0;
  if (frameLength == 0) {
    lastError_ = kTextRequestTooLarge;
    return 0;
  }
  // Answers to earlier blocks may still be queued: keep them.
  const std::size_t queuedBefore = port_.BytesWaiting();
  if (port_.WriteKeepInput(frame_.data(), frameLength) < frameLength) {
    lastError_ = kTextCannotSend;
    return 0;
  }
  const std::uint32_t start = clock_.TickCount();
  const AnswerRule rule{AnswerEnd::ClosingFlag, waitMs, kStreamFirstPollMs, 1};
  const Answer answer =
      AwaitAnswer(port_, clock_, rule, AnswerStart{start, queuedBefore}, answer_.data(), answer_.size());
  lastError_ = Format("time is %d(ms)", static_cast<int>(clock_.TickCount() - start));
  answerLength_ = answer.length;
  return answer.length != 0 ? 1 : -1;
}

std::string_view ExchangeCore::TextExchange(std::string_view text, std::uint32_t waitMs, std::size_t capacity) {
  answerLength_ = 0;
  payloadLength_ = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // An empty view stands for a failed write as well as for silence; neither sets lastError_.
  if (port_.Write(bytes, text.size()) < text.size()) return {};
  const AnswerRule rule{AnswerEnd::ResultLine, waitMs, waitMs, 0};
  const Answer answer = AwaitAnswer(port_, clock_, rule, AnswerStart{clock_.TickCount(), 0}, answer_.data(),
                                    std::min(capacity, answer_.size()));
  answerLength_ = answer.length;
  // The view points into answer_ and must be used before the next exchange overwrites it.
  return std::string_view(reinterpret_cast<const char*>(answer_.data()), answer.length);
}

}  // namespace lx70
