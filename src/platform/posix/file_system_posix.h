// Files and folders by Windows path on Linux, mapped through the prefix.
//
// Share modes, as far as posix allows: they become advisory flock locks
// among the openers that ask for them. Exclusive takes LOCK_EX, DenyWrite
// LOCK_SH (several readers that deny writing coexist), both without waiting;
// a conflict fails with SharingViolation. DenyNone takes no lock, so a writer
// that does not deny is never stopped: nothing the updater does depends on
// these locks. Write creates or cuts the file only once its lock is held.
//
// Only regular files are opened: O_NOFOLLOW keeps a link in the file's
// place from being followed, O_NONBLOCK keeps a FIFO from holding the open,
// and the descriptor itself is checked (fstat) before it is used.
//
// Threads: any; File objects are used by one thread at a time. Reads and
// writes block on the host file; a short read means end of file.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/posix/prefix.h"

namespace lx70 {

// The one place where errno becomes a FileErrorCause. folderMissing tells
// ENOENT apart: the file itself missing (FileNotFound) or a folder on the way
// (BadPath).
FileErrorCause FileErrorFromErrno(int error, bool folderMissing);

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(Prefix prefix) : prefix_(std::move(prefix)) {}

  std::unique_ptr<File> Open(std::string_view path, FileAccess access, FileShare share,
                             FileErrorCause* why = nullptr) override;
  bool Delete(std::string_view path) override;
  bool Rename(std::string_view source, std::string_view target) override;
  bool SyncFolder(std::string_view folder) override;
  bool FindEntry(std::string_view path) override;
  bool CreateFolder(std::string_view path) override;
  std::string CurrentDirectory() override;
  std::string ProgramFilePath() override;

  const Prefix& GetPrefix() const { return prefix_; }

 private:
  Prefix prefix_;
};

}  // namespace lx70
