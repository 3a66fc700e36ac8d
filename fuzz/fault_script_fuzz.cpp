// Fuzzes the fault script parser. An accepted script is valid, writes back
// as text that parses to the same rules, and matches requests without
// firing more often than it was asked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "sim/fault_script.h"
#include "sim/stick_command.h"

namespace {

std::string RuleText(const lx70::FaultRule& rule) {
  std::string text(lx70::CommandName(rule.command));
  if (rule.argument >= 0) text += " item=" + std::to_string(rule.argument);
  text += " @" + std::to_string(rule.first);
  text += rule.last == 0 ? std::string("+") : "-" + std::to_string(rule.last);
  text += " ";
  text += lx70::FaultActionName(rule.action);
  switch (rule.action) {
    case lx70::FaultAction::Drop:
    case lx70::FaultAction::CorruptFcs:
    case lx70::FaultAction::Vanish:
      break;
    default:
      text += " " + std::to_string(rule.value);
  }
  if (rule.never) text += " never";
  return text;
}

bool SameRule(const lx70::FaultRule& a, const lx70::FaultRule& b) {
  return a.command == b.command && a.argument == b.argument && a.first == b.first && a.last == b.last &&
         a.action == b.action && a.value == b.value && a.never == b.never;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lx70::FaultScript script;
  script.Add(lx70::FaultRule{});
  std::string error;
  if (!lx70::FaultScript::Parse(text, &script, &error)) {
    LX70_FUZZ_CHECK(error.rfind("line ", 0) == 0);
    LX70_FUZZ_CHECK(script.Rules().size() == 1);  // left unchanged
    return 0;
  }
  std::string why;
  LX70_FUZZ_CHECK(script.Validate(&why));

  std::string written;
  for (const lx70::FaultRule& rule : script.Rules()) written += RuleText(rule) + "\n";
  lx70::FaultScript again;
  LX70_FUZZ_CHECK(lx70::FaultScript::Parse(written, &again, &error));
  LX70_FUZZ_CHECK(again.Rules().size() == script.Rules().size());
  for (std::size_t i = 0; i < script.Rules().size(); ++i) LX70_FUZZ_CHECK(SameRule(script.Rules()[i], again.Rules()[i]));

  // Each rule fires at most once per request, and a rule that applies
  // matches the request's command.
  std::uint64_t requests = 0;
  for (std::size_t c = 0; c < lx70::kStickCommandCount; ++c) {
    const auto command = static_cast<lx70::StickCommand>(c);
    for (int argument : {-1, 0, 22, 5}) {
      for (int repeat = 0; repeat < 3; ++repeat) {
        ++requests;
        const lx70::FaultRule* rule = script.Match(command, argument);
        if (rule != nullptr) LX70_FUZZ_CHECK(rule->command == command);
      }
    }
  }
  std::uint64_t fired = 0;
  for (std::size_t i = 0; i < script.Rules().size(); ++i) fired += script.Fired(i);
  LX70_FUZZ_CHECK(fired <= requests);
  return 0;
}
