// Fuzzes the .reg text parser; whatever it accepts must serialize and parse
// back to the same keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/reg_file.h"

namespace {

// Gives the same text to two readers, ParseRegFile and RegFileIndex::Build, and aborts when they
// disagree on whether it is valid or on the error message. Accepted keys are looked up in the
// index, then serialized, parsed again and compared by SameKeys. That comparison goes by position,
// so keys or values that come back in another order fail as well.
bool SameKeys(const std::vector<lx70::RegKey>& a, const std::vector<lx70::RegKey>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].path != b[k].path || a[k].values.size() != b[k].values.size()) return false;
    for (std::size_t v = 0; v < a[k].values.size(); ++v) {
      if (a[k].values[v].name != b[k].values[v].name || a[k].values[v].data != b[k].values[v].data) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<lx70::RegKey> keys;
  std::string error;
  lx70::RegFileIndex index;
  std::string indexError;
  const bool indexed = lx70::RegFileIndex::Build(std::string(text), &index, &indexError);
  if (!lx70::ParseRegFile(text, &keys, &error)) {
    LX70_FUZZ_CHECK(keys.empty() && !error.empty());
    LX70_FUZZ_CHECK(!indexed && indexError == error);
    return 0;
  }
  // The registry's indexed reader finds what the parse found.
  LX70_FUZZ_CHECK(indexed);
  // Bounds the index by the input's length, so it cannot grow faster than the text: 100 bytes
  // allow 264. The constant 64 leaves room when the input is empty or tiny.
  LX70_FUZZ_CHECK(index.MemoryUse() <= 2 * size + 64);
  for (const lx70::RegKey& key : keys) {
    const std::vector<std::uint32_t> sections = index.SectionsOf(key.path);
    LX70_FUZZ_CHECK(!sections.empty());
    for (const lx70::RegValue& value : key.values) {
      std::variant<std::uint32_t, std::string> found;
      // Comparing variants checks the held type before the content, so the number 1 and the string
      // "1" do not match.
      LX70_FUZZ_CHECK(index.FindValue(sections, value.name, &found) && found == value.data);
    }
  }
  std::string why;
  LX70_FUZZ_CHECK(lx70::RegKeysStorable(keys, &why));
  const std::string written = lx70::SerializeRegFile(keys);
  std::vector<lx70::RegKey> again;
  std::string againError;
  const bool reparsed = lx70::ParseRegFile(written, &again, &againError);
  // Printed before the check because the macro reports only the failed condition, not the parser's
  // message.
  if (!reparsed) std::fprintf(stderr, "reparse failed: %s\n", againError.c_str());
  LX70_FUZZ_CHECK(reparsed);
  LX70_FUZZ_CHECK(SameKeys(keys, again));
  // Every parsed key and value is found again by its own name.
  for (const lx70::RegKey& key : keys) {
    const lx70::RegKey* found = lx70::FindKey(again, key.path);
    LX70_FUZZ_CHECK(found != nullptr);
    for (const lx70::RegValue& value : key.values) LX70_FUZZ_CHECK(lx70::FindValue(*found, value.name) != nullptr);
  }
  return 0;
}
