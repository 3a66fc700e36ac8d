// The files the program carries as resources of type "SOURCEMBN" and writes
// into the work folder at every start, in start-up order, and the operation
// that writes one of them out.
//
// Threads: the user-interface thread during start-up, before any worker
// exists, so nothing else opens these files while they are written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/dialogs.h"
#include "firmware/image_catalogue.h"
#include "platform/file_system.h"
#include "platform/resources.h"

namespace lx70 {

struct EmbeddedFile {
  int step;                        // 1 to 14, the order of writing at start-up
  int resourceId;
  std::string_view fileName;       // written into the work folder under this name
  std::string_view failureMessage; // plain box when the file cannot be written
  std::uint64_t deliveredSize;     // size in the delivered set
};

// The files of kImageSet the program carries, in its order. Start-up writes
// steps 1 to 13, runs the connection-manager steps, then writes step 14.
inline constexpr auto kEmbeddedFiles = [] {
  constexpr std::size_t kCount = CountImageFiles([](const ImageFile& f) { return f.resourceId != 0; });
  std::array<EmbeddedFile, kCount> files{};
  std::size_t next = 0;
  for (const ImageFile& file : kImageSet) {
    if (file.resourceId == 0) continue;
    files[next] = {static_cast<int>(next + 1), file.resourceId, file.fileName, file.writeFailure, file.deliveredSize};
    ++next;
  }
  return files;
}();
static_assert(kEmbeddedFiles.size() == 14);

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
