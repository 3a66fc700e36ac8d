/*
 * Judges a stick after an update by comparing its final state with the expected images, the NV
 * items saved before the update and the wanted flag values. Each check appends readable lines to
 * its own problem list, and its pass flag is then derived from that list being empty. The verdict
 * can be printed as plain lines or as JSON, where the JSON also takes figures straight from the
 * stick.
 */
#include "sim/stick_verdict.h"

#include <algorithm>

#include "base/text.h"

namespace lx70 {
namespace {

constexpr std::size_t kNvFindingsShown = 20;

// The name is a string_view, which need not end in a null, so its length is passed along with the
// pointer.
std::string Label(int type) {
  const std::string_view name = StickImageFileName(type);
  if (name.empty()) return Format("image %d", type);
  return Format("image %d (%.*s)", type, static_cast<int>(name.size()), name.data());
}

// "" when equal, else where they part.
std::string Difference(const Bytes& expected, const Bytes& actual) {
  if (expected == actual) return {};
  const std::size_t common = std::min(expected.size(), actual.size());
  // Only the common length is compared, since this form of std::mismatch would read past a shorter
  // actual. Expected 01 02 03 against 01 FF reports byte 1; against 01 02 no byte differs, at
  // equals common, and the lengths are reported instead.
  const auto mismatch = std::mismatch(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(common),
                                      actual.begin());
  const std::size_t at = static_cast<std::size_t>(mismatch.first - expected.begin());
  if (at < common) {
    return Format("byte %zu differs (0x%02X expected, 0x%02X found)", at, expected[at], actual[at]);
  }
  return Format("%zu bytes expected, %zu found", expected.size(), actual.size());
}

void JudgeFlash(const StickState& s, const StickImageSet& expected, StickVerdict* v) {
  const std::string partition = Difference(expected.partition, s.partitionTable);
  // An empty table is reported as unwritten, which says more than a length difference would.
  if (s.partitionTable.empty()) {
    v->flashProblems.push_back("partition table was not written");
  } else if (!partition.empty()) {
    v->flashProblems.push_back("partition table: " + partition);
  }
  for (const auto& [type, want] : expected.images) {
    auto it = s.images.find(type);
    if (it == s.images.end()) {
      v->flashProblems.push_back(Label(type) + " was not written");
      continue;
    }
    const StickFlashImage& have = it->second;
    // An image without its close gets this one finding; comparing its partial content would only
    // add noise.
    if (!have.closed) {
      v->flashProblems.push_back(Label(type) + " was not completed (no close)");
      continue;
    }
    const std::string header = Difference(want.header, have.header);
    if (!header.empty()) v->flashProblems.push_back(Label(type) + " header: " + header);
    const std::string data = Difference(want.data, have.data);
    if (!data.empty()) v->flashProblems.push_back(Label(type) + ": " + data);
  }
  // The loop above walks the expected images only, so images the stick holds beyond them need this
  // second pass.
  for (const auto& [type, have] : s.images) {
    if (expected.images.count(type) == 0) v->flashProblems.push_back(Label(type) + " is not part of the set");
  }
  v->flashMatches = v->flashProblems.empty();
}

void JudgeNv(const StickState& s, const VerdictOptions& options, StickVerdict* v) {
  // Without the snapshot there is no reference, so this returns before nvRestored is assigned.
  if (!s.nvBefore) {
    v->nvProblems.push_back("the stick never entered its downloader: nothing to compare");
    return;
  }
  // Every item the stick holds, whatever an updater asked for before.
  std::vector<std::uint16_t> items = options.nvItems;
  if (items.empty()) items.assign(s.nvBefore->Held().begin(), s.nvBefore->Held().end());
  // Sorting brings duplicates together for unique, so an item listed twice is checked and counted
  // once, and findings come in item order.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  for (std::uint16_t item : items) {
    // Activity is asked of the present store, not the snapshot. Skipped items do not count as
    // checked.
    if (!s.nv.IsActive(item)) continue;
    ++v->nvChecked;
    if (s.nvBefore->Data(item) == s.nv.Data(item)) continue;
    ++v->nvMismatches;
    // Only the lines are capped, the count goes on: 25 differing items give 20 lines and a closing
    // one with the total 25, while exactly 20 give no closing line.
    if (v->nvProblems.size() < kNvFindingsShown) {
      v->nvProblems.push_back(Format("NV item %u differs from its value before the update", item));
    }
  }
  if (v->nvMismatches > kNvFindingsShown) {
    v->nvProblems.push_back(Format("... %zu NV items differ in all", v->nvMismatches));
  }
  v->nvRestored = v->nvProblems.empty();
}

void JsonString(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (u < 0x20) {
      *out += Format("\\u%04x", u);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

void JsonList(std::string* out, const std::vector<std::string>& items) {
  out->push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) *out += ", ";
    JsonString(out, items[i]);
  }
  out->push_back(']');
}

}  // namespace

std::string StickVerdict::Summary() const {
  std::string out;
  for (const auto* list : {&flashProblems, &nvProblems, &flagProblems}) {
    for (const std::string& line : *list) out += line + "\n";
  }
  // The success line depends on the three lists alone; whether the new firmware has booted is not
  // considered here.
  return out.empty() ? "update complete and correct\n" : out;
}

StickVerdict JudgeUpdate(const SimulatedStick& stick, const StickImageSet& expected, const VerdictOptions& options) {
  StickVerdict v;
  const StickState& s = stick.State();
  JudgeFlash(s, expected, &v);
  JudgeNv(s, options, &v);
  // Only the value at the end counts; changes during the update, kept in the flag's history, are
  // not looked at.
  if (s.flagAA != options.flagAA) {
    v.flagProblems.push_back(Format("flag AA is %u at the end, %u expected", s.flagAA, options.flagAA));
  }
  if (s.autorun != options.autorun) {
    v.flagProblems.push_back(Format("autorun is %u at the end, %u expected", s.autorun, options.autorun));
  }
  v.flagsRestored = v.flagProblems.empty();
  return v;
}

std::string VerdictJson(const StickVerdict& v, const SimulatedStick& stick) {
  // Flags, counts and timings are read now, not taken from the verdict, so the stick must not have
  // changed since it was judged or the two halves of the report disagree.
  const StickState& s = stick.State();
  std::string out = "{\n";
  out += Format("  \"passed\": %s,\n", v.Passed() ? "true" : "false");
  out += Format("  \"flash_matches\": %s,\n", v.flashMatches ? "true" : "false");
  out += "  \"flash_problems\": ";
  JsonList(&out, v.flashProblems);
  out += Format(",\n  \"nv_restored\": %s,\n", v.nvRestored ? "true" : "false");
  out += Format("  \"nv_checked\": %zu,\n  \"nv_mismatches\": %zu,\n", v.nvChecked, v.nvMismatches);
  out += "  \"nv_problems\": ";
  JsonList(&out, v.nvProblems);
  out += Format(",\n  \"flags_restored\": %s,\n", v.flagsRestored ? "true" : "false");
  out += Format("  \"flag_aa\": %u,\n  \"autorun\": %u,\n", s.flagAA, s.autorun);
  out += "  \"flag_problems\": ";
  JsonList(&out, v.flagProblems);
  out += Format(",\n  \"updates_completed\": %d,\n", stick.UpdatesCompleted());
  out += Format("  \"new_firmware\": %s,\n", s.newFirmware ? "true" : "false");
  // The type behind uint64_t varies by platform, so the cast makes the argument match %llu.
  out += Format("  \"enumerations\": %llu,\n", static_cast<unsigned long long>(stick.Enumerations()));
  out += Format("  \"answer_ms\": %llu,\n", static_cast<unsigned long long>(stick.AnswerMs()));
  out += "  \"counts\": {";
  bool first = true;
  for (const auto& [name, count] : stick.Counts()) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    JsonString(&out, name);
    out += Format(": %llu", static_cast<unsigned long long>(count));
  }
  // With no counts the brace closes on the same line, giving {}; otherwise it goes on a line of
  // its own.
  out += first ? "}\n}\n" : "\n  }\n}\n";
  return out;
}

}  // namespace lx70
