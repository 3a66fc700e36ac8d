// The named single-instance lock.
#pragma once

#include <memory>
#include <string_view>

namespace lx70 {

class InstanceHandle {
 public:
  virtual ~InstanceHandle() = default;  // releases the name
};

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // Creates the named lock. *alreadyExisted is true when another holder of
  // the name exists (the handle is then still returned, as a mutex handle
  // would be, and the caller closes it). Null only when the OS refused.
  virtual std::unique_ptr<InstanceHandle> Create(std::string_view name, bool* alreadyExisted) = 0;
};

}  // namespace lx70
