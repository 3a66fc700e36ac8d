// The files the program carries as resources of type "SOURCEMBN" and writes
// into the work folder at every start, in start-up order, and the operation
// that writes one of them out.
//
// Threads: the user-interface thread during start-up, before any worker
// exists, so nothing else opens these files while they are written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/dialogs.h"
#include "platform/file_system.h"
#include "platform/resources.h"

namespace lx70 {

inline constexpr int kAmssResourceId = 164;
inline constexpr int kPartitionResourceId = 169;
inline constexpr int kLxsblHeaderResourceId = 171;
inline constexpr int kLxsblResourceId = 172;
inline constexpr int kOemsblHeaderResourceId = 167;
inline constexpr int kOemsblResourceId = 168;
inline constexpr int kAmssHeaderResourceId = 163;
inline constexpr int kEfsResourceId = 166;
inline constexpr int kArmprgResourceId = 165;
inline constexpr int kNandprgHeaderResourceId = 179;
inline constexpr int kNandprgResourceId = 180;
inline constexpr int kNvAppResourceId = 181;
inline constexpr int kStopScriptResourceId = 185;
inline constexpr int kResetUsbResourceId = 173;

struct EmbeddedFile {
  int step;                        // 1 to 14, the order of writing at start-up
  int resourceId;
  std::string_view fileName;       // written into the work folder under this name
  std::string_view failureMessage; // plain box when the file cannot be written
  std::uint64_t deliveredSize;     // size in the delivered set
};

// Start-up writes steps 1 to 13, runs the connection-manager steps, then
// writes step 14.
inline constexpr std::array<EmbeddedFile, 14> kEmbeddedFiles = {{
    {1, kAmssResourceId, "amss.mbn", "read amss.mbn fail!", 14779808},
    {2, kPartitionResourceId, "partition.mbn", "read partition.mbn fail!", 464},
    {3, kLxsblHeaderResourceId, "lxsblhd_cfgdata.mbn", "read lxsblhd_cfgdata.mbn fail!", 1341},
    {4, kLxsblResourceId, "lxsbl.mbn", "read lxsbl.mbn fail!", 45751},
    {5, kOemsblHeaderResourceId, "oemsblhd.mbn", "read oemsblhd.mbn fail!", 40},
    {6, kOemsblResourceId, "oemsbl.mbn", "read oemsbl.mbn fail!", 241128},
    {7, kAmssHeaderResourceId, "amsshd.mbn", "read amsshd.mbn fail!", 40},
    {8, kEfsResourceId, "efs.mbn", "read efs.mbn fail!", 6875648},
    {9, kArmprgResourceId, "armprg.bin", "read armprg.bin fail!", 102716},
    {10, kNandprgHeaderResourceId, "nandprghd.mbn", "read nandprghd.mbn fail!", 40},
    {11, kNandprgResourceId, "nandprgcombined.mbn", "read nandprgcombined.mbn fail!", 102708},
    {12, kNvAppResourceId, "NVApp.ini", "read NVApp.ini fail!", 474},
    {13, kStopScriptResourceId, "killsvr.bat", "read killsvr.bat fail!", 415},
    {14, kResetUsbResourceId, "ResetUSB.dll", "read ResetUSB.dll fail!", 61440},
}};

// The table row of a resource id, or null.
const EmbeddedFile* FindEmbeddedFile(int resourceId);

// The plain-box text for fileName: the table's message, "read %s fail!" for
// a name outside the table.
std::string EmbeddedFileFailureMessage(std::string_view fileName);

// Writes resource resourceId (type "SOURCEMBN") to the work folder as
// fileName, creating the file or cutting an existing one, in one write
// straight from the resource bytes. 1 when written. A file that cannot be
// created: the plain box with the file's message, 0. A write or close that
// fails after the file was created (a full disk): the cut-off file is
// deleted, the same box shown and 0 returned, so the user learns which file
// failed. A resource the program does not carry leaves an empty file and
// returns 1. Neither creates nor tests the folder. A full or read-only disk
// is named after the file's message (in the language german chooses), and
// *cause, when given, says why the write failed (None after a success).
int WriteEmbeddedFile(Resources& resources, FileSystem& files, Dialogs& dialogs, int resourceId,
                      std::string_view fileName, bool german = false, FileErrorCause* cause = nullptr);

}  // namespace lx70
