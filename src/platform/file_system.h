// Files and folders by Windows path ("C:\Program Files\...", "Z:\home\..."),
// as the updater's logic names them. The posix back end maps the paths into
// the prefix (drive letters through dosdevices/<letter>:).
//
// Threads: any thread; File objects are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/dialogs.h"

namespace lx70 {

// Every open takes only a regular file: a folder, FIFO, device or socket is
// refused (AccessDenied) without waiting on it, and a link in the file's
// own place is never followed (a link planted at a temporary file's name
// must not redirect the write).
enum class FileAccess {
  Read,          // existing file, reading
  Write,         // create or cut to length 0, writing
  ReadWrite,     // existing file, reading and writing
  CreateNew,     // a new file, writing; refused (AccessDenied) when the name exists
};

// What other openers may do while the file is open. The requested access
// decides how the file is opened; on posix the share modes are advisory
// locks between the updater's own opens (Exclusive: exclusive lock,
// DenyWrite: shared lock; a conflict is a sharing violation), and other
// programs are not held off by them.
enum class FileShare { DenyNone, DenyWrite, Exclusive };

class File {
 public:
  virtual ~File() = default;
  // Reads up to length bytes; *got is the count read. false with *why on an
  // OS failure (end of file is not a failure: *got is then short).
  virtual bool Read(void* buffer, std::size_t length, std::size_t* got,
                    FileErrorCause* why = nullptr) = 0;
  // Writes all bytes; false with *why on failure (a full disk included).
  virtual bool Write(const void* data, std::size_t length, FileErrorCause* why = nullptr) = 0;
  virtual bool Seek(std::uint64_t offset) = 0;
  virtual std::uint64_t Length() = 0;
  // Puts what was written on the disk itself (fsync, FlushFileBuffers), so
  // that a power cut after a later rename cannot leave an empty file.
  virtual bool Sync(FileErrorCause* why = nullptr) = 0;
  // Flushes and closes; false when the close reported a write failure.
  virtual bool Close(FileErrorCause* why = nullptr) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::unique_ptr<File> Open(std::string_view path, FileAccess access, FileShare share,
                                     FileErrorCause* why = nullptr) = 0;
  virtual bool Delete(std::string_view path) = 0;
  // Replaces target by source (both in one folder); used to put a completed
  // file into place.
  virtual bool Rename(std::string_view source, std::string_view target) = 0;
  // Makes the folder's entries (a rename into it) durable. true where the
  // system keeps them durable by itself.
  virtual bool SyncFolder(std::string_view folder) = 0;
  // A directory search for path: true when it finds an entry (a file or a
  // folder of that name).
  virtual bool FindEntry(std::string_view path) = 0;
  // Creates one folder (never its parents).
  virtual bool CreateFolder(std::string_view path) = 0;
  // The process's current directory, "Z:\..." on posix.
  virtual std::string CurrentDirectory() = 0;
  // The full path of the program file, "C:\Program Files\LX70 Updater\lx70-updater.exe"
  // style on posix.
  virtual std::string ProgramFilePath() = 0;
};

}  // namespace lx70
