/*
 * Opens registry keys read-only, from a parsed .reg file first and from the attached stick's ports
 * when the file gives no key. OpenKey gets a parsed index from Snapshot, which reuses the cached
 * one while the file's stamp is unchanged; if the path has no section there, or the file cannot be
 * used, KeyFromSysfs may build the key instead. Each handle owns or shares the data it reads, so
 * it outlives a newer parse. mutex_ guards the cache, the parse count and the last refusal, and is
 * released while the file is read and parsed and while the note runs.
 */
#include "platform/posix/registry_posix.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "platform/posix/posix_texts.h"
#include "platform/stick_identity.h"

namespace lx70 {
namespace {

// A RegQueryValueEx-style string read from a found value.
std::uint32_t CopyString(const std::string& text, char* buffer, std::uint32_t* size) {
  // The size with its terminator must fit 32 bits: at UINT32_MAX bytes, adding 1 would wrap needed
  // to 0.
  if (text.size() >= UINT32_MAX) return kRegInvalidData;
  const auto needed = static_cast<std::uint32_t>(text.size() + 1);
  // As RegQueryValueEx: no buffer asks for the size only; a short buffer
  // gets nothing and learns the size.
  if (buffer == nullptr) {
    *size = needed;
    return kRegSuccess;
  }
  // "COM7" needs 5 bytes with its terminator: a buffer of 4 gets kRegMoreData and *size 5, and a
  // retry with 5 succeeds.
  if (*size < needed) {
    *size = needed;
    return kRegMoreData;
  }
  std::memcpy(buffer, text.c_str(), needed);
  *size = needed;
  return kRegSuccess;
}

// A key of the file: its sections in the file's text, read when asked.
class FileKey final : public RegistryHandle {
 public:
  // The section numbers belong to this index, so both are kept together; the shared pointer keeps
  // the index alive after the registry caches another.
  FileKey(std::shared_ptr<const RegFileIndex> index, std::vector<std::uint32_t> sections)
      : index_(std::move(index)), sections_(std::move(sections)) {}

  std::uint32_t ReadDword(std::string_view name, std::uint32_t* value) override {
    std::variant<std::uint32_t, std::string> data;
    if (!index_->FindValue(sections_, name, &data)) return kRegFileNotFound;
    const auto* number = std::get_if<std::uint32_t>(&data);
    // Types are not converted: a number stored as text is invalid data here, and *value stays
    // untouched on every failure.
    if (number == nullptr) return kRegInvalidData;
    *value = *number;
    return kRegSuccess;
  }

  std::uint32_t ReadString(std::string_view name, char* buffer, std::uint32_t* size) override {
    std::variant<std::uint32_t, std::string> data;
    if (!index_->FindValue(sections_, name, &data)) return kRegFileNotFound;
    const auto* text = std::get_if<std::string>(&data);
    if (text == nullptr) return kRegInvalidData;
    return CopyString(*text, buffer, size);
  }

 private:
  std::shared_ptr<const RegFileIndex> index_;
  std::vector<std::uint32_t> sections_;
};

// A key built from the port list at open time. It owns its values, so ports that come or go later
// show only after another OpenKey.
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
    return CopyString(*text, buffer, size);
  }

 private:
  RegKey key_;
};

}  // namespace

// Values are appended, so key must arrive empty. On false its path may already be set, and the
// caller must ignore it.
bool PosixRegistry::KeyFromSysfs(std::string_view path, RegKey* key) const {
  const bool diag = SameRegPath(path, kStickDiagServiceKey);
  const bool modem = SameRegPath(path, kStickModemServiceKey);
  // Instance keys of the stick's ports; other keys never cost a scan.
  static const std::string kStickInstances = std::string(kDeviceEnumRoot) + Format("USB\\VID_%04X&", kStickVendorId);
  // Despite its name this also holds for the instance key itself, not only for its parameters; the
  // loop at the end tells them apart.
  const bool parameters = path.size() > kStickInstances.size() &&
                          SameRegName(path.substr(0, kStickInstances.size()), kStickInstances);
  if (!diag && !modem && !parameters) return false;
  const std::vector<SysfsPort> ports = sysfs_->Ports();
  key->path = std::string(path);
  if (diag || modem) {
    const StickPortRole role = diag ? StickPortRole::Diag : StickPortRole::Modem;
    // Serves as the next value's name and ends as the total: two matching ports give "0" and "1",
    // then Count 2 at the front.
    std::uint32_t count = 0;
    for (const SysfsPort& port : ports) {
      if (port.tty.role != role) continue;
      key->values.push_back({std::to_string(count), port.instancePath});
      ++count;
    }
    // A driver whose devices are all gone keeps its Enum key, with Count 0.
    key->values.insert(key->values.begin(), RegValue{"Count", count});
    return true;
  }
  for (const SysfsPort& port : ports) {
    const std::string instanceKey = std::string(kDeviceEnumRoot) + port.instancePath;
    if (SameRegPath(path, instanceKey + std::string(kDeviceParameters))) {
      key->values.push_back({"PortName", "COM" + std::to_string(port.comNumber)});
      return true;
    }
    // Where the stick is plugged in: its USB path, the same in every mode.
    if (SameRegPath(path, instanceKey)) {
      key->values.push_back({"LocationInformation", port.tty.usbPath});
      return true;
    }
  }
  return false;
}

// Only the latest refusal is remembered, and a changed stamp or a different error speaks again. It
// is recorded before the lock is dropped, so threads failing alike give one note, and the note may
// itself use the registry.
void PosixRegistry::Refused(const FileStamp& stamp, const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (stamp == refusedStamp_ && error == refusedError_) return;
    refusedStamp_ = stamp;
    refusedError_ = error;
  }
  if (note_) note_(FormatIn(PosixText::RegistryFileUnused, german_, error.c_str()));
}

// The stamp is taken before the text is read. If the file is replaced in between, the new text is
// cached under the old stamp, and the next open sees a mismatch and parses again; the other order
// could keep old text under a new stamp.
std::uint32_t PosixRegistry::Snapshot(std::shared_ptr<const RegFileIndex>* index) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(store_.Path().c_str(), &st) == 0) {
    stamp = FileStamp{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
  }
  {
    std::lock_guard lock(mutex_);
    if (cached_ && stamp.exists && stamp == stamp_) {
      *index = cached_;
      return kRegSuccess;
    }
  }
  // Parsed outside the lock: a slow parse does not hold other threads' opens
  // of an unchanged file.
  std::string text;
  bool missing = false;
  std::string error;
  if (!store_.LoadText(&text, &missing, &error)) {
    // A permission failure has its own status and gives no note; other read failures are noted and
    // become kRegBadDb.
    if (::access(store_.Path().c_str(), R_OK) != 0 && errno == EACCES) return kRegAccessDenied;
    Refused(stamp, error);
    return kRegBadDb;
  }
  auto parsed = std::make_shared<RegFileIndex>();
  if (!missing && !RegFileIndex::Build(std::move(text), parsed.get(), &error)) {
    Refused(stamp, store_.Path() + ": " + error);
    return kRegBadDb;
  }
  // Threads that find the cache stale together may each parse and count. The last one here sets
  // the cache; if its stamp is the older, the next open just parses again.
  std::lock_guard lock(mutex_);
  ++parses_;
  // A missing file is never cached: it may appear at any moment.
  if (stamp.exists) {
    stamp_ = stamp;
    cached_ = parsed;
  }
  *index = std::move(parsed);
  return kRegSuccess;
}

std::uint64_t PosixRegistry::Parses() const {
  std::lock_guard lock(mutex_);
  return parses_;
}

// The root and access arguments are ignored, and *handle is set only on success.
std::uint32_t PosixRegistry::OpenKey(RegistryRoot, std::string_view path, std::uint32_t,
                                     std::unique_ptr<RegistryHandle>* handle) {
  std::shared_ptr<const RegFileIndex> index;
  std::uint32_t status = Snapshot(&index);
  if (status == kRegSuccess) {
    std::vector<std::uint32_t> sections = index->SectionsOf(path);
    if (!sections.empty()) {
      *handle = std::make_unique<FileKey>(std::move(index), std::move(sections));
      return kRegSuccess;
    }
    // Only a usable file turns into "not found"; otherwise Snapshot's own status is what the
    // caller gets if the ports have no answer either.
    status = kRegFileNotFound;
  }
  // A broken or unreadable file does not hide a stick the kernel lists.
  RegKey live;
  if (sysfs_ != nullptr && KeyFromSysfs(path, &live)) {
    *handle = std::make_unique<SnapshotKey>(std::move(live));
    return kRegSuccess;
  }
  return status;
}

}  // namespace lx70
