// An InstanceLock for tests: names are held while a handle of them lives;
// a second Create of a held name reports alreadyExisted (and still returns a
// handle, as a mutex would). Refuse() makes Create fail as a refusing OS.
//
// Threads: any; state shared with the handles, which may outlive the lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/instance_lock.h"

namespace lx70 {

class FakeInstanceLock final : public InstanceLock {
 public:
  FakeInstanceLock();

  std::unique_ptr<InstanceHandle> Create(std::string_view name, bool* alreadyExisted) override;

  // Another process holds name (until Release).
  void HoldElsewhere(std::string_view name);
  void Release(std::string_view name);
  void Refuse(bool refuse);

  // Handles of name alive now (the other process's hold included).
  int Holders(std::string_view name) const;
  int CreateCount() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::map<std::string, int> holders;  // names match exactly, as mutex names do
    int creates = 0;
    bool refuse = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace lx70
