/*
 * Holds at most one open key and passes reads to it; until an OpenKey succeeds, reads return
 * kRegInvalidHandle.
 */
#include "discovery/registry_key.h"

namespace lx70 {

std::uint32_t RegistryKey::OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access) {
  // Opened into a local so that a failure leaves key_ untouched.
  std::unique_ptr<RegistryHandle> opened;
  const std::uint32_t status = registry_.OpenKey(root, path, access, &opened);
  if (status != kRegSuccess) return status;
  if (opened == nullptr) return kRegInvalidHandle;
  // Replacing the pointer destroys the previous handle.
  key_ = std::move(opened);
  return kRegSuccess;
}

std::uint32_t RegistryKey::ReadDword(std::string_view name, std::uint32_t* value) {
  if (key_ == nullptr) return kRegInvalidHandle;
  return key_->ReadDword(name, value);
}

std::uint32_t RegistryKey::ReadString(char* buffer, std::string_view name, std::uint32_t* size) {
  if (key_ == nullptr) return kRegInvalidHandle;
  return key_->ReadString(name, buffer, size);
}

}  // namespace lx70
