/*
 * Checks how the six-digit service code is chosen and validated. Each row hands ChooseServiceCode
 * an optional command-line value and an environment value, and states whether the choice is
 * accepted and which code comes out. The choice is made first and validated afterwards, so a bad
 * command-line value is refused even when the environment holds a good one.
 */
#include "app/service_code.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lx70 {
namespace {

struct CodeCase {
  const char* name;
  std::optional<std::string> commandLine;
  const char* environment;
  bool accepted;
  const char* chosen;
};

class ServiceCodeTable : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ServiceCodeTable, ChoosesAndValidates) {
  const CodeCase& c = GetParam();
  // Starts non-empty, so that the refused rows show that the output is cleared rather than left
  // alone.
  std::string code = "left over";
  // A null pointer means that the option was not given. An empty string is a given value and is
  // refused.
  EXPECT_EQ(ChooseServiceCode(c.commandLine ? &*c.commandLine : nullptr, c.environment, &code), c.accepted);
  EXPECT_EQ(code, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ServiceCodeTable,
    ::testing::Values(CodeCase{"DefaultWhenUnset", std::nullopt, nullptr, true, "000000"},
                      CodeCase{"Environment", std::nullopt, "123456", true, "123456"},
                      CodeCase{"CommandLineWins", std::string("654321"), "123456", true, "654321"},
                      CodeCase{"InvalidCommandLineIsNotReplacedByEnvironment", std::string("12345"),
                               "123456", false, ""},
                      CodeCase{"FiveDigits", std::nullopt, "12345", false, ""},
                      CodeCase{"SevenDigits", std::nullopt, "1234567", false, ""},
                      CodeCase{"Letter", std::string("12a456"), nullptr, false, ""},
                      CodeCase{"Blank", std::string(" 23456"), nullptr, false, ""},
                      CodeCase{"Empty", std::string(""), nullptr, false, ""},
                      // A set but empty variable is no setting at all.
                      CodeCase{"EmptyEnvironmentIsUnset", std::nullopt, "", true, "000000"},
                      CodeCase{"EmptyEnvironmentUnderCommandLine", std::string("654321"), "", true, "654321"},
                      CodeCase{"FullWidthDigits", std::string("１２３"), nullptr, false, ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace lx70
