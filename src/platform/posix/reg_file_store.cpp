#include "platform/posix/reg_file_store.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"

namespace lx70 {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// Closes the descriptor on every path out of the function.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

bool RegFileStore::LoadText(std::string* text, bool* missing, std::string* error) const {
  text->clear();
  *missing = false;
  Descriptor fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT) {
      *missing = true;  // no registry yet: an empty machine
      return true;
    }
    *error = path_ + ": " + (errno == ELOOP ? std::string("a link, not a file") : ErrnoText(errno));
    return false;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = path_ + ": not a regular file";
    return false;
  }
  const auto tooLarge = [&] {
    *error = Format("%s: larger than %u MB, which no registry file of the updater is; not read", path_.c_str(),
                    static_cast<unsigned>(kMaxRegFileSize >> 20));
    return false;
  };
  if (static_cast<std::uint64_t>(info.st_size) > kMaxRegFileSize) return tooLarge();
  text->reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = path_ + ": " + ErrnoText(errno);
      return false;
    }
    if (got == 0) break;
    // A file that grows while it is read stays within the bound too.
    if (text->size() + static_cast<std::size_t>(got) > kMaxRegFileSize) return tooLarge();
    text->append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool RegFileStore::Load(std::vector<RegKey>* keys, std::string* error) const {
  keys->clear();
  std::string text;
  bool missing = false;
  if (!LoadText(&text, &missing, error)) return false;
  if (missing) return true;
  std::string why;
  if (!ParseRegFile(text, keys, &why)) {
    *error = path_ + ": " + why;
    return false;
  }
  return true;
}

bool RegFileStore::Replace(const std::vector<RegKey>& keys, std::string* error) const {
  if (!RegKeysStorable(keys, error)) return false;
  const std::string text = SerializeRegFile(keys);

  // The temporary file sits in the same folder so that rename is atomic. Its
  // name is unique per process and call; O_EXCL never reuses a stranger's file.
  // Mode 0666 less the umask, as for any file the user writes.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  Descriptor fd(-1);
  for (int attempt = 0; attempt < 100 && fd.Get() < 0; ++attempt) {
    temp = Format("%s.tmp.%ld.%u", path_.c_str(), static_cast<long>(::getpid()), counter.fetch_add(1));
    fd = Descriptor(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.Get() < 0 && errno != EEXIST) break;
  }
  if (fd.Get() < 0) {
    *error = temp + ": " + ErrnoText(errno);
    return false;
  }
  auto fail = [&](int cause) {
    *error = temp + ": " + ErrnoText(cause);
    ::unlink(temp.c_str());
    return false;
  };
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd.Get(), text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(put);
  }
  if (::fsync(fd.Get()) != 0) return fail(errno);
  if (::close(fd.Release()) != 0) return fail(errno);
  if (::rename(temp.c_str(), path_.c_str()) != 0) return fail(errno);
  return true;
}

}  // namespace lx70
