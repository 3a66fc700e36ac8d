// A Libraries for tests: libraries exist by (Windows) path, matched ignoring
// case, with the exports registered for them. Counts loads and unloads, so a
// test can check that a library is released.
//
// Threads: any; the state is guarded and shared with the Library objects,
// which may outlive the FakeLibraries.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/libraries.h"

namespace lx70 {

class FakeLibraries final : public Libraries {
 public:
  FakeLibraries();

  // Makes path loadable (with no exports yet).
  void AddLibrary(std::string_view path);
  // Makes path loadable and gives it an export.
  void AddExport(std::string_view path, std::string_view exportName, void* address);
  // The re-plug export, for tests of its caller.
  void AddReplug(std::string_view path, ReplugFunction function);
  void RemoveLibrary(std::string_view path);

  std::unique_ptr<Library> Load(std::string_view path) override;

  int LoadCount(std::string_view path) const;  // successful loads
  int LoadedNow() const;                      // Library objects alive

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lx70
