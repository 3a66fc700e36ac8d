/*
 * Checks how a stick's JSON report is condensed into short "name: value" lines and how one yes/no
 * answer is read from it. Both tests build their input with StickObject, so a change to its keys
 * or their order must be matched in the expected lists, which are compared element by element.
 */
#include "app/verdict_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lx70 {
namespace {

// The simulated stick's report as it writes it: one stick's object, or the
// run's "passed" with the sticks' objects unindented inside the array.
std::string StickObject(bool passed, int mismatches) {
  // One flag sets both passed and nv_restored while flash_matches stays true, so a failed stick
  // here is a failed NV restore.
  const std::string yes = passed ? "true" : "false";
  return "{\n"
         "  \"passed\": " + yes + ",\n"
         "  \"flash_matches\": true,\n"
         "  \"flash_problems\": [],\n"
         "  \"nv_restored\": " + yes + ",\n"
         "  \"nv_checked\": 635,\n"
         "  \"nv_mismatches\": " + std::to_string(mismatches) + ",\n"
         "  \"nv_problems\": " + (mismatches == 0 ? std::string("[]") : std::string("[\"item 90 differs\"]")) + ",\n"
         "  \"enumerations\": 5,\n"
         "  \"counts\": {\n"
         "    \"at.wrst\": 1,\n"
         "    \"diag.nv-read\": 637\n"
         "  }\n"
         "}";
}

TEST(VerdictSummary, OneStickGivesItsAnswersUpToItsCounts) {
  const std::string report = StickObject(true, 0) + "\n";
  // The two problem lists and the counts object are left out: nine keys give six lines.
  const std::vector<std::string> expected = {"passed: true",  "flash_matches: true", "nv_restored: true",
                                             "nv_checked: 635", "nv_mismatches: 0",   "enumerations: 5"};
  EXPECT_EQ(VerdictSummary(report), expected);
  EXPECT_TRUE(VerdictSays(report, "nv_restored"));
  // The key is present, but its value is [], not true.
  EXPECT_FALSE(VerdictSays(report, "nv_problems"));
}

TEST(VerdictSummary, SeveralSticksGetALineEachAndTheRunsVerdictFirst) {
  const std::string report = "{\n  \"passed\": false,\n  \"sticks\": [\n" + StickObject(true, 0) + ",\n" +
                             StickObject(false, 1) + "\n  ]\n}\n";
  // Stick lines number from 1 in array order and, unlike the single-stick form, omit enumerations.
  const std::vector<std::string> expected = {
      "passed: false",
      "stick 1: passed true, flash_matches true, nv_restored true, nv_checked 635, nv_mismatches 0",
      "stick 2: passed false, flash_matches true, nv_restored false, nv_checked 635, nv_mismatches 1",
  };
  EXPECT_EQ(VerdictSummary(report), expected);
  // The run's own verdict, not the first stick's.
  EXPECT_FALSE(VerdictSays(report, "passed"));
}

}  // namespace
}  // namespace lx70
