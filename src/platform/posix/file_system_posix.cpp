#include "platform/posix/file_system_posix.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lx70 {

FileErrorCause FileErrorFromErrno(int error, bool folderMissing) {
  switch (error) {
    case 0:
      return FileErrorCause::None;
    case ENOENT:
      return folderMissing ? FileErrorCause::BadPath : FileErrorCause::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileErrorCause::BadPath;
    case EROFS:
      return FileErrorCause::ReadOnlyDisk;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return FileErrorCause::AccessDenied;
    case EMFILE:
    case ENFILE:
      return FileErrorCause::TooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileErrorCause::DiskFull;
    case EWOULDBLOCK:
    case ETXTBSY:
    case EBUSY:
      return FileErrorCause::SharingViolation;
    case ESPIPE:
      return FileErrorCause::BadSeek;
    case EIO:
      return FileErrorCause::HardIo;
    case EBADF:
      return FileErrorCause::InvalidFile;
    default:
      return FileErrorCause::Generic;
  }
}

namespace {

void Set(FileErrorCause* why, FileErrorCause cause) {
  if (why != nullptr) *why = cause;
}

// Whether the folder that would hold hostPath is missing (or not a folder).
bool FolderMissing(const std::string& hostPath) {
  // "/a/b.txt" gives the folder "/a", and "/b.txt" gives "/" rather than an empty string.
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string folder = slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat st {};
  return ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

FileErrorCause CauseOf(int error, const std::string& hostPath) {
  // The extra stat is made only for ENOENT, where its answer changes the cause. The error was
  // passed by value, so a new errno from stat does not disturb it.
  return FileErrorFromErrno(error, error == ENOENT && FolderMissing(hostPath));
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  // A close error is lost here; a caller that must learn of a late write failure calls Close
  // first.
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  bool Read(void* buffer, std::size_t length, std::size_t* got, FileErrorCause* why) override {
    *got = 0;
    if (fd_ < 0) return Fail(why, FileErrorCause::InvalidFile);
    auto* bytes = static_cast<char*>(buffer);
    // read may deliver less than asked before the end of the file, so only a 0 ends the loop
    // early. After a failure *got still counts the bytes that arrived.
    while (*got < length) {
      const ssize_t n = ::read(fd_, bytes + *got, length - *got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(why, FileErrorFromErrno(errno, false));
      }
      if (n == 0) break;  // end of file: a short count, not a failure
      *got += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Write(const void* data, std::size_t length, FileErrorCause* why) override {
    if (fd_ < 0) return Fail(why, FileErrorCause::InvalidFile);
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    // A write can be cut short: if 60 of 100 bytes go through, the next round starts at byte 60. A
    // failure can leave the earlier part in the file.
    while (done < length) {
      const ssize_t n = ::write(fd_, bytes + done, length - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(why, FileErrorFromErrno(errno, false));
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Seek(std::uint64_t offset) override {
    // off_t is signed, so a larger offset would not fit the cast below.
    if (fd_ < 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  std::uint64_t Length() override {
    struct stat st {};
    // 0 means a closed file or a failed query as well as an empty file.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  }

  bool Sync(FileErrorCause* why) override {
    if (fd_ < 0) return Fail(why, FileErrorCause::InvalidFile);
    if (::fsync(fd_) != 0) return Fail(why, FileErrorFromErrno(errno, false));
    return true;
  }

  bool Close(FileErrorCause* why) override {
    if (fd_ < 0) return true;
    // Cleared before closing, so neither a second Close nor the destructor can close a number the
    // system has since given to another file.
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is gone after close whatever it reports (no retry).
    if (::close(fd) != 0 && errno != EINTR) return Fail(why, FileErrorFromErrno(errno, false));
    return true;
  }

 private:
  static bool Fail(FileErrorCause* why, FileErrorCause cause) {
    Set(why, cause);
    return false;
  }

  int fd_;
};

}  // namespace

std::unique_ptr<File> PosixFileSystem::Open(std::string_view path, FileAccess access, FileShare share,
                                            FileErrorCause* why) {
  std::string host;
  if (!prefix_.ToHost(path, &host)) {
    Set(why, FileErrorCause::BadPath);
    return nullptr;
  }
  // Never through a link in the file's own place, and never waiting for a
  // FIFO's other end: what is opened is checked on the descriptor below.
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  switch (access) {
    case FileAccess::Read:
      flags |= O_RDONLY;
      break;
    case FileAccess::Write:
      // Cut only once the lock is held, so a refused open leaves the file.
      flags |= O_WRONLY | O_CREAT;
      break;
    case FileAccess::ReadWrite:
      flags |= O_RDWR;
      break;
    case FileAccess::CreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  const int fd = ::open(host.c_str(), flags, 0666);
  if (fd < 0) {
    // ELOOP: a link where the file should be; ENXIO: a FIFO without reader.
    Set(why, errno == ELOOP || errno == ENXIO ? FileErrorCause::AccessDenied : CauseOf(errno, host));
    return nullptr;
  }
  auto file = std::make_unique<PosixFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A folder, FIFO or device opened as a file, as Windows refuses a folder.
    Set(why, FileErrorCause::AccessDenied);
    return nullptr;
  }
  // Reads and writes of a regular file block as usual.
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    Set(why, FileErrorFromErrno(errno, false));
    return nullptr;
  }
  if (share != FileShare::DenyNone) {
    const int lock = share == FileShare::Exclusive ? LOCK_EX : LOCK_SH;
    if (::flock(fd, lock | LOCK_NB) != 0) {
      Set(why, FileErrorFromErrno(errno, false));
      return nullptr;
    }
  }
  if (access == FileAccess::Write && ::ftruncate(fd, 0) != 0) {
    Set(why, FileErrorFromErrno(errno, false));
    return nullptr;
  }
  Set(why, FileErrorCause::None);
  return file;
}

bool PosixFileSystem::Delete(std::string_view path) {
  std::string host;
  return prefix_.ToHost(path, &host) && ::unlink(host.c_str()) == 0;
}

bool PosixFileSystem::Rename(std::string_view source, std::string_view target) {
  std::string from;
  std::string to;
  // rename replaces an existing target in one step, so other openers find either the old file or
  // the new one.
  return prefix_.ToHost(source, &from) && prefix_.ToHost(target, &to) && ::rename(from.c_str(), to.c_str()) == 0;
}

bool PosixFileSystem::SyncFolder(std::string_view folder) {
  std::string host;
  if (!prefix_.ToHost(folder, &host)) return false;
  // fsync needs a descriptor, and a folder can be opened only for reading.
  const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool PosixFileSystem::FindEntry(std::string_view path) {
  std::string host;
  if (!prefix_.ToHost(path, &host)) return false;
  // An entry of the folder: a dangling link is found too, as a search would.
  struct stat st {};
  return ::lstat(host.c_str(), &st) == 0;
}

bool PosixFileSystem::CreateFolder(std::string_view path) {
  std::string host;
  // An existing folder gives false too, since mkdir then fails with EEXIST.
  return prefix_.ToHost(path, &host) && ::mkdir(host.c_str(), 0777) == 0;
}

std::string PosixFileSystem::CurrentDirectory() { return Prefix::ToWindows(""); }

std::string PosixFileSystem::ProgramFilePath() { return std::string(kProgramFile); }

}  // namespace lx70
