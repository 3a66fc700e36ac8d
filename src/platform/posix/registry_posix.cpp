#include "platform/posix/registry_posix.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lx70 {
namespace {

class SnapshotKey final : public RegistryHandle {
 public:
  explicit SnapshotKey(RegKey key) : key_(std::move(key)) {}

  std::uint32_t ReadDword(std::string_view name, std::uint32_t* value) override {
    const RegValue* found = FindValue(key_, name);
    if (found == nullptr) return kRegFileNotFound;
    const auto* number = std::get_if<std::uint32_t>(&found->data);
    if (number == nullptr) return kRegInvalidData;
    *value = *number;
    return kRegSuccess;
  }

  std::uint32_t ReadString(std::string_view name, char* buffer, std::uint32_t* size) override {
    const RegValue* found = FindValue(key_, name);
    if (found == nullptr) return kRegFileNotFound;
    const auto* text = std::get_if<std::string>(&found->data);
    if (text == nullptr) return kRegInvalidData;
    if (text->size() >= UINT32_MAX) return kRegInvalidData;
    const auto needed = static_cast<std::uint32_t>(text->size() + 1);
    // As RegQueryValueEx: no buffer asks for the size only; a short buffer
    // gets nothing and learns the size.
    if (buffer == nullptr) {
      *size = needed;
      return kRegSuccess;
    }
    if (*size < needed) {
      *size = needed;
      return kRegMoreData;
    }
    std::memcpy(buffer, text->c_str(), needed);
    *size = needed;
    return kRegSuccess;
  }

 private:
  RegKey key_;
};

}  // namespace

std::uint32_t PosixRegistry::OpenKey(RegistryRoot, std::string_view path, std::uint32_t,
                                     std::unique_ptr<RegistryHandle>* handle) {
  std::vector<RegKey> keys;
  std::string error;
  if (!store_.Load(&keys, &error)) {
    return ::access(store_.Path().c_str(), R_OK) != 0 && errno == EACCES ? kRegAccessDenied : kRegBadDb;
  }
  const RegKey* key = FindKey(keys, path);
  if (key == nullptr) return kRegFileNotFound;
  *handle = std::make_unique<SnapshotKey>(*key);
  return kRegSuccess;
}

}  // namespace lx70
