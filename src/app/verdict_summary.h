// The simulated stick's verdict (its --report JSON) in a few lines for a
// person: the answers that say whether the update did what it should.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lx70 {

// `"key": true` somewhere in the report (the first one: with several sticks
// the whole run's "passed").
bool VerdictSays(const std::string& report, std::string_view key);

// One stick: its top-level answers ("passed: true", "nv_checked: 635") up to
// its counts, problem lists only when they hold something. Several sticks:
// the run's "passed", then one line per stick with its main answers.
std::vector<std::string> VerdictSummary(const std::string& report);

}  // namespace lx70
