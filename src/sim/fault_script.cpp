/*
 * Turns fault script text into rules and picks the rule that applies to each request. Parse cuts
 * the text into lines, ParseRule reads one line word by word, and Validate then checks that action
 * and command fit together. Match works on the accepted rules and keeps per-rule counters between
 * calls, so its result depends on the requests seen before.
 */
#include "sim/fault_script.h"

#include <charconv>

#include "base/text.h"

namespace lx70 {
namespace {

struct ActionName {
  std::string_view name;
  FaultAction action;
  bool takesValue;
};

constexpr ActionName kActions[] = {
    {"drop", FaultAction::Drop, false},   {"corrupt-fcs", FaultAction::CorruptFcs, false},
    {"nak", FaultAction::Nak, true},      {"error", FaultAction::Error, true},
    {"delay", FaultAction::Delay, true},  {"batch", FaultAction::Batch, true},
    {"vanish", FaultAction::Vanish, false}, {"refuse", FaultAction::Refuse, true},
};

// Succeeds only if the whole text is a number: "12a" fails because from_chars stops before the
// end, and a value too large for 64 bits fails through ec. A bare "0x" is too short for the prefix
// test and fails as decimal at the x.
bool ParseNumber(std::string_view text, std::uint64_t* value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Takes the text after the @. "3" gives first = last = 3, "2-5" gives 2 and 5, "4+" gives 4 and 0,
// where last 0 means no end. Zero is refused as a start because counting begins at 1.
bool ParseOccurrence(std::string_view text, FaultRule* rule) {
  if (text == "*") {
    rule->first = 1;
    rule->last = 0;
    return true;
  }
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (!text.empty() && text.back() == '+') {
    if (!ParseNumber(text.substr(0, text.size() - 1), &a) || a == 0) return false;
    rule->first = a;
    rule->last = 0;
    return true;
  }
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    if (!ParseNumber(text, &a) || a == 0) return false;
    rule->first = rule->last = a;
    return true;
  }
  if (!ParseNumber(text.substr(0, dash), &a) || !ParseNumber(text.substr(dash + 1), &b) || a == 0 || b < a) {
    return false;
  }
  rule->first = a;
  rule->last = b;
  return true;
}

// The words are views into line, so they are valid only while the text behind it lives.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Needs a line with at least one word, since words[0] is read without a check; Parse skips blank
// lines first. On failure the rule may be partly filled and must be dropped.
bool ParseRule(std::string_view line, FaultRule* rule, std::string* why) {
  std::vector<std::string_view> words = Words(line);
  std::size_t w = 0;
  if (!CommandFromName(words[w], &rule->command)) {
    *why = "unknown command \"" + std::string(words[w]) + "\"";
    return false;
  }
  ++w;
  // Both prefixes are five characters long, which is what substr(5) below relies on.
  if (w < words.size() && (words[w].rfind("item=", 0) == 0 || words[w].rfind("type=", 0) == 0)) {
    std::uint64_t value = 0;
    if (!ParseNumber(words[w].substr(5), &value) || value > 0xFFFF) {
      *why = "bad filter \"" + std::string(words[w]) + "\"";
      return false;
    }
    // The 0xFFFF limit keeps the value non-negative as an int, so it cannot collide with -1, which
    // stands for any argument.
    rule->argument = static_cast<int>(value);
    ++w;
  }
  if (w < words.size() && words[w].front() == '@') {
    if (!ParseOccurrence(words[w].substr(1), rule)) {
      *why = "bad occurrence \"" + std::string(words[w]) + "\"";
      return false;
    }
    ++w;
  }
  if (w >= words.size()) {
    *why = "missing action";
    return false;
  }
  const ActionName* action = nullptr;
  for (const ActionName& a : kActions) {
    if (a.name == words[w]) action = &a;
  }
  if (action == nullptr) {
    *why = "unknown action \"" + std::string(words[w]) + "\"";
    return false;
  }
  rule->action = action->action;
  ++w;
  if (action->takesValue) {
    std::uint64_t value = 0;
    if (w >= words.size() || !ParseNumber(words[w], &value) || value > 0xFFFFFFFFull) {
      *why = Format("action %s needs a number", std::string(action->name).c_str());
      return false;
    }
    rule->value = static_cast<std::uint32_t>(value);
    ++w;
  }
  // The word is taken only after vanish; behind another action it remains unread and fails the
  // leftover check below.
  if (rule->action == FaultAction::Vanish && w < words.size() && words[w] == "never") {
    rule->never = true;
    ++w;
  }
  if (w != words.size()) {
    *why = "unexpected \"" + std::string(words[w]) + "\"";
    return false;
  }
  return true;
}

bool IsNv(StickCommand c) { return c == StickCommand::DiagNvRead || c == StickCommand::DiagNvWrite; }
bool IsStreamWrite(StickCommand c) { return c == StickCommand::StreamWrite || c == StickCommand::StreamProbe; }
// Relies on the enumerator order: a DMSS command placed outside the range DmssNop to DmssBadFrame
// would be refused for nak.
bool IsDmss(StickCommand c) {
  return c >= StickCommand::DmssNop && c <= StickCommand::DmssBadFrame;
}

}  // namespace

std::string_view FaultActionName(FaultAction action) {
  for (const ActionName& a : kActions) {
    if (a.action == action) return a.name;
  }
  return "?";
}

bool FaultScript::Parse(std::string_view text, FaultScript* script, std::string* error) {
  // Rules collect in a local script that replaces the caller's only at the end, so a bad line late
  // in the text cannot leave half a script behind.
  FaultScript parsed;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    // Words does not split at a carriage return, so one left by a CRLF line end would stick to the
    // last word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Words(line).empty()) continue;
    FaultRule rule;
    std::string why;
    if (!ParseRule(line, &rule, &why)) {
      *error = Format("line %d: %s", lineNumber, why.c_str());
      return false;
    }
    parsed.rules_.push_back(rule);
    std::string invalid;
    // Checking after every added rule ties the error to the right line: the earlier rules have
    // already passed, so only the newest can fail.
    if (!parsed.Validate(&invalid)) {
      *error = Format("line %d: %s", lineNumber, invalid.c_str());
      return false;
    }
  }
  *script = std::move(parsed);
  return true;
}

bool FaultScript::Validate(std::string* error) const {
  for (const FaultRule& rule : rules_) {
    const std::string name(CommandName(rule.command));
    if (rule.action == FaultAction::Refuse && !IsNv(rule.command)) {
      *error = "refuse applies to diag.nv-read and diag.nv-write only, not " + name;
      return false;
    }
    if (rule.action == FaultAction::Batch && (!IsStreamWrite(rule.command) || rule.value == 0)) {
      *error = "batch needs a count above 0 and stream.write or stream.probe, not " + name;
      return false;
    }
    if (rule.action == FaultAction::Nak && !IsDmss(rule.command)) {
      *error = "nak applies to dmss commands only, not " + name;
      return false;
    }
    // Parsed ranges are already in order; this catches rules that came in through the constructor
    // or Add.
    if (rule.last != 0 && rule.last < rule.first) {
      *error = "empty occurrence range for " + name;
      return false;
    }
  }
  return true;
}

const FaultRule* FaultScript::Match(StickCommand command, int argument) {
  // Gives rules added since the last call their zeroed counters and keeps the existing counts.
  seen_.resize(rules_.size(), 0);
  fired_.resize(rules_.size(), 0);
  const FaultRule* applies = nullptr;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const FaultRule& rule = rules_[i];
    if (rule.command != command) continue;
    if (rule.argument >= 0 && rule.argument != argument) continue;
    // Counting goes on after a rule has been chosen, so later rules see every matching request.
    // With "dmss.write @1 drop" before "dmss.write @1-2 delay 5", the first write is dropped, yet
    // the second rule counts it; the second write is its number 2 and is delayed. Only the chosen
    // rule's fired_ count rises.
    const std::uint64_t n = ++seen_[i];
    if (applies == nullptr && n >= rule.first && (rule.last == 0 || n <= rule.last)) {
      applies = &rule;
      ++fired_[i];
    }
  }
  // The pointer refers into rules_, so adding a rule afterwards may invalidate it.
  return applies;
}

}  // namespace lx70
