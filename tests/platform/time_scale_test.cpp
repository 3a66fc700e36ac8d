#include <gtest/gtest.h>

#include <string>

#include "platform/scaled_clock.h"

namespace lx70 {
namespace {

struct ScaleCase {
  const char* text;
  bool accepted;
  double scale;
};

TEST(TimeScaleSetting, AcceptsOnlyScalesFromATenThousandthUpToAThousand) {
  const ScaleCase cases[] = {
      {"1", true, 1},       {"0.02", true, 0.02}, {"1000", true, 1000}, {"1e-3", true, 0.001},
      {"0.0001", true, 0.0001}, {"0.00009", false, 0}, {"1e-25", false, 0}, {"4.9e-324", false, 0},
      {"inf", false, 0},    {"nan", false, 0},    {"1e9", false, 0},    {"1000.5", false, 0},
      {"0", false, 0},      {"-1", false, 0},     {"abc", false, 0},    {"1x", false, 0},
      {" 1 ", false, 0},    {"", false, 0},
  };
  for (const ScaleCase& c : cases) {
    double scale = -7;
    std::string error;
    EXPECT_EQ(ParseTimeScale(c.text, &scale, &error), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_DOUBLE_EQ(scale, c.scale) << c.text;
      EXPECT_TRUE(error.empty()) << c.text;
    } else {
      EXPECT_EQ(scale, -7) << c.text;
      EXPECT_NE(error.find("LX70_TIME_SCALE"), std::string::npos) << c.text;
      EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace lx70
