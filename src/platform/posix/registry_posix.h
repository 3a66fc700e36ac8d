// HKEY_LOCAL_MACHINE on Linux: a .reg text file (system.reg in the prefix).
//
// Every OpenKey reads the file afresh, so a writer that replaces it (the
// simulated stick publishing its ports) is seen at the next open; an open
// key is a snapshot of its values taken then. The access mask is not
// checked: the file's permissions decide (an unreadable file gives
// kRegAccessDenied, a file that does not parse kRegBadDb, a missing file an
// empty registry).
//
// Threads: any; the object holds only the path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/posix/reg_file_store.h"
#include "platform/registry.h"

namespace lx70 {

inline constexpr std::uint32_t kRegBadDb = 1009;  // ERROR_BADDB

class PosixRegistry final : public Registry {
 public:
  explicit PosixRegistry(std::string systemRegPath) : store_(std::move(systemRegPath)) {}

  std::uint32_t OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                        std::unique_ptr<RegistryHandle>* handle) override;

 private:
  RegFileStore store_;
};

}  // namespace lx70
