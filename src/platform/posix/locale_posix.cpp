#include "platform/posix/locale_posix.h"

#include <cstdlib>

#include "base/text.h"

namespace lx70 {

std::uint16_t LanguageOfLocaleName(std::string_view name) {
  const std::size_t end = name.find_first_of(".@");
  const std::string_view base = name.substr(0, end);
  if (EqualsIgnoreCase(base, "de_DE")) return kLangGermanGermany;
  if (EqualsIgnoreCase(base, "de_AT")) return 0x0C07;
  if (EqualsIgnoreCase(base, "de_CH")) return 0x0807;
  return kLangEnglishUs;
}

std::uint16_t PosixLocale::SystemDefaultLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != 0) return LanguageOfLocaleName(value);
  }
  return kLangEnglishUs;
}

}  // namespace lx70
