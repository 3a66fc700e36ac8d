#include "app/verdict_summary.h"

#include <array>
#include <sstream>

namespace lx70 {
namespace {

// What a stick's line holds when the report has several.
constexpr std::array<std::string_view, 5> kStickAnswers = {"passed", "flash_matches", "nv_restored", "nv_checked",
                                                           "nv_mismatches"};

bool IsStickAnswer(std::string_view key) {
  for (std::string_view answer : kStickAnswers) {
    if (answer == key) return true;
  }
  return false;
}

}  // namespace

bool VerdictSays(const std::string& report, std::string_view key) {
  const std::size_t at = report.find("\"" + std::string(key) + "\"");
  if (at == std::string::npos) return false;
  const std::size_t colon = report.find(':', at);
  if (colon == std::string::npos) return false;
  const std::size_t value = report.find_first_not_of(" \t\r\n", colon + 1);
  return value != std::string::npos && report.compare(value, 4, "true") == 0;
}

std::vector<std::string> VerdictSummary(const std::string& report) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  bool inSticks = false;   // inside "sticks": [ ... ]
  bool inCounts = false;   // inside a stick's "counts": { ... }
  int stick = 0;
  std::string stickLine;
  const auto endStick = [&] {
    if (!stickLine.empty()) lines.push_back("stick " + std::to_string(stick) + ": " + stickLine);
    stickLine.clear();
  };
  for (std::string line; std::getline(in, line);) {
    if (inCounts) {
      if (line.rfind("  }", 0) == 0) inCounts = false;
      continue;
    }
    // The sticks' objects stand unindented inside the array.
    if (inSticks && line == "{") {
      endStick();
      ++stick;
      continue;
    }
    if (line.rfind("  \"", 0) != 0) continue;  // a stick's own keys only
    const std::size_t colon = line.find("\": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(3, colon - 3);
    std::string value = line.substr(colon + 3);
    if (!value.empty() && value.back() == ',') value.pop_back();
    if (value.empty() || value == "[]") continue;
    if (value.front() == '{') {
      if (!inSticks) break;  // one stick: nothing after its counts is for a person
      inCounts = value != "{}";
      continue;
    }
    if (key == "sticks") {
      inSticks = true;
      continue;
    }
    if (!inSticks) {
      lines.push_back(key + ": " + value);
    } else if (IsStickAnswer(key)) {
      stickLine += (stickLine.empty() ? "" : ", ") + key + " " + value;
    }
  }
  endStick();
  return lines;
}

}  // namespace lx70
