// Reads of the image set outside the image download itself: the check that a
// line may start, the download-check block that amss.mbn carries, and the
// bounded read of the partition table and the 40-byte header files.
//
// Threads: CheckImageSet runs on the user-interface thread before a job
// starts; the other two on the line's job thread. All of them only read, with
// writing denied to others, so two lines may read one set at the same time.
// Every file is opened, read and closed within the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/dialogs.h"
#include "base/line_notifications.h"
#include "platform/file_system.h"

namespace lx70 {

struct ImageSetCheckInput {
  int line = 0;                    // index 0 to 7; messages show line + 1
  std::string_view imageFolder;    // the line's ImageFolder; empty: no image set
  int lineState = 0;               // 0 no port, 1 no stick, 2 stick identified
  bool deviceRequired = true;      // the line must have an identified stick
  bool german = false;             // the document's German flag
  int checkEfsImage = 0;           // non-zero: efs.mbn is tested as well
  // Why the image files could not be written at start-up, when they could
  // not: a full or read-only disk is named after partition.mbn's box.
  FileErrorCause writeFailure = FileErrorCause::None;
};

// 1 when the line may start, 0 when it may not. The files partition.mbn,
// lxsblhd_cfgdata.mbn, lxsbl.mbn, oemsblhd.mbn, oemsbl.mbn, amsshd.mbn,
// amss.mbn (and efs.mbn with checkEfsImage) must each open and be at least 2
// bytes long; only partition.mbn's failures show a plain box of their own.
// No content is read; each file is closed before the next is opened.
int CheckImageSet(FileSystem& files, Dialogs& dialogs, const ImageSetCheckInput& input);

inline constexpr std::array<std::uint8_t, 4> kDownloadCheckMarker = {0x2C, 0x1A, 0xBE, 0x6E};
inline constexpr std::size_t kCheckBlockSize = 128;

// Finds the download-check marker at a 4-aligned offset of amssPath (the
// line's amss.mbn path field) and copies the 128 bytes starting there into
// block; 1 when found. The search reads the file word by word into block[0..3],
// so when nothing matches the first four bytes hold the last word read and
// the rest of block is untouched. A file that cannot be opened: the status
// line "open file fail" with time stamp, block untouched, 0. A marker fewer
// than 128 bytes before the end copies what is there and still returns 1.
// A read error ends the search with 0.
int ReadDownloadCheckBlock(FileSystem& files, LineNotifications& notifications, int line,
                           std::string_view amssPath, std::uint8_t* block);

// The partition table and the header files are read whole into a buffer of
// this size; a longer file is refused rather than cut or overflowed.
inline constexpr std::size_t kSmallFileLimit = 1024;

enum class SmallFileStatus {
  Ok,          // *bytes holds the whole file (1 to 1024 bytes)
  OpenFailed,  // cannot be opened (missing, locked) or its read failed
  BadLength,   // length 0 (the stage's "length is not correct" message)
  TooLong,     // longer than kSmallFileLimit; the stage shows its length message
};

// Opens path read-only (writing denied to others) and reads it whole.
// *bytes is cleared unless the result is Ok.
SmallFileStatus ReadSmallFile(FileSystem& files, std::string_view path, std::vector<std::uint8_t>* bytes);

}  // namespace lx70
