#include "platform/win32/library_win.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/win32/wide_text.h"

namespace lx70 {
namespace {

class Win32Library final : public Library {
 public:
  explicit Win32Library(HMODULE module) : module_(module) {}
  ~Win32Library() override { FreeLibrary(module_); }
  Win32Library(const Win32Library&) = delete;
  Win32Library& operator=(const Win32Library&) = delete;

  void* Find(std::string_view exportName) override {
    const std::string name(exportName);
    const FARPROC address = GetProcAddress(module_, name.c_str());
    // A function address handed out as void*, as dlsym does; the caller
    // converts it back to the export's own type.
    void* out = nullptr;
    static_assert(sizeof out == sizeof address);
    std::memcpy(&out, &address, sizeof out);
    return out;
  }

 private:
  HMODULE module_;
};

}  // namespace

std::unique_ptr<Library> Win32Libraries::Load(std::string_view path) {
  const std::wstring p = Widen(path);
  const HMODULE module = LoadLibraryW(p.c_str());
  if (module == nullptr) return nullptr;
  return std::make_unique<Win32Library>(module);
}

}  // namespace lx70
