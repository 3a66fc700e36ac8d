// The thin exchange core under the protocol engine: one request frame out,
// its answer in. It owns the line's DIAG port, the request and answer
// buffers and the LastError text; the command sets (diag_commands.cpp,
// dmss_commands.cpp, streaming_commands.cpp) build their payloads with a
// ByteWriter, name each command's code, attempts, time-out and text in a
// CommandRule, and read the answer through a ByteReader.
//
// Threads: one core per line, used by one thread at a time. No locks.
//
// Results: 1 on success, 0 on failure, never throws; a failure leaves its
// reason in LastError, which is never cleared when a command starts.
//
// Time: every wait and time-out goes through the Clock. A time-out is per
// attempt, measured from the write. An answer is read as it arrives and is
// complete as soon as it ends with a closing flag, or when it has stopped
// growing for one poll interval (10 ms, 30 ms for NV items, 2, 3, 4 ... ms
// for a stream write; link/answer_wait.h). Nothing within the time-out is a
// failed attempt ("Port Cannot Receive Desired Data from the Phone").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/framing.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/serial_channel.h"
#include "protocol/byte_cursor.h"

namespace lx70 {

enum class ProtocolMode : std::int32_t { Diag = 0, DmssDownload = 1, Streaming = 2, Raw = 3 };

// One command of a set.
struct CommandRule {
  std::uint8_t code = 0;
  ProtocolMode mode = ProtocolMode::Diag;
  // Sends of the same frame at most (only the low 8 bits count; 0 sends
  // nothing and succeeds).
  std::uint32_t attempts = 1;
  std::uint32_t timeoutMs = 0;
  // The quiet time after which a growing answer is taken as it stands.
  std::uint32_t pollMs = 10;
  // The command's own text around the reason ("..., Since %s"); null: the
  // reason stands alone.
  const char* failText = nullptr;
};

inline constexpr std::size_t kAnswerBufferSize = 1024;
// The largest payload any command builds: a stream write of 1031 data bytes
// behind its code and address.
inline constexpr std::size_t kMaxStreamWriteData = 1031;
inline constexpr std::size_t kMaxRequestPayload = 1 + 4 + kMaxStreamWriteData;
// Sized for the worst case (every payload and FCS byte escaped).
inline constexpr std::size_t kRequestBufferSize = MaxFrameSize(kMaxRequestPayload);

// Transport texts left in LastError by the exchanges.
inline constexpr const char* kTextCannotSend = "Port Cannot Send desired data to the Phone";
inline constexpr const char* kTextCannotReceive = "Port Cannot Receive Desired Data from the Phone";
inline constexpr const char* kTextTooLarge = "The Received Data from the Phone is Too Large";
// A request that cannot fit the buffers is refused before sending.
inline constexpr const char* kTextRequestTooLarge = "the Request Data is Too Large";

// Whether an intact answer's payload is an acceptance; null when it is,
// else the reason (the stick's refusal) for LastError.
using AnswerCheck = const char* (*)(ByteReader payload);

// One finished exchange, for a watcher (the --verbose transcript): the
// command's name ("diag.nv-read", "dmss.write", "stream.open"), the clock
// time from the first send to the verdict, and the verdict.
struct ExchangeRecord {
  std::string_view name;
  std::uint32_t ms = 0;
  bool ok = false;
};
using ExchangeObserver = std::function<void(const ExchangeRecord&)>;

// The name of the request whose payload starts with these bytes in mode
// (the first one or three bytes are enough).
std::string_view ExchangeName(ProtocolMode mode, const std::uint8_t* payload, std::size_t length);

class ExchangeCore {
 public:
  ExchangeCore(SerialDevices& devices, Clock& clock);
  ~ExchangeCore();  // closes the port
  ExchangeCore(const ExchangeCore&) = delete;
  ExchangeCore& operator=(const ExchangeCore&) = delete;

  SerialPort& Port() { return port_; }
  Clock& LineClock() { return clock_; }
  const std::string& LastError() const { return lastError_; }
  void SetLastError(std::string text) { lastError_ = std::move(text); }
  ProtocolMode Mode() const { return mode_; }
  void SetMode(ProtocolMode mode) { mode_ = mode; }

  // A writer over the request payload buffer, for the next exchange.
  ByteWriter Request() { return ByteWriter(payload_.data(), payload_.size()); }

  // Frames the payload for command.mode and sends it up to command.attempts
  // times. Diag, DmssDownload and Streaming return 1 at the first accepted
  // answer (a Diag answer must start with the command's code; check, when
  // given, judges the others). Raw makes every attempt and returns 1 only if
  // no attempt failed in transport; its last answer stays framed for
  // UnframeRaw. A request that did not fit its writer is refused unsent.
  int Transact(const CommandRule& command, const ByteWriter& request, AnswerCheck check = nullptr);

  // One stream write: keeps earlier unread answers queued, waits up to
  // waitMs for the answer, leaves "time is %d(ms)" in LastError. 1 with an
  // answer in RawAnswer(), 0 when sending failed, -1 when nothing came.
  int StreamExchange(const ByteWriter& request, std::uint32_t waitMs);

  // Sends text as it is (no framing) and reads a reply that ends with a
  // result line, at most capacity bytes, waiting up to waitMs.
  std::string_view TextExchange(std::string_view text, std::uint32_t waitMs, std::size_t capacity);

  // After Transact: the unframed payload of the accepted answer (check
  // bytes removed); fields past its end read as zero.
  ByteReader AnswerPayload() const { return ByteReader(answer_.data(), payloadLength_); }
  // Length of the last answer as it arrived, before unframing.
  std::uint16_t RawAnswerLength() const { return rawAnswerLength_; }
  // The last answer as it arrived (stream writes split it themselves).
  std::uint8_t* RawAnswer() { return answer_.data(); }
  std::size_t RawAnswerBytes() const { return answerLength_; }
  // Unframes a Raw-mode answer in place; false when it is not an intact frame.
  bool UnframeRaw();

  // Wraps LastError in the command's text ("..., Since %s") and returns 0.
  int Fail(const char* format);

  // Called on the exchanging thread after every Transact and StreamExchange;
  // empty: nobody watches. Set while no exchange runs.
  void SetObserver(ExchangeObserver observer) { observer_ = std::move(observer); }

 private:
  int TransactOnce(const CommandRule& command, const ByteWriter& request, AnswerCheck check);
  int StreamExchangeOnce(const ByteWriter& request, std::uint32_t waitMs);
  void Report(const ByteWriter& request, std::uint32_t start, bool ok);

  // Unframes the answer and checks it; 1 when accepted.
  int Accept(ProtocolMode mode, AnswerCheck check);

  SerialPort port_;
  Clock& clock_;
  ProtocolMode mode_ = ProtocolMode::Diag;
  std::array<std::uint8_t, kMaxRequestPayload> payload_{};
  std::array<std::uint8_t, kRequestBufferSize> frame_{};
  std::array<std::uint8_t, kAnswerBufferSize> answer_{};
  std::size_t answerLength_ = 0;    // bytes read for the last answer
  std::size_t payloadLength_ = 0;   // of the last unframed answer
  std::uint16_t rawAnswerLength_ = 0;
  std::string lastError_;
  ExchangeObserver observer_;
};

}  // namespace lx70
