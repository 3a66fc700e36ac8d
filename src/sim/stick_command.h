// The requests the simulated stick tells apart, one name per command and
// protocol. The names are what fault scripts match, what the transcript
// shows and what the per-command counts are keyed by.
//
// Pure data; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace lx70 {

enum class StickCommand : unsigned char {
  // Normal firmware, diagnostic port (DIAG frames and the text probe).
  DiagEsn,               // 0x01
  DiagVersions,          // 0x39
  DiagBuild,             // 0x7C
  DiagNvRead,            // 0x26
  DiagNvWrite,           // 0x27
  DiagOffline,           // 0x29 mode 1
  DiagReset,             // 0x29 mode 2
  DiagMode4,             // 0x29 mode 4
  DiagModeOther,         // 0x29 with any other mode
  DiagDownloader,        // 0x3A
  DiagSpc,               // 0x41
  Diag5C,                // 0x5C 01 00 C2 01 00
  DiagQuery040E,         // 4B 04 0E 00
  DiagDownloadCheck,     // 4B A3 05 00 + block
  DiagFlagAA,            // 4B AA 00 00 v
  DiagAutorun,           // 4B A1 00 00 v
  DiagChallenge,         // 4B A3 06 00
  DiagChallengeAnswer,   // 4B A3 07 00 + digest
  DiagSubsystemOther,    // 4B with an unknown subsystem or command
  DiagUnknown,           // any other command code
  DiagBadFrame,          // a frame whose FCS is wrong
  DiagTextProbe,         // "AT$LXDMG\r"
  // Normal firmware, modem port.
  AtGmr,
  AtWdiagSet,
  AtWdiagQuery,
  AtWrst,
  AtWcdrunF,
  AtWcdrun9,
  AtOther,
  // DMSS downloader.
  DmssNop,         // 0x06
  DmssParameters,  // 0x07
  DmssWrite,       // 0x0F
  DmssGo,          // 0x05
  DmssReset,       // 0x0A
  DmssUnknown,
  DmssBadFrame,
  // Flash programmer (streaming download).
  StreamHello,      // 0x01
  StreamNop,        // 0x09
  StreamSecurity,   // 0x17
  StreamPartition,  // 0x19
  StreamOpen,       // 0x1B
  StreamWrite,      // 0x07 to a flash address
  StreamProbe,      // 0x07 to 0xFFFFFFFF
  StreamClose,      // 0x15
  StreamReset,      // 0x0B
  StreamUnknown,
  StreamBadFrame,
};

inline constexpr std::size_t kStickCommandCount = static_cast<std::size_t>(StickCommand::StreamBadFrame) + 1;

// "diag.esn", "dmss.write", "stream.open", "at.wrst", ...
std::string_view CommandName(StickCommand command);
// The command of a name; false when there is none.
bool CommandFromName(std::string_view name, StickCommand* command);

}  // namespace lx70
