#include "platform/win32/registry_win.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/wide_text.h"

namespace lx70 {
namespace {

class Win32Key final : public RegistryHandle {
 public:
  explicit Win32Key(HKEY key) : key_(key) {}
  ~Win32Key() override { RegCloseKey(key_); }
  Win32Key(const Win32Key&) = delete;
  Win32Key& operator=(const Win32Key&) = delete;

  std::uint32_t ReadDword(std::string_view name, std::uint32_t* value) override {
    const std::wstring n = Widen(name);
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = 0;
    // The type first: a longer value of another type would otherwise
    // report "more data" instead of the wrong type.
    LONG status = RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
    if (type != REG_DWORD || size != sizeof data) return kRegInvalidData;
    status = RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
    if (type != REG_DWORD || size != sizeof data) return kRegInvalidData;
    *value = data;
    return kRegSuccess;
  }

  // Sizes are those of the UTF-8 text the caller gets, terminator included.
  std::uint32_t ReadString(std::string_view name, char* buffer, std::uint32_t* size) override {
    const std::wstring n = Widen(name);
    DWORD type = 0;
    DWORD needed = 0;
    LONG status = RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &needed);
    if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return kRegInvalidData;
    // The stored data need not end in a zero (nor be of even length); read
    // it whole, then cut at the first zero.
    std::vector<wchar_t> data(needed / sizeof(wchar_t) + 1, L'\0');
    DWORD got = needed;
    status = RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
    std::size_t length = 0;
    while (length < got / sizeof(wchar_t) && data[length] != L'\0') ++length;
    const std::string text = Narrow(std::wstring_view(data.data(), length));
    const auto stored = static_cast<std::uint32_t>(text.size() + 1);
    if (buffer == nullptr) {
      *size = stored;
      return kRegSuccess;
    }
    if (*size < stored) {
      *size = stored;
      return kRegMoreData;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *size = stored;
    return kRegSuccess;
  }

 private:
  HKEY key_;
};

}  // namespace

std::uint32_t Win32Registry::OpenKey(RegistryRoot, std::string_view path, std::uint32_t access,
                                     std::unique_ptr<RegistryHandle>* handle) {
  const std::wstring p = Widen(path);
  HKEY key = nullptr;
  const LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, access, &key);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  *handle = std::make_unique<Win32Key>(key);
  return kRegSuccess;
}

}  // namespace lx70
