// The named single-instance lock on Windows: a named mutex, not owned, whose
// existence is the lock. The handle closes the mutex on destruction.
//
// Threads: any.
#pragma once

#include "platform/instance_lock.h"

namespace lx70 {

class Win32InstanceLock final : public InstanceLock {
 public:
  std::unique_ptr<InstanceHandle> Create(std::string_view name, bool* alreadyExisted) override;
};

}  // namespace lx70
