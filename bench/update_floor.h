// The pause floor of a whole update, at time scale 1, for a given image set:
// the download job's fixed pauses on the path where every try succeeds at
// once, and its progress pacing. Exchanges cost nothing here: they end when
// their answer is whole, so what they add is the stick's own latency and the
// updater's work, which the benchmarks measure against this floor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "nv/nv_backup_file.h"

namespace lx70::bench {

// Exchanges wait for nothing but their answer.
inline constexpr double kExchangeMs = 0;
inline constexpr double kNvExchangeMs = 0;
inline constexpr double kStreamBlockMs = 0;
inline constexpr double kAtExchangeMs = 0;
inline constexpr std::uint64_t kStreamBlockSize = 1024;
inline constexpr std::uint64_t kDmssBlockSize = 1017;

struct UpdateFloorInput {
  // Size of each file of the image set, by file name.
  std::map<std::string, std::uint64_t> sizes;
  // Items the NV backup reads, and the items the restore writes back (those
  // the backup read correctly).
  std::size_t nvReads = 0;
  std::size_t nvWrites = 0;
  // The whole product: the port search identifies the stick first and waits
  // before the job may take the line.
  bool portSearchFirst = false;
};

// The items a backup reads: the list up to its end record.
inline std::size_t NvItemsBackedUp() {
  std::size_t count = 0;
  for (const NvBackupRecord& record : MakeNvBackupTable()) {
    if (record.item >= kNvEndItem) break;
    ++count;
  }
  return count;
}

// The items a restore of everything writes back from a backup file: those
// read correctly, up to the end record. 0 for a file that is not a backup.
inline std::size_t NvItemsRestored(const std::vector<std::uint8_t>& file) {
  std::vector<NvBackupRecord> records;
  if (!ParseNvBackup(file.data(), file.size(), &records)) return 0;
  std::size_t count = 0;
  for (const NvBackupRecord& record : records) {
    if (record.item >= kNvEndItem) break;
    if (record.status == 0) ++count;
  }
  return count;
}

// Blocks of a file sent blockSize bytes at a time; an empty file is one
// empty block.
inline std::uint64_t BlocksOf(std::uint64_t length, std::uint64_t blockSize) {
  return length == 0 ? 1 : (length + blockSize - 1) / blockSize;
}

// The raises of the percentage in a paced stage and the pauses they cost.
inline double PacedPauseMs(std::uint64_t length, int start, int end, bool modem) {
  const std::uint64_t blocks = BlocksOf(length, kStreamBlockSize);
  const std::uint64_t step = (length / kStreamBlockSize) / static_cast<std::uint64_t>(end - start);
  const std::uint64_t raises = step == 0 ? blocks : blocks / step;
  double ms = 0;
  for (std::uint64_t i = 1; i <= raises; ++i) {
    const std::uint64_t percent = static_cast<std::uint64_t>(start) + i;
    ms += modem ? 50 : 500;
    if (modem && percent % 15 == 0) ms += 2000;
  }
  return ms;
}

// Opening an image on the stick, its blocks, closing it.
inline double ImageStageMs(std::uint64_t length) {
  return kExchangeMs + static_cast<double>(BlocksOf(length, kStreamBlockSize)) * kStreamBlockMs + kExchangeMs;
}

// Reopening the ports after a re-enumeration and identifying the stick (its
// ESN, then its versions), after the pass's first pause.
inline constexpr double kComebackPassMs = 1000 + 2 * kExchangeMs;

inline double UpdateFloorMs(const UpdateFloorInput& in) {
  auto size = [&in](const char* name) {
    const auto it = in.sizes.find(name);
    return it == in.sizes.end() ? std::uint64_t{0} : it->second;
  };
  double ms = 0;
  if (in.portSearchFirst) {
    // The service code, its pause, the identification and the wait after it.
    ms += kExchangeMs + 50 + 2 * kExchangeMs + 1000;
  }

  // Quieting the stick: offline, flag, autorun, offline and reset, AT+WRST.
  ms += kExchangeMs + kExchangeMs + 3000 + kExchangeMs + 2 * kExchangeMs;
  ms += kAtExchangeMs + 10000;
  ms += 1000;                                  // the wait after the port search that finds it back
  ms += kNvExchangeMs + 200;                   // item 22 and the pause after it
  ms += kExchangeMs;                           // the download check
  // The NV backup: its download check and every listed item.
  ms += kExchangeMs + static_cast<double>(in.nvReads) * kNvExchangeMs;
  ms += 3 * kExchangeMs;                       // the versions, three times
  ms += 2 * kExchangeMs;                       // the challenge and its answer

  // The switch into the downloader: command 5C, service code, offline,
  // status, switch, the wait for the new ports, NOP, parameters.
  ms += kExchangeMs + 500 + kExchangeMs + 50 + kExchangeMs + 50 + kExchangeMs + 50 + kExchangeMs + 5000;
  ms += 2 * kExchangeMs;

  // The programmer: its DMSS writes, the pause, go, hello, NOP.
  ms += static_cast<double>(BlocksOf(size("armprg.bin"), kDmssBlockSize)) * kExchangeMs;
  ms += 5000 + kExchangeMs + 2000 + 2 * kExchangeMs;

  // The first stage pass: probe, security mode, partition table, the images.
  ms += kStreamBlockMs + 2000 + kExchangeMs + kExchangeMs + 2000;
  ms += ImageStageMs(size("lxsblhd_cfgdata.mbn"));
  ms += ImageStageMs(size("lxsbl.mbn"));
  ms += ImageStageMs(size("oemsbl.mbn"));
  ms += ImageStageMs(size("amss.mbn")) + PacedPauseMs(size("amss.mbn"), 26, 50, true);
  ms += 10000;                                 // before the NAND programmer
  ms += ImageStageMs(size("nandprgcombined.mbn"));
  ms += ImageStageMs(size("efs.mbn")) + PacedPauseMs(size("efs.mbn"), 51, 80, false);

  // The restart: stream reset, its pause, the port wait, the first comeback.
  ms += kExchangeMs + 3000 + 1000 + kComebackPassMs;
  ms += kNvExchangeMs;                         // item 22 back
  // The NV restore: download check, offline and settle, the items, mode 4
  // and settle.
  ms += kExchangeMs + kExchangeMs + 1000 + static_cast<double>(in.nvWrites) * kNvExchangeMs + kExchangeMs + 1000;

  // The last port wait and comeback, the flags, the two AT commands, offline,
  // reset and the last pause.
  ms += 1000 + kComebackPassMs + 1000;
  ms += kExchangeMs + 500 + kExchangeMs + 500;
  ms += kAtExchangeMs + 2000 + kAtExchangeMs + 1000;
  ms += 2 * kExchangeMs + 3000;
  return ms;
}

}  // namespace lx70::bench
