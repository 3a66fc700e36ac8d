// An in-memory HKEY_LOCAL_MACHINE for tests and the in-memory simulated
// stick: keys and value names match ignoring case, as in the real registry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "platform/registry.h"

namespace lx70 {

class MemoryRegistry final : public Registry {
 public:
  using Value = std::variant<std::uint32_t, std::string>;

  void SetDword(std::string_view key, std::string_view name, std::uint32_t value);
  void SetString(std::string_view key, std::string_view name, std::string_view value);
  // Removes the key and every key below it.
  void DeleteTree(std::string_view key);
  void Clear();
  // Makes OpenKey of this key fail with kRegAccessDenied.
  void DenyAccess(std::string_view key);

  std::uint32_t OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                        std::unique_ptr<RegistryHandle>* handle) override;

  int OpenCount() const;

 private:
  friend class MemoryRegistryHandle;
  static std::string Fold(std::string_view s);
  bool Lookup(const std::string& key, std::string_view name, Value* out) const;

  mutable std::mutex mutex_;
  // folded key path -> folded value name -> value
  std::map<std::string, std::map<std::string, Value>> keys_;
  std::map<std::string, bool> denied_;
  int opens_ = 0;
};

}  // namespace lx70
