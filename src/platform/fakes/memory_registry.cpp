/*
 * Keeps registry values in a two-level map, key path to value name to value, and serves reads from
 * it. Both levels are indexed by folded text, so the setters, OpenKey and Lookup must fold alike.
 * A handle from OpenKey stores just the folded path and asks its registry again for each read, so
 * it sees later changes and must not outlive the registry.
 */
#include "platform/fakes/memory_registry.h"

#include <cstring>

namespace lx70 {

class MemoryRegistryHandle final : public RegistryHandle {
 public:
  MemoryRegistryHandle(const MemoryRegistry& owner, std::string key) : owner_(owner), key_(std::move(key)) {}

  std::uint32_t ReadDword(std::string_view name, std::uint32_t* value) override {
    MemoryRegistry::Value v;
    if (!owner_.Lookup(key_, name, &v)) return kRegFileNotFound;
    if (!std::holds_alternative<std::uint32_t>(v)) return kRegInvalidData;
    *value = std::get<std::uint32_t>(v);
    return kRegSuccess;
  }

  // Follows the registry's size protocol: the size counts the terminating NUL, so "COM3" needs 5
  // bytes. With *size at 4 the buffer stays untouched, *size becomes 5 and the caller can retry
  // with a larger buffer.
  std::uint32_t ReadString(std::string_view name, char* buffer, std::uint32_t* size) override {
    MemoryRegistry::Value v;
    if (!owner_.Lookup(key_, name, &v)) return kRegFileNotFound;
    if (!std::holds_alternative<std::string>(v)) return kRegInvalidData;
    const std::string& text = std::get<std::string>(v);
    const std::uint32_t needed = static_cast<std::uint32_t>(text.size() + 1);
    if (*size < needed) {
      *size = needed;
      return kRegMoreData;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *size = needed;
    return kRegSuccess;
  }

 private:
  const MemoryRegistry& owner_;
  std::string key_;
};

// Lowers ASCII letters and drops trailing backslashes, so "Software\Lx\" and "SOFTWARE\LX" share
// one entry.
std::string MemoryRegistry::Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

void MemoryRegistry::SetDword(std::string_view key, std::string_view name, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  keys_[Fold(key)][Fold(name)] = value;
}

void MemoryRegistry::SetString(std::string_view key, std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  keys_[Fold(key)][Fold(name)] = std::string(value);
}

void MemoryRegistry::DeleteTree(std::string_view key) {
  std::lock_guard lock(mutex_);
  const std::string folded = Fold(key);
  for (auto it = keys_.begin(); it != keys_.end();) {
    // The character after the prefix must be a backslash: deleting "a\b" takes "a\b\c" but spares
    // "a\bc". The size test comes first, so that index stays in range.
    const bool below = it->first == folded ||
                       (it->first.size() > folded.size() && it->first.compare(0, folded.size(), folded) == 0 &&
                        it->first[folded.size()] == '\\');
    it = below ? keys_.erase(it) : std::next(it);
  }
}

// Denials and the open count survive this.
void MemoryRegistry::Clear() {
  std::lock_guard lock(mutex_);
  keys_.clear();
}

void MemoryRegistry::DenyAccess(std::string_view key) {
  std::lock_guard lock(mutex_);
  denied_[Fold(key)] = true;
}

std::uint32_t MemoryRegistry::OpenKey(RegistryRoot, std::string_view path, std::uint32_t,
                                      std::unique_ptr<RegistryHandle>* handle) {
  std::lock_guard lock(mutex_);
  // Counted before the checks, so refused and missing keys count too.
  ++opens_;
  const std::string folded = Fold(path);
  // Tested before existence, so a denied key reports access denied even when it was never set. The
  // match is exact: keys below it still open.
  if (denied_.count(folded) != 0) return kRegAccessDenied;
  if (keys_.count(folded) == 0) return kRegFileNotFound;
  *handle = std::make_unique<MemoryRegistryHandle>(*this, folded);
  return kRegSuccess;
}

int MemoryRegistry::OpenCount() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

// Copies the value out under the lock, so a handle can use it after the lock is gone. A deleted
// key and a missing name both give false.
bool MemoryRegistry::Lookup(const std::string& key, std::string_view name, Value* out) const {
  std::lock_guard lock(mutex_);
  auto k = keys_.find(key);
  if (k == keys_.end()) return false;
  auto v = k->second.find(Fold(name));
  if (v == k->second.end()) return false;
  *out = v->second;
  return true;
}

}  // namespace lx70
