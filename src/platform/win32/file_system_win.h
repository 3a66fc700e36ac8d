// Files and folders by Windows path, through the Win32 file API. Share modes
// are the system's own; errors come from GetLastError, mapped in one place.
//
// Threads: any; File objects are used by one thread at a time. A short read
// means end of file.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace lx70 {

// The one place where a GetLastError code becomes a FileErrorCause.
FileErrorCause FileErrorFromWin32(std::uint32_t error);

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> Open(std::string_view path, FileAccess access, FileShare share,
                             FileErrorCause* why = nullptr) override;
  bool Delete(std::string_view path) override;
  bool Rename(std::string_view source, std::string_view target) override;
  bool SyncFolder(std::string_view folder) override;
  bool FindEntry(std::string_view path) override;
  bool CreateFolder(std::string_view path) override;
  std::string CurrentDirectory() override;
  std::string ProgramFilePath() override;
};

}  // namespace lx70
