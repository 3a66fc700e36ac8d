/*
 * Counts holders per name in a state block that the lock and its handles own jointly. Create and
 * HoldElsewhere raise a name's count, a dying handle and Release lower it, and the entry is erased
 * once it reaches zero. The state's mutex guards the counts.
 */
#include "platform/fakes/fake_instance_lock.h"

namespace lx70 {
namespace {

// A template because State is private to FakeInstanceLock: Create can name it, this class cannot.
template <typename State>
class FakeInstanceHandle final : public InstanceHandle {
 public:
  FakeInstanceHandle(std::shared_ptr<State> state, std::string name)
      : state_(std::move(state)), name_(std::move(name)) {}
  ~FakeInstanceHandle() override {
    std::lock_guard lock(state_->mutex);
    // If Release already took the entry away, operator[] starts again at 0 and the resulting -1 is
    // erased too.
    if (--state_->holders[name_] <= 0) state_->holders.erase(name_);
  }
  FakeInstanceHandle(const FakeInstanceHandle&) = delete;
  FakeInstanceHandle& operator=(const FakeInstanceHandle&) = delete;

 private:
  std::shared_ptr<State> state_;
  std::string name_;
};

}  // namespace

FakeInstanceLock::FakeInstanceLock() : state_(std::make_shared<State>()) {}

std::unique_ptr<InstanceHandle> FakeInstanceLock::Create(std::string_view name, bool* alreadyExisted) {
  std::lock_guard lock(state_->mutex);
  // Counted ahead of the refusal, so CreateCount includes refused calls.
  ++state_->creates;
  *alreadyExisted = false;
  if (state_->refuse) return nullptr;
  const std::string key(name);
  // A new name starts at 0; the count is read before it is raised, so a first Create reports false
  // and a second true.
  int& holders = state_->holders[key];
  *alreadyExisted = holders > 0;
  ++holders;
  return std::make_unique<FakeInstanceHandle<State>>(state_, key);
}

void FakeInstanceLock::HoldElsewhere(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  ++state_->holders[std::string(name)];
}

void FakeInstanceLock::Release(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->holders.find(std::string(name));
  if (it != state_->holders.end() && --it->second <= 0) state_->holders.erase(it);
}

void FakeInstanceLock::Refuse(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->refuse = refuse;
}

int FakeInstanceLock::Holders(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->holders.find(std::string(name));
  return it == state_->holders.end() ? 0 : it->second;
}

int FakeInstanceLock::CreateCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->creates;
}

}  // namespace lx70
