// The named single-instance lock on Linux: a lock file in the prefix, named
// after the lock's name, held with flock(LOCK_EX) for the life of the handle.
// Two prefixes are two machines. The lock is released when the handle is
// destroyed or the process ends, however it ends.
//
// Threads: any. flock belongs to the open file, so two Creates of one name
// in the same process exclude each other as two processes do.
#pragma once

#include <string>

#include "platform/instance_lock.h"

namespace lx70 {

// The lock's file name: '/' and zero bytes become '_', a leading '.' too,
// so the file stays in the prefix and is never hidden or "." / "..".
std::string LockFileName(std::string_view name);

class PosixInstanceLock final : public InstanceLock {
 public:
  // folder is the host folder that holds the lock files (the prefix root).
  explicit PosixInstanceLock(std::string folder) : folder_(std::move(folder)) {}

  std::unique_ptr<InstanceHandle> Create(std::string_view name, bool* alreadyExisted) override;

 private:
  std::string folder_;
};

}  // namespace lx70
