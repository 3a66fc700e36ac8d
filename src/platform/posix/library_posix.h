// Shared libraries on Linux: dlopen of the host path that a Windows path
// maps to, RTLD_NOW so that a library with missing symbols fails at load
// rather than at a later call, RTLD_LOCAL so that its symbols stay its own.
//
// Threads: any. A Library unloads on destruction; addresses found through
// it are valid only while it lives.
#pragma once

#include "platform/libraries.h"
#include "platform/posix/prefix.h"

namespace lx70 {

class PosixLibraries final : public Libraries {
 public:
  explicit PosixLibraries(Prefix prefix) : prefix_(std::move(prefix)) {}
  // Null when the path does not map or dlopen refuses the file.
  std::unique_ptr<Library> Load(std::string_view path) override;

 private:
  Prefix prefix_;
};

}  // namespace lx70
