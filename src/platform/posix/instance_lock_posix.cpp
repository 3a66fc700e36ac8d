#include "platform/posix/instance_lock_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

std::unique_ptr<InstanceHandle> PosixInstanceLock::Create(std::string_view name, bool* alreadyExisted) {
  *alreadyExisted = false;
  const std::string path = folder_ + "/" + LockFileName(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  auto handle = std::make_unique<LockFileHandle>(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return nullptr;
    // Held elsewhere: as with a mutex, the caller still gets a handle to close.
    *alreadyExisted = true;
    break;
  }
  return handle;
}

}  // namespace lx70
