// Loading a shared library by path and looking up an export.
#pragma once

#include <memory>
#include <string_view>

namespace lx70 {

class Library {
 public:
  virtual ~Library() = default;  // unloads
  // The address of the export, or null.
  virtual void* Find(std::string_view exportName) = 0;
};

class Libraries {
 public:
  virtual ~Libraries() = default;
  // path is a Windows path; null when the library cannot be loaded.
  virtual std::unique_ptr<Library> Load(std::string_view path) = 0;
};

// The re-plug library's export: the device text in, non-zero for success.
extern "C" {
using ReplugFunction = int (*)(const char* deviceText);
}

}  // namespace lx70
