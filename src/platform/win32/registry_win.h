// HKEY_LOCAL_MACHINE on Windows, through the registry API. Each handle owns
// one open key and closes it on destruction.
//
// Threads: any; a handle is used by one thread at a time.
#pragma once

#include "platform/registry.h"

namespace lx70 {

class Win32Registry final : public Registry {
 public:
  std::uint32_t OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                        std::unique_ptr<RegistryHandle>* handle) override;
};

}  // namespace lx70
