/*
 * Checks which language identifier a locale name yields and which environment variable supplies
 * that name. The first test calls the conversion directly; the second goes through PosixLocale in
 * a fixture that clears three variables beforehand and restores them afterwards, so the user's own
 * settings do not affect the result.
 */
#include "platform/posix/locale_posix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace lx70 {
namespace {

TEST(LanguageOfLocaleName, GermanRegionsByTerritoryEverythingElseEnglish) {
  // Codeset, modifier and letter case do not matter, but the territory must match in full: "de",
  // "de_LU" and "de_DEX" all fall back to 0x0409.
  struct Case {
    const char* name;
    std::uint16_t language;
  } cases[] = {
      {"de_DE", 0x0407},       {"de_DE.UTF-8", 0x0407}, {"de_DE@euro", 0x0407}, {"de_DE.ISO-8859-15@euro", 0x0407},
      {"DE_de.utf8", 0x0407},  {"de_AT.UTF-8", 0x0C07}, {"de_CH", 0x0807},      {"de", 0x0409},
      {"de_LU.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0409}, {"C", 0x0409},          {"POSIX", 0x0409},
      {"", 0x0409},            {"de_DEX", 0x0409},
  };
  for (const Case& k : cases) EXPECT_EQ(LanguageOfLocaleName(k.name), k.language) << k.name;
}

class LocaleEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      // The value is copied before unsetenv, which may invalidate the pointer from getenv. An
      // unset variable is kept apart from an empty one so that TearDown can unset it again.
      saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(LocaleEnvironment, FirstNonEmptyOfLcAllLcMessagesLang) {
  // One object serves all the checks, so its answer has to follow the environment as it changes
  // between calls.
  PosixLocale locale;
  EXPECT_EQ(locale.SystemDefaultLanguage(), 0x0409);  // nothing set
  ::setenv("LANG", "de_CH.UTF-8", 1);
  EXPECT_EQ(locale.SystemDefaultLanguage(), 0x0807);
  ::setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
  EXPECT_EQ(locale.SystemDefaultLanguage(), 0x0C07);
  ::setenv("LC_ALL", "", 1);  // empty counts as unset
  EXPECT_EQ(locale.SystemDefaultLanguage(), 0x0C07);
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(locale.SystemDefaultLanguage(), 0x0407);
  ::setenv("LC_ALL", "C", 1);
  // "C" is not empty, so it wins over the German values still set in the other two variables.
  EXPECT_EQ(locale.SystemDefaultLanguage(), 0x0409);
}

}  // namespace
}  // namespace lx70
