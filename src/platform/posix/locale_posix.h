// The system default language on Linux, from the locale environment: the
// first set and non-empty of LC_ALL, LC_MESSAGES and LANG, read at each call.
//
// Threads: any (reads the environment only).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/locale.h"

namespace lx70 {

// "de_DE" -> 0x0407, "de_AT" -> 0x0C07, "de_CH" -> 0x0807, anything else
// (other languages, "de" alone, "C", "") -> 0x0409. A codeset (".UTF-8") or
// modifier ("@euro") suffix is ignored; letters match ignoring case.
std::uint16_t LanguageOfLocaleName(std::string_view name);

class PosixLocale final : public Locale {
 public:
  std::uint16_t SystemDefaultLanguage() override;
};

}  // namespace lx70
