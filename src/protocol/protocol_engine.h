// The protocol engine: the one object through which a line talks to its
// stick on the DIAG port. Every command of the DIAG, DMSS download and
// streaming download protocols is one operation here; each command set
// lives in its own file (diag_commands.cpp, dmss_commands.cpp,
// streaming_commands.cpp) as a constexpr table of its commands, and every
// exchange runs through the exchange core (exchange_core.h), whose
// contract on threads, results, LastError and time holds for every
// operation.
//
// LastError is wrapped by each layer as "<own text>, Since <text below>"; a
// command without a text of its own reports whatever reason the layers
// below left. Stream writes are the exception to "nothing within the
// time-out fails": silence for 60000 ms counts as sent (the acknowledgement
// may come with a later block's answer).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/serial_channel.h"
#include "protocol/exchange_core.h"

namespace lx70 {

// Caller-side record sizes.
inline constexpr std::size_t kNvItemSize = 128, kVersionSlotsSize = 302, kVersionSlotWidth = 31,
                             kBuildTextSize = 256, kChallengeSize = 8, kChallengeAnswerSize = 16,
                             kDownloadCheckBlockSize = 128, kFlashParametersSize = 212;

inline constexpr std::size_t kBlobSize = 1024;  // partition table, image header

// Image types whose open carries the image header, and those whose open
// sends only the type.
constexpr bool StreamTypeWithHeader(std::uint8_t type) { return type == 4 || type == 5 || type == 10; }
constexpr bool StreamTypeWithoutHeader(std::uint8_t type) {
  return type == 1 || type == 2 || type == 3 || type == 9;
}
inline constexpr std::size_t kAckListSize = 64;
inline constexpr std::size_t kVersionSlotCount = 9;
inline constexpr std::size_t kMaxDmssWriteData = 1017;

inline constexpr const char* kDefaultServiceCode = "000000";

class ProtocolEngine {
 public:
  ProtocolEngine(SerialDevices& devices, Clock& clock);
  virtual ~ProtocolEngine() = default;  // the core closes the port
  ProtocolEngine(const ProtocolEngine&) = delete;
  ProtocolEngine& operator=(const ProtocolEngine&) = delete;

  // The line's DIAG port; owners open and close it directly.
  SerialPort& Port() { return core_.Port(); }
  const std::string& LastError() const { return core_.LastError(); }
  // Jobs store their own texts (e.g. "Line%d :\tOpen armprg.bin fail!").
  void SetLastError(std::string text) { core_.SetLastError(std::move(text)); }
  // The protocol of the latest exchange (the view tells the downloader by it).
  ProtocolMode Mode() const { return core_.Mode(); }
  void SetMode(ProtocolMode mode) { core_.SetMode(mode); }
  // Watches every exchange of the engine (ExchangeCore::SetObserver).
  void SetExchangeObserver(ExchangeObserver observer) { core_.SetObserver(std::move(observer)); }
  // The six-digit service programming code sent by SendSpc (default
  // "000000"). A code that is not six ASCII digits is ignored and the old one
  // kept. The code is never put into LastError or any other text.
  void SetServiceCode(std::string code);
  static bool IsValidServiceCode(std::string_view code);

  // The flash addresses acknowledged in the latest stream-write answer.
  std::uint8_t AckCount() const { return ackCount_; }
  const std::uint32_t* AckAddresses() const { return ackAddresses_.data(); }
  // Length of the last answer as it arrived, before unframing.
  std::uint16_t RawAnswerLength() const { return core_.RawAnswerLength(); }

  // ---- DIAG (normal firmware) ----
  int ReadEsn(std::uint32_t* esn);
  int GetBuildText(std::uint8_t* out /*256*/);
  int GetFourVersions(std::uint8_t* slots /*kVersionSlotsSize*/);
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
  // Raw subsystem packets; their answers are unframed before they are tested.
  int DownloadCheck(const std::uint8_t* block /*128*/, std::uint8_t subsystemId);
  int SetFlagAA(std::uint8_t value);
  int SetAutorun(std::uint8_t value);
  int GetChallenge(std::uint8_t* challenge /*8*/);
  int SendChallengeAnswer(const std::uint8_t* answer /*16*/);
  // Plain-text probe "AT$LXDMG" on the DIAG port.
  int SwitchPortToDiag();
  int CheckCommunication();
  // The same, with the ESN when it was read (*esnRead).
  int CheckCommunication(std::uint32_t* esn, bool* esnRead);

  // ---- DMSS download (boot code) ----
  int DmssNop();
  int DmssGetParameters(std::uint8_t* record /*kFlashParametersSize*/);
  // length at most 1017; a longer block is refused (0) without sending.
  int DmssWrite(const std::uint8_t* data, std::uint32_t address, std::uint16_t length);
  int DmssGo(std::uint16_t segment, std::uint16_t offset);
  int DmssReset();

  // ---- Streaming download (flash programmer) ----
  int StreamHello();
  int StreamNop();
  // StreamNop that counts only the programmer's own answers (its no-op
  // answer, or its error answer, such as "Command out of sequence" before a
  // hello): a probe of a stick that may be in its normal firmware must not
  // take the firmware's refusal of an unknown command for a programmer.
  int ProbeStreamNop();
  int StreamSecurityMode();
  // length at most 1024; longer is refused (0) without sending.
  int StreamPartitionTable(const std::uint8_t* table, std::uint32_t length);
  // The open of an image of this type: with the header for the types that
  // carry one (StreamTypeWithHeader), with the type alone for those without
  // one, with the command byte alone for any other type.
  int StreamOpenMultiImage(std::uint8_t type, const std::uint8_t* header, std::uint32_t headerLength);
  // length at most kMaxStreamWriteData; longer is refused (0) without sending.
  // Splits the answer into frames and fills the AckList.
  int StreamWrite(const std::uint8_t* data, std::uint32_t address, std::uint32_t length);
  int StreamClose();
  int StreamReset();

 private:
  // A Raw subsystem packet: after Transact, true when the answer unframes,
  // starts with header and holds at least needed payload bytes.
  bool RawAnswerMatches(const std::uint8_t* header, std::size_t headerLength, std::size_t needed);
  int ModeChange(const CommandRule& command, std::uint16_t mode);
  // A command whose request is its code alone (plus fixed bytes).
  int Simple(const CommandRule& command, AnswerCheck check = nullptr);
  bool HandleStreamWriteFrame(const std::uint8_t* payload, std::size_t length);

  ExchangeCore core_;
  std::uint8_t ackCount_ = 0;
  std::array<std::uint32_t, kAckListSize> ackAddresses_{};
  std::string serviceCode_ = kDefaultServiceCode;
};

}  // namespace lx70
