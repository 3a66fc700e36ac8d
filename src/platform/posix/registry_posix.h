// HKEY_LOCAL_MACHINE on Linux: a .reg text file (system.reg in the prefix).
//
// The file is parsed once per change: every OpenKey looks at its identity,
// size and modification time, and parses it again only when one of them
// changed, so a writer that replaces it (the simulated stick publishing its
// ports) is seen at the next open; an open key is a snapshot of its values
// taken then. The access mask is not
// checked: the file's permissions decide (an unreadable file gives
// kRegAccessDenied, a file that does not parse kRegBadDb, a missing file an
// empty registry).
//
// With a SysfsPorts the registry also answers, live from the kernel's device
// list, the driver-service keys that a Windows machine keeps for the stick's
// ports: the diagnostic and modem services' Enum keys (Count, and the
// instance paths "0", "1", ... in the order the numbers were handed out) and
// each instance's Device Parameters (PortName "COM<n>") and its own key
// (LocationInformation: the USB path, where the stick is plugged in). A key that the file
// holds wins over the kernel's answer, so hand-made entries and the
// simulated stick's keep working.
//
// The file is kept as its text with an index of its sections
// (RegFileIndex), never as a tree of keys: within twice its size in memory,
// and a file above kMaxRegFileSize is not read at all (kRegBadDb, and the
// note says why, once per change of the file).
//
// Threads: any; the parsed file is shared under a mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/posix/reg_file_store.h"
#include "platform/posix/sysfs_ports.h"
#include "platform/registry.h"

namespace lx70 {

inline constexpr std::uint32_t kRegBadDb = 1009;  // ERROR_BADDB

class PosixRegistry final : public Registry {
 public:
  using Note = std::function<void(const std::string&)>;

  // sysfs, when given, is borrowed and must outlive the registry. note (may
  // be empty) hears why the file cannot be used, in German with german.
  explicit PosixRegistry(std::string systemRegPath, SysfsPorts* sysfs = nullptr, Note note = {},
                         bool german = false)
      : store_(std::move(systemRegPath)), sysfs_(sysfs), note_(std::move(note)), german_(german) {}

  std::uint32_t OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                        std::unique_ptr<RegistryHandle>* handle) override;

  // How many times the file has been parsed (tests: once per change).
  std::uint64_t Parses() const;

 private:
  struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
  };
  bool KeyFromSysfs(std::string_view path, RegKey* key) const;
  // The parsed file as it is now; a registry status when it cannot be read.
  std::uint32_t Snapshot(std::shared_ptr<const RegFileIndex>* index);
  // Tells the note why the file is not used, once per file state.
  void Refused(const FileStamp& stamp, const std::string& error);

  RegFileStore store_;
  SysfsPorts* sysfs_;
  Note note_;
  bool german_;
  mutable std::mutex mutex_;
  FileStamp stamp_;
  std::shared_ptr<const RegFileIndex> cached_;
  std::uint64_t parses_ = 0;
  FileStamp refusedStamp_;
  std::string refusedError_;
};

}  // namespace lx70
