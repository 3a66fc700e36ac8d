#include "platform/posix/instance_lock_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_texts.h"

namespace lx70 {
namespace {

class LockFileHandle final : public InstanceHandle {
 public:
  explicit LockFileHandle(int fd) : fd_(fd) {}
  ~LockFileHandle() override { ::close(fd_); }  // closing releases the flock
  LockFileHandle(const LockFileHandle&) = delete;
  LockFileHandle& operator=(const LockFileHandle&) = delete;

 private:
  int fd_;
};

// Opens the lock file read-only (flock needs no more), never through a link
// and never blocking on a FIFO planted there. An existing file is opened
// without O_CREAT: in a sticky world-writable folder (/run/lock)
// fs.protected_regular refuses O_CREAT on another user's file. A new one is
// made readable by all, so that another user's updater can lock it too.
int OpenLockFile(const std::string& path, std::string* failure) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
      if (fd < 0 && errno == EEXIST) continue;  // another copy made it meanwhile
      if (fd >= 0) ::fchmod(fd, 0644);
    }
    if (fd < 0) {
      *failure = path + ": " + std::strerror(errno);
      return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      *failure = path + ": not a regular file";
      return -1;
    }
    return fd;
  }
  *failure = path + ": keeps vanishing";
  return -1;
}

bool WritableFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string LockFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
  // Keep within NAME_MAX with the suffix.
  constexpr std::size_t kMaxName = 250;
  if (out.size() > kMaxName) out.resize(kMaxName);
  return out + ".lock";
}

std::string MachineLockFolder(std::string_view setting, std::span<const std::string_view> candidates) {
  if (!setting.empty()) return std::string(setting);
  for (std::string_view candidate : candidates) {
    if (WritableFolder(std::string(candidate))) return std::string(candidate);
  }
  return candidates.empty() ? std::string("/tmp") : std::string(candidates.back());
}

std::string MachineLockFolder() {
  static constexpr std::string_view kCandidates[] = {"/run/lock", "/var/lock", "/tmp"};
  const char* setting = std::getenv(kLockFolderSetting);
  return MachineLockFolder(setting != nullptr ? std::string_view(setting) : std::string_view(), kCandidates);
}

std::unique_ptr<InstanceHandle> PosixInstanceLock::Create(std::string_view name, bool* alreadyExisted) {
  *alreadyExisted = false;
  const std::string path = folder_ + "/" + LockFileName(name);
  std::string failure;
  const auto refused = [&] {
    if (note_) note_(FormatIn(PosixText::InstanceLockUnusable, german_, failure.c_str()));
    return nullptr;
  };
  const int fd = OpenLockFile(path, &failure);
  if (fd < 0) return refused();
  auto handle = std::make_unique<LockFileHandle>(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      failure = path + ": " + std::strerror(errno);
      return refused();
    }
    // Held elsewhere: as with a mutex, the caller still gets a handle to close.
    *alreadyExisted = true;
    break;
  }
  return handle;
}

}  // namespace lx70
