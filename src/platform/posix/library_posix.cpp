#include "platform/posix/library_posix.h"

#include <dlfcn.h>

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
  // A bare name would make dlopen search the system's library path; the
  // mapped path always has a '/', so only that file is loaded.
  void* handle = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  return std::make_unique<PosixLibrary>(handle);
}

}  // namespace lx70
