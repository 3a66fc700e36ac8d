// The system default language on Windows (the system's, not the user's).
//
// Threads: any.
#pragma once

#include "platform/locale.h"

namespace lx70 {

class Win32Locale final : public Locale {
 public:
  std::uint16_t SystemDefaultLanguage() override;
};

}  // namespace lx70
