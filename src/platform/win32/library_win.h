// Libraries on Windows: LoadLibraryA by path, GetProcAddress, FreeLibrary on
// destruction of the Library.
//
// Threads: any. Addresses found through a Library are valid while it lives.
#pragma once

#include "platform/libraries.h"

namespace lx70 {

class Win32Libraries final : public Libraries {
 public:
  std::unique_ptr<Library> Load(std::string_view path) override;
};

}  // namespace lx70
