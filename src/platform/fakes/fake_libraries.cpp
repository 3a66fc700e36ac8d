/*
 * Maps case-folded library paths to their registered exports and hands out FakeLibrary objects
 * that carry a copy of them. Load raises both the per-path load count and the number of living
 * objects; a FakeLibrary's destructor lowers the second. Both sides lock the one mutex in State,
 * which each library keeps alive through a shared pointer.
 */
#include "platform/fakes/fake_libraries.h"

#include <cstring>

#include "base/text.h"

namespace lx70 {
namespace {

// Folds ASCII letters only; other bytes must match exactly.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

struct FakeLibraries::State {
  mutable std::mutex mutex;
  std::map<std::string, std::map<std::string, void*>> libraries;  // folded path -> export -> address
  std::map<std::string, int> loads;
  int alive = 0;
};

namespace {

class FakeLibrary final : public Library {
 public:
  // State is private to FakeLibraries, so the owner comes in as a shared_ptr<void>, and mutex and
  // alive must point into what it owns.
  FakeLibrary(std::shared_ptr<void> keep, std::map<std::string, void*> exports, std::mutex* mutex, int* alive)
      : keep_(std::move(keep)), exports_(std::move(exports)), mutex_(mutex), alive_(alive) {}
  ~FakeLibrary() override {
    std::lock_guard lock(*mutex_);
    --*alive_;
  }
  FakeLibrary(const FakeLibrary&) = delete;
  FakeLibrary& operator=(const FakeLibrary&) = delete;

  void* Find(std::string_view exportName) override {
    auto it = exports_.find(std::string(exportName));  // export names match exactly
    return it == exports_.end() ? nullptr : it->second;
  }

 private:
  std::shared_ptr<void> keep_;  // keeps mutex_ and alive_ alive
  std::map<std::string, void*> exports_;
  std::mutex* mutex_;
  int* alive_;
};

}  // namespace

FakeLibraries::FakeLibraries() : state_(std::make_shared<State>()) {}

void FakeLibraries::AddLibrary(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  // operator[] creates the entry if it is new and leaves the exports of a known path as they are.
  state_->libraries[Fold(path)];
}

void FakeLibraries::AddExport(std::string_view path, std::string_view exportName, void* address) {
  std::lock_guard lock(state_->mutex);
  state_->libraries[Fold(path)][std::string(exportName)] = address;
}

void FakeLibraries::AddReplug(std::string_view path, ReplugFunction function) {
  void* address = nullptr;
  // The function pointer's bytes are copied into a void*, which works only if both have the same
  // size.
  static_assert(sizeof address == sizeof function);
  std::memcpy(&address, &function, sizeof address);
  AddExport(path, "Replug", address);
}

void FakeLibraries::RemoveLibrary(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  // Later loads fail, but libraries already loaded keep their own exports, and LoadCount keeps its
  // number.
  state_->libraries.erase(Fold(path));
}

std::unique_ptr<Library> FakeLibraries::Load(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->libraries.find(Fold(path));
  if (it == state_->libraries.end()) return nullptr;
  ++state_->loads[it->first];
  ++state_->alive;
  return std::make_unique<FakeLibrary>(state_, it->second, &state_->mutex, &state_->alive);
}

int FakeLibraries::LoadCount(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->loads.find(Fold(path));
  return it == state_->loads.end() ? 0 : it->second;
}

int FakeLibraries::LoadedNow() const {
  std::lock_guard lock(state_->mutex);
  return state_->alive;
}

}  // namespace lx70
