#include "platform/posix/library_posix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace lx70 {
namespace {

class PosixLibrary final : public Library {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  ~PosixLibrary() override { ::dlclose(handle_); }
  PosixLibrary(const PosixLibrary&) = delete;
  PosixLibrary& operator=(const PosixLibrary&) = delete;

  void* Find(std::string_view exportName) override {
    const std::string name(exportName);
    return ::dlsym(handle_, name.c_str());
  }

 private:
  void* handle_;
};

}  // namespace

std::unique_ptr<Library> PosixLibraries::Load(std::string_view path) {
  std::string host;
  if (!prefix_.ToHost(path, &host)) return nullptr;
  // Only a regular file is loaded: a FIFO planted at the library's name
  // would hold dlopen for ever, a link would load another file. (Loading
  // through /proc/self/fd would close the gap between check and load, but
  // the loader takes a reused descriptor name for the library loaded before.)
  const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!regular) return nullptr;
  // A bare name would make dlopen search the system's library path; the
  // mapped path always has a '/', so only that file is loaded.
  void* handle = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  return std::make_unique<PosixLibrary>(handle);
}

}  // namespace lx70
