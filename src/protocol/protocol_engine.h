// The protocol engine: the one object through which a line talks to its
// stick on the DIAG port. It owns the port, the request and answer buffers,
// the parameter and response records and the line's LastError text, and it
// runs every request/answer exchange of the DIAG, DMSS download and
// streaming download protocols. Every command is one operation here.
//
// Threads: one engine per line; only that line's job or port-search thread
// uses it, one at a time. No locks.
//
// Results: every operation returns 1 on success and 0 on failure, never
// throws. A failure leaves its reason in LastError, wrapped by each layer as
// "<own text>, Since <text below>". LastError is never cleared when a
// command starts, so a command without a text of its own reports whatever
// reason the layers below left.
//
// Time: every wait and time-out goes through the injected Clock. A time-out
// is per attempt, measured from the write. An answer is read as it arrives
// and is complete as soon as it ends with a closing flag (link/answer_wait.h),
// or when it has stopped growing for one poll interval (10 ms, 30 ms for NV
// items, 2, 3, 4 ... ms for a stream write): there is no length field.
// Nothing arriving within the time-out is a failed attempt ("Port Cannot
// Receive Desired Data from the Phone"), except for stream writes, where
// silence for 60000 ms counts as sent (its acknowledgement may come with a
// later block's answer).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/framing.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/serial_channel.h"
#include "protocol/challenge_answer.h"

namespace lx70 {

enum class ProtocolMode : std::int32_t { Diag = 0, DmssDownload = 1, Streaming = 2, Raw = 3 };

// Caller-side record sizes.
inline constexpr std::size_t kNvItemSize = 128, kVersionSlotsSize = 302, kVersionSlotWidth = 31,
                             kBuildTextSize = 256, kChallengeSize = 8, kChallengeAnswerSize = 16,
                             kDownloadCheckBlockSize = 128, kFlashParametersSize = 212,
                             kAnswerBufferSize = 1024;

// Engine records and limits.
inline constexpr std::size_t kRequestParamsSize = 1040;
inline constexpr std::size_t kResponseRecordSize = 308;
inline constexpr std::size_t kBlobSize = 1024;
inline constexpr std::size_t kAckListSize = 64;
inline constexpr std::size_t kVersionSlotCount = 9;
// Data of a stream write or DMSS write starts at parameter byte 9.
inline constexpr std::size_t kWriteDataOffset = 9;
inline constexpr std::size_t kMaxStreamWriteData = kRequestParamsSize - kWriteDataOffset;
inline constexpr std::size_t kMaxDmssWriteData = 1017;
// The largest payload any builder makes: a stream write of the whole
// parameter record (1 code byte, 4 address bytes, data).
inline constexpr std::size_t kMaxRequestPayload = 1 + 4 + kMaxStreamWriteData;
// Sized for the worst case (every payload and FCS byte escaped).
inline constexpr std::size_t kRequestBufferSize = MaxFrameSize(kMaxRequestPayload);
inline constexpr std::size_t kVersionSlotsOffset = 1;  // slots' place in the response record

inline constexpr const char* kDefaultServiceCode = "000000";

// Transport texts left in LastError by the exchanges.
inline constexpr const char* kTextCannotSend = "Port Cannot Send desired data to the Phone";
inline constexpr const char* kTextCannotReceive = "Port Cannot Receive Desired Data from the Phone";
inline constexpr const char* kTextTooLarge = "The Received Data from the Phone is Too Large";
// A request that cannot fit the engine's records is refused before sending.
inline constexpr const char* kTextRequestTooLarge = "the Request Data is Too Large";

class ProtocolEngine {
 public:
  ProtocolEngine(SerialDevices& devices, Clock& clock);
  virtual ~ProtocolEngine();  // closes the port
  ProtocolEngine(const ProtocolEngine&) = delete;
  ProtocolEngine& operator=(const ProtocolEngine&) = delete;

  // The line's DIAG port; owners open and close it directly.
  SerialPort& Port();
  const std::string& LastError() const;
  // Jobs store their own texts (e.g. "Line%d :\tOpen armprg.bin fail!").
  void SetLastError(std::string text);
  ProtocolMode Mode() const;
  void SetMode(ProtocolMode mode);
  // The six-digit service programming code sent by SendSpc (default
  // "000000"). A code that is not six ASCII digits is ignored and the old one
  // kept. The code is never put into LastError or any other text.
  void SetServiceCode(std::string code);
  static bool IsValidServiceCode(std::string_view code);

  // ---- engine core ----
  // Empties the scratch text, the blob, the answer and the request; leaves
  // LastError, the records, the AckList and the mode alone.
  void ResetBuffers();
  // Builds the payload (from RequestParams, or in Raw mode the bytes the
  // caller put into the request buffer) and frames it into the request
  // buffer. Returns the framed length; 0 when the payload cannot be built.
  int BuildFrame();
  // Sends the same frame up to attempts times (low 8 bits count; 0 sends
  // nothing and returns 1). Diag, DmssDownload and Streaming return at the
  // first accepted answer; Raw makes every attempt and returns 1 only if no
  // attempt failed in transport, leaving the last answer still framed in the
  // answer buffer (see UnframeRawAnswer).
  int Transact(std::uint32_t attempts, std::uint32_t timeoutMs);
  // One stream-write exchange: keeps earlier unread answers, waits up to
  // 60000 ms for this block's answer, splits the answer into frames and fills the
  // AckList. Always leaves "time is %d(ms)" in LastError unless a frame failed.
  int StreamTransact();
  // Unframes the answer buffer and runs the mode's decoder into the
  // response record. 1 when both succeeded.
  int ParseResponse();
  // Called with every request sent (direction 1) and answer read (0).
  // Records nothing; always 1.
  int LogExchange(const std::uint8_t* data, std::size_t length, int direction);
  // Unframes a Raw-mode answer in place: afterwards the answer buffer holds
  // the payload (check bytes removed) and AnswerLength() its length. 0 when
  // the answer is not an intact frame.
  int UnframeRawAnswer();

  // The AckList: flash addresses acknowledged in the latest stream-write answer.
  std::uint8_t AckCount() const;
  const std::uint32_t* AckAddresses() const;

  // Records and buffers, for callers that drive BuildFrame/Transact themselves.
  std::uint8_t* RequestParams() { return requestParams_.data(); }
  const std::uint8_t* ResponseRecord() const { return responseRecord_.data(); }
  std::uint8_t* RequestBuffer() { return requestBuffer_.data(); }
  int RequestLength() const { return requestLength_; }
  // In Raw mode: the payload length the caller placed in the request buffer.
  void SetRequestLength(int length) { requestLength_ = length; }
  const std::uint8_t* AnswerBuffer() const { return answer_.data(); }
  std::uint16_t AnswerLength() const { return answerLength_; }
  // Length of the last answer as it arrived, before unframing.
  std::uint16_t RawAnswerLength() const { return rawAnswerLength_; }

  // ---- DIAG (normal firmware) ----
  int ReadEsn(std::uint32_t* esn);
  int GetBuildText(std::uint8_t* out /*256*/);
  int GetFourVersions(std::uint8_t* slots /*302*/);
  // data is sent as the request's data field and replaced by the answer's.
  int ReadNvItem(std::uint16_t item, std::uint8_t* data /*128, in and out*/, std::uint16_t* status);
  int WriteNvItem(std::uint16_t item, const std::uint8_t* data /*128*/, std::uint16_t* status);
  int GoOffline();
  int ResetPhone();
  int EnterMode4();
  int SwitchToDownloader();
  int SendSpc();
  int SendCommand5C();
  int QueryStatus040E();
  // Raw subsystem packets.
  int DownloadCheck(const std::uint8_t* block /*128*/, std::uint8_t subsystemId);
  int SetFlagAA(std::uint8_t value);
  int SetAutorun(std::uint8_t value);
  int GetChallenge(std::uint8_t* challenge /*8*/);
  int SendChallengeAnswer(const std::uint8_t* answer /*16*/);
  // Plain-text probe "AT$LXDMG" on the DIAG port.
  int SwitchPortToDiag();
  int CheckCommunication();

  // ---- DMSS download (boot code) ----
  int DmssNop();
  int DmssGetParameters(std::uint8_t* record /*212*/);
  // length at most 1017; a longer block is refused (0) without sending.
  int DmssWrite(const std::uint8_t* data, std::uint32_t address, std::uint16_t length);
  int DmssGo(std::uint16_t segment, std::uint16_t offset);
  int DmssReset();

  // ---- Streaming download (flash programmer) ----
  int StreamHello();
  int StreamNop();
  int StreamSecurityMode();
  // length at most 1024; longer is refused (0) without sending.
  int StreamPartitionTable(const std::uint8_t* table, std::uint32_t length);
  int StreamOpenMultiImage(std::uint8_t type, const std::uint8_t* header, std::uint32_t headerLength);
  // length at most kMaxStreamWriteData; longer is refused (0) without sending.
  int StreamWrite(const std::uint8_t* data, std::uint32_t address, std::uint32_t length);
  int StreamClose();
  int StreamReset();

 private:
  // Payload builders: write the mode's payload into payload_, return its
  // length, or kNoPayload when the parameters do not fit the records.
  static constexpr std::size_t kNoPayload = static_cast<std::size_t>(-1);
  std::size_t BuildDiagPayload();
  std::size_t BuildDmssPayload();
  std::size_t BuildStreamPayload();
  // Answer decoders over the unframed payload; nonzero when accepted.
  int DecodeDiag();
  int DecodeDmss();
  int DecodeStream();
  bool HandleStreamWriteFrame(const std::uint8_t* payload, std::size_t length);

  // Wraps LastError in the command's text ("..., Since %s") and returns 0.
  int Fail(const char* format);
  // Sets up a Raw command: payload bytes into the request buffer.
  void PrepareRaw(const std::uint8_t* payload, std::size_t length);
  // After a Raw Transact: true when the answer unframes, starts with header
  // and holds at least needed payload bytes.
  bool RawAnswerMatches(const std::uint8_t* header, std::size_t headerLength, std::size_t needed);
  int ModeChange(std::uint16_t mode, std::uint32_t timeoutMs, const char* failText);
  int StreamSimple(std::uint8_t code, std::uint32_t attempts, std::uint32_t timeoutMs,
                   const char* failText);
  int DmssSimple(std::uint8_t code, std::uint32_t attempts, std::uint32_t timeoutMs,
                 const char* failText);

  SerialPort port_;
  Clock& clock_;
  std::uint8_t ackCount_ = 0;
  std::array<std::uint32_t, kAckListSize> ackAddresses_{};
  std::array<std::uint8_t, kRequestParamsSize> requestParams_{};
  std::array<std::uint8_t, kResponseRecordSize> responseRecord_{};
  int requestLength_ = 0;
  std::array<std::uint8_t, kRequestBufferSize> requestBuffer_{};
  std::array<std::uint8_t, kMaxRequestPayload> payload_{};
  std::uint16_t answerLength_ = 0;
  std::size_t payloadLength_ = 0;  // of the last unframed answer
  std::array<std::uint8_t, kAnswerBufferSize> answer_{};
  std::string lastError_;
  std::string scratch_;
  ProtocolMode mode_ = ProtocolMode::Diag;
  std::array<std::uint8_t, kBlobSize> blob_{};
  std::uint32_t blobLength_ = 0;
  std::uint16_t rawAnswerLength_ = 0;
  std::string serviceCode_ = kDefaultServiceCode;
};

}  // namespace lx70
