#include "platform/win32/registry_win.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace lx70 {
namespace {

class Win32Key final : public RegistryHandle {
 public:
  explicit Win32Key(HKEY key) : key_(key) {}
  ~Win32Key() override { RegCloseKey(key_); }
  Win32Key(const Win32Key&) = delete;
  Win32Key& operator=(const Win32Key&) = delete;

  std::uint32_t ReadDword(std::string_view name, std::uint32_t* value) override {
    const std::string n(name);
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    const LONG status = RegQueryValueExA(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
    if (type != REG_DWORD || size != sizeof data) return kRegInvalidData;
    *value = data;
    return kRegSuccess;
  }

  std::uint32_t ReadString(std::string_view name, char* buffer, std::uint32_t* size) override {
    const std::string n(name);
    DWORD type = 0;
    DWORD needed = 0;
    LONG status = RegQueryValueExA(key_, n.c_str(), nullptr, &type, nullptr, &needed);
    if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return kRegInvalidData;
    // The stored data need not end in a zero; read it whole, then terminate.
    std::vector<char> data(needed + 1, '\0');
    DWORD got = needed;
    status = RegQueryValueExA(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
    std::size_t length = 0;
    while (length < got && data[length] != '\0') ++length;
    const auto stored = static_cast<std::uint32_t>(length + 1);
    if (buffer == nullptr) {
      *size = stored;
      return kRegSuccess;
    }
    if (*size < stored) {
      *size = stored;
      return kRegMoreData;
    }
    std::memcpy(buffer, data.data(), length);
    buffer[length] = '\0';
    *size = stored;
    return kRegSuccess;
  }

 private:
  HKEY key_;
};

}  // namespace

std::uint32_t Win32Registry::OpenKey(RegistryRoot, std::string_view path, std::uint32_t access,
                                     std::unique_ptr<RegistryHandle>* handle) {
  const std::string p(path);
  HKEY key = nullptr;
  const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, p.c_str(), 0, access, &key);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  *handle = std::make_unique<Win32Key>(key);
  return kRegSuccess;
}

}  // namespace lx70
