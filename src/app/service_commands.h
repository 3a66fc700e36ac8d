// The updater's service commands on their own, outside a download: show
// what stick is attached (info), and save or write back its NV items
// (nv-backup, nv-restore). Each finds the stick as the port search does
// (the driver entries in the registry, both ports opened, the service
// programming code sent, the stick identified) and reports on a text stream.
//
// Threads: one thread; the command runs to its end on the caller's thread.
// The service programming code is sent to the stick and never printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "app/lumard_app.h"
#include "app/run_summary.h"
#include "platform/platform.h"

namespace lx70 {

struct ServiceCommandEnvironment {
  Platform platform;        // clock, serial, registry, files, resources, locale
  std::string serviceCode;  // valid six digits
  std::FILE* out = nullptr;
  // Clock time to keep looking for the stick before giving up.
  std::uint32_t findWaitMs = 10000;
  // The search's progress, "No stick found" with what to check, a busy
  // stick; null: out.
  std::FILE* err = nullptr;
  // info: one JSON object per line on out (found, result) instead of text.
  bool json = false;
  // How file names in file-error boxes are shown (the host's paths on
  // Linux); empty: as they are.
  UserPathMapper userPath = {};
};

// Exit codes: 0 done, 1 the operation failed, 3 (kExitNoStick) no stick
// within the wait, 4 (kExitBusy) another updater holds the machine's
// single-instance lock (the commands take it too: they talk to the stick),
// or the stick was found but another program holds its port.
int RunInfoCommand(const ServiceCommandEnvironment& environment);
// nvFilePath is a Windows path ("Z:\home\...\backup.nvm").
int RunNvBackupCommand(const ServiceCommandEnvironment& environment, std::string_view nvFilePath);
int RunNvRestoreCommand(const ServiceCommandEnvironment& environment, std::string_view nvFilePath);

// The download-check block of a modem image in memory: the 128 bytes from
// the first 4-aligned marker 2C 1A BE 6E (fewer at the end of the image);
// 1 when found, else 0 and block untouched. The commands take the block
// from the embedded amss.mbn, so they also work where no image set has been
// written out yet.
int DownloadCheckBlockFromImage(std::span<const std::uint8_t> image, std::uint8_t* block);

}  // namespace lx70
