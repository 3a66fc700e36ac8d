// The HKEY_LOCAL_MACHINE view that port discovery and the connection-manager
// steps read. Status codes are the Win32 ones, so the callers' logic is the
// same on every platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lx70 {

inline constexpr std::uint32_t kRegSuccess = 0;        // ERROR_SUCCESS
inline constexpr std::uint32_t kRegFileNotFound = 2;   // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kRegAccessDenied = 5;   // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kRegInvalidData = 13;   // ERROR_INVALID_DATA
inline constexpr std::uint32_t kRegMoreData = 234;     // ERROR_MORE_DATA
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;
// Added to an access mask: which of 64-bit Windows' two views of
// HKLM\SOFTWARE a key is opened in (a 32-bit program's entries live in the
// 32-bit one). Back ends with a single view ignore them.
inline constexpr std::uint32_t kKeyWow64_64Key = 0x0100;  // KEY_WOW64_64KEY
inline constexpr std::uint32_t kKeyWow64_32Key = 0x0200;  // KEY_WOW64_32KEY

enum class RegistryRoot { LocalMachine };

class RegistryHandle {
 public:
  virtual ~RegistryHandle() = default;
  // A REG_DWORD value.
  virtual std::uint32_t ReadDword(std::string_view name, std::uint32_t* value) = 0;
  // A REG_SZ value into buffer; *size is the buffer size on entry and the
  // bytes stored (terminator included) on return. kRegMoreData when the
  // buffer is too small.
  virtual std::uint32_t ReadString(std::string_view name, char* buffer, std::uint32_t* size) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens root\path; on success *handle holds the key. Names match ignoring
  // case.
  virtual std::uint32_t OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                                std::unique_ptr<RegistryHandle>* handle) = 0;
};

}  // namespace lx70
