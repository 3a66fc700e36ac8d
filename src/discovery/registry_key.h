// One open registry key at a time, with the registry's own status codes
// (0 success, 2 not found, 234 more data, ...).
//
// Threads: one thread uses an object at a time. The key is closed by
// CloseKey, by a successful OpenKey of another key, or on destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/registry.h"

namespace lx70 {

inline constexpr std::uint32_t kRegInvalidHandle = 6;  // ERROR_INVALID_HANDLE: no key is open

class RegistryKey {
 public:
  explicit RegistryKey(Registry& registry) : registry_(registry) {}

  // On success any key held before is closed and the new one is held; on
  // failure the key held before stays.
  std::uint32_t OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access);
  // A 4-byte value.
  std::uint32_t ReadDword(std::string_view name, std::uint32_t* value);
  // A text into buffer; *size is its size on entry and the bytes stored,
  // terminator included, on return (the size needed with kRegMoreData).
  std::uint32_t ReadString(char* buffer, std::string_view name, std::uint32_t* size);
  void CloseKey() { key_.reset(); }
  bool IsOpen() const { return key_ != nullptr; }

 private:
  Registry& registry_;
  std::unique_ptr<RegistryHandle> key_;
};

}  // namespace lx70
