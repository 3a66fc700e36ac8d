// The system default language identifier.
#pragma once

#include <cstdint>

namespace lx70 {

inline constexpr std::uint16_t kLangGermanGermany = 0x0407;
inline constexpr std::uint16_t kLangEnglishUs = 0x0409;

class Locale {
 public:
  virtual ~Locale() = default;
  virtual std::uint16_t SystemDefaultLanguage() = 0;
};

}  // namespace lx70
