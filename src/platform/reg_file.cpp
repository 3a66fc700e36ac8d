/*
 * Reads and writes registry text files, holding only string and dword values under one root key.
 * ScanRegFile feeds each line to a Parser, which either builds RegKeys for ParseRegFile or merely
 * notes section offsets for RegFileIndex::Build. The index keeps the text and reads values from it
 * on demand: SectionsOf finds the sections of a path, and FindValue scans them, relying on the
 * checks already made by the build. The remaining functions look up, change, check and serialize
 * RegKey lists. Paths are compared without case and without outer backslashes.
 */
#include "platform/reg_file.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "base/text.h"

namespace lx70 {
namespace {

constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";

std::string_view TrimPathSeparators(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path;
}

// Carriage returns are cut only at the end, which deals with CRLF lines; one at the front stays.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads a quoted text starting at s[0] == '"'; on success *rest is what
// follows the closing quote.
bool ReadQuoted(std::string_view s, std::string* out, std::string_view* rest, std::string* why) {
  out->clear();
  std::size_t i = 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      *rest = s.substr(i + 1);
      return true;
    }
    if (c == '\\') {
      // A backslash as the last character has nothing to escape and falls through to the
      // missing-quote error.
      if (i + 1 >= s.size()) break;
      const char next = s[i + 1];
      // Only a backslash and a quote may be escaped, so "a\\b" reads as a\b while "a\n" is
      // refused.
      if (next != '\\' && next != '"') {
        *why = Format("unknown escape \\%c", next);
        return false;
      }
      out->push_back(next);
      i += 2;
      continue;
    }
    out->push_back(c);
    ++i;
  }
  *why = "missing closing quote";
  return false;
}

// Folds A to Z only; other bytes, such as those of UTF-8 letters, stay as they are.
std::string FoldName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Keys and their values found through hash maps, so that parsing takes time
// linear in the text however many sections and values it holds.
struct Parser {
  // Runs parallel to valueIndex: entry i there belongs to keys[i], so both must grow together.
  std::vector<RegKey> keys;
  std::unordered_map<std::string, std::size_t> keyIndex;                      // folded path -> key
  std::vector<std::unordered_map<std::string, std::size_t>> valueIndex;       // per key: folded name -> value
  RegKey* current = nullptr;  // null while inside a skipped section
  // Set together with current by Key; Set uses it to pick the map of value names.
  std::size_t currentIndex = 0;
  // Index mode (RegFileIndex): keys are not built; each section of the root
  // is noted as the hash of its folded path and the offset of its line.
  std::vector<RegFileIndex::Section>* sections = nullptr;
  // Counted from the start of the whole text, byte order mark included, so that it can be used on
  // the stored text directly.
  std::size_t lineOffset = 0;

  // Finds or adds the key of a path; repeated sections merge into one key, which keeps its first
  // spelling. The pointer holds until the next added key makes the vector grow, so Section renews
  // current every time.
  RegKey* Key(std::string_view path) {
    const auto [it, added] = keyIndex.try_emplace(FoldRegPath(path), keys.size());
    if (added) {
      keys.push_back(RegKey{std::string(TrimPathSeparators(path)), {}});
      valueIndex.emplace_back();
    }
    currentIndex = it->second;
    return &keys[it->second];
  }
  // Needs a current key. A repeated name keeps its first place and spelling but takes the later
  // data.
  void Set(std::string_view name, std::variant<std::uint32_t, std::string> data) {
    auto& index = valueIndex[currentIndex];
    const auto [it, added] = index.try_emplace(FoldName(name), current->values.size());
    if (added) {
      current->values.push_back(RegValue{std::string(name), std::move(data)});
    } else {
      current->values[it->second].data = std::move(data);
    }
  }
  bool inSection = false;
  bool continuing = false;  // inside a skipped multi-line value

  bool Section(std::string_view line, std::string* why) {
    // The last ']' closes the name, and only blanks may follow it.
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || !TrimBlanks(line.substr(close + 1)).empty()) {
      *why = "section without closing ']'";
      return false;
    }
    std::string_view name = line.substr(1, close - 1);
    // Set for skipped sections too: their values are still checked for form, but with current null
    // nothing is stored.
    inSection = true;
    current = nullptr;
    if (!name.empty() && name.front() == '-') return true;  // a deletion: nothing to hold
    // "HKEY_LOCAL_MACHINE\Software\A" splits into the root and "Software\A". Without a backslash
    // the whole name is the root and the path is empty.
    const std::size_t slash = name.find('\\');
    const std::string_view root = name.substr(0, slash);
    if (!SameRegName(root, kRootName)) return true;
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (sections != nullptr) {
      // current stays null in this mode, so values are checked but not kept. The offset fits 32
      // bits because Build refuses longer texts.
      sections->push_back({RegFileIndex::HashOf(path), static_cast<std::uint32_t>(lineOffset)});
      return true;
    }
    current = Key(path);
    return true;
  }

  bool Value(std::string_view line, std::string* why) {
    std::string name;
    std::string_view rest;
    // '@' is the key's unnamed value; name stays empty, which SerializeRegFile turns back into
    // '@'.
    if (line.front() == '@') {
      rest = line.substr(1);
    } else if (!ReadQuoted(line, &name, &rest, why)) {
      return false;
    }
    rest = TrimBlanks(rest);
    if (rest.empty() || rest.front() != '=') {
      *why = "value without '='";
      return false;
    }
    rest = TrimBlanks(rest.substr(1));
    if (!inSection) {
      *why = "value before the first section";
      return false;
    }
    if (!rest.empty() && rest.front() == '"') {
      std::string text;
      std::string_view after;
      if (!ReadQuoted(rest, &text, &after, why)) return false;
      if (!TrimBlanks(after).empty()) {
        *why = "text after the closing quote";
        return false;
      }
      if (current != nullptr) Set(name, std::move(text));
      return true;
    }
    constexpr std::string_view dword = "dword:";
    if (rest.size() >= dword.size() && SameRegName(rest.substr(0, dword.size()), dword)) {
      const std::string_view digits = rest.substr(dword.size());
      std::uint32_t number = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
      // The digits must fill the rest of the line: "dword:1f" gives 31, while "dword:1g" fails
      // because ptr stops at the g. More than 8 digits would not fit 32 bits.
      if (digits.empty() || digits.size() > 8 || ec != std::errc() || ptr != digits.data() + digits.size()) {
        *why = "bad dword";
        return false;
      }
      if (current != nullptr) Set(name, number);
      return true;
    }
    if (rest == "-") {  // a value deletion: nothing to hold
      return true;
    }
    const std::size_t colon = rest.find(':');
    // Accepts "hex:" as well as forms with a type, such as "hex(7):".
    if (colon == std::string_view::npos || rest.substr(0, 3) != "hex") {
      *why = "unknown value type";
      return false;
    }
    // A binary or other typed value that the updater never reads: skipped.
    continuing = rest.back() == '\\';
    return true;
  }
};

}  // namespace

bool SameRegName(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

bool SameRegPath(std::string_view a, std::string_view b) {
  return EqualsIgnoreCase(TrimPathSeparators(a), TrimPathSeparators(b));
}

namespace {

// Every line of text through the parser; false with *error at the first
// malformed line.
bool ScanRegFile(std::string_view text, Parser& parser, std::string* error) {
  // Taken before the byte order mark is removed, so that offsets count it.
  const char* const base = text.data();
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());

  int lineNumber = 0;
  bool headerSeen = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // On a last line without a line feed, end is npos and substr takes all that is left.
    std::string_view raw = text.substr(0, end);
    parser.lineOffset = static_cast<std::size_t>(raw.data() - base);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    const std::string_view line = TrimBlanks(raw);
    std::string why;
    // The header must be the very first line; not even a blank or a comment may come before it.
    if (!headerSeen) {
      if (line != kRegFileHeader && line != kRegFileHeaderOld) {
        *error = Format("line %d: not a registry file (first line must be \"%s\" or \"%s\")", lineNumber,
                        std::string(kRegFileHeader).c_str(), std::string(kRegFileHeaderOld).c_str());
        return false;
      }
      headerSeen = true;
      continue;
    }
    // Tested before anything else, since the continued data has no form of its own. The first line
    // that does not end in a backslash is the value's last.
    if (parser.continuing) {
      parser.continuing = !line.empty() && line.back() == '\\';
      continue;
    }
    // Comments are passed over before the storable check, so their content does not matter.
    if (line.empty() || line.front() == ';') continue;
    bool ok = false;
    if ((line.front() == '[' || line.front() == '"' || line.front() == '@') && !RegTextStorable(line)) {
      // What a .reg line cannot store is refused on reading too, so that
      // every file that loads can be written back (RegKeysStorable).
      why = "zero byte or carriage return inside the line";
    } else if (line.front() == '[') {
      ok = parser.Section(line, &why);
    } else if (line.front() == '"' || line.front() == '@') {
      ok = parser.Value(line, &why);
    } else {
      why = "neither a section nor a value";
    }
    if (!ok) {
      *error = Format("line %d: %s", lineNumber, why.c_str());
      return false;
    }
  }
  if (!headerSeen) {
    *error = "empty file: not a registry file";
    return false;
  }
  return true;
}

}  // namespace

bool ParseRegFile(std::string_view text, std::vector<RegKey>* keys, std::string* error) {
  // Cleared first, so a failed parse leaves no keys from an earlier one.
  keys->clear();
  Parser parser;
  if (!ScanRegFile(text, parser, error)) return false;
  *keys = std::move(parser.keys);
  return true;
}

std::uint32_t RegFileIndex::HashOf(std::string_view path) {
  // FNV-1a over the folded path; collisions are told apart by the lookup.
  std::uint32_t hash = 2166136261u;
  for (const char c : TrimPathSeparators(path)) {
    // Folds as FoldName does. Without it, spellings that differ only in case would hash apart and
    // SectionsOf would miss them.
    const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    hash = (hash ^ static_cast<std::uint8_t>(folded)) * 16777619u;
  }
  return hash;
}

bool RegFileIndex::Build(std::string text, RegFileIndex* out, std::string* error) {
  *out = RegFileIndex();
  if (text.size() > UINT32_MAX) {
    *error = "file too large";
    return false;
  }
  Parser parser;
  std::vector<Section> sections;
  parser.sections = &sections;
  if (!ScanRegFile(text, parser, error)) return false;
  // Stable: the sections of one path stay in file order, so that a later
  // one's value wins, as when they are merged into one key.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Section& a, const Section& b) { return a.hash < b.hash; });
  sections.shrink_to_fit();
  // Sections hold offsets rather than pointers, so moving the text does not upset them.
  out->text_ = std::move(text);
  out->sections_ = std::move(sections);
  return true;
}

// Gives the offsets of all sections of a path in file order, the order FindValue needs. The binary
// search relies on Build's sort by hash; the text comparison then drops other paths with the same
// hash.
std::vector<std::uint32_t> RegFileIndex::SectionsOf(std::string_view path) const {
  std::vector<std::uint32_t> found;
  const std::uint32_t hash = HashOf(path);
  auto it = std::lower_bound(sections_.begin(), sections_.end(), hash,
                             [](const Section& s, std::uint32_t h) { return s.hash < h; });
  for (; it != sections_.end() && it->hash == hash; ++it) {
    // The section line as it was checked: "[HKEY_LOCAL_MACHINE\path]".
    std::string_view line = std::string_view(text_).substr(it->offset);
    line = TrimBlanks(line.substr(0, line.find('\n')));
    // Takes what lies between the brackets: in "[R\A]" the last ']' is at 4, so 3 characters from
    // position 1 give "R\A".
    const std::string_view name = line.substr(1, line.rfind(']') - 1);
    const std::size_t slash = name.find('\\');
    const std::string_view own = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (SameRegPath(own, path)) found.push_back(it->offset);
  }
  return found;
}

// Expects offsets from SectionsOf on this same index. It does not stop at a match: a later one, in
// the same or a later section, overwrites *data, as merging in Parser::Set would. Without a match
// *data is untouched.
bool RegFileIndex::FindValue(const std::vector<std::uint32_t>& sections, std::string_view name,
                             std::variant<std::uint32_t, std::string>* data) const {
  bool found = false;
  const std::string_view all(text_);
  for (const std::uint32_t offset : sections) {
    std::string_view rest = all.substr(offset);
    // If the section line ends the text without a line feed, npos + 1 wraps to 0 and rest stays on
    // that line; the '[' test below then ends the section.
    rest = rest.substr(std::min(rest.size(), rest.find('\n') + 1));  // past the section line
    bool continuing = false;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = TrimBlanks(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // Must come before the other tests, or a continuation line could be taken for a comment,
      // section or value.
      if (continuing) {
        continuing = !line.empty() && line.back() == '\\';
        continue;
      }
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') break;
      // A value line, as the build checked it.
      std::string valueName;
      std::string_view after;
      std::string why;
      if (line.front() == '@') {
        after = line.substr(1);
      } else if (!ReadQuoted(line, &valueName, &after, &why)) {
        break;
      }
      // The build made sure that '=' is the first character left after trimming, so substr(1) has
      // something to drop.
      after = TrimBlanks(TrimBlanks(after).substr(1));  // past '='
      // Unwanted values are still examined by type, because a typed one may run on over the next
      // lines.
      const bool wanted = SameRegName(valueName, name);
      if (!after.empty() && after.front() == '"') {
        std::string text;
        std::string_view tail;
        if (wanted && ReadQuoted(after, &text, &tail, &why)) {
          *data = std::move(text);
          found = true;
        }
        continue;
      }
      constexpr std::string_view dword = "dword:";
      if (after.size() >= dword.size() && SameRegName(after.substr(0, dword.size()), dword)) {
        std::uint32_t number = 0;
        const std::string_view digits = after.substr(dword.size());
        if (wanted && std::from_chars(digits.data(), digits.data() + digits.size(), number, 16).ec == std::errc()) {
          *data = number;
          found = true;
        }
        continue;
      }
      if (after == "-") continue;
      continuing = !after.empty() && after.back() == '\\';  // a skipped typed value
    }
  }
  return found;
}

namespace {

// The reverse of ReadQuoted: a\b is written as "a\\b".
void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  for (const char c : text) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

}  // namespace

// Writes CRLF line ends and a blank line before each section. Line breaks inside names or texts
// are not escaped, so RegKeysStorable has to hold for the result to read back.
std::string SerializeRegFile(const std::vector<RegKey>& keys) {
  std::string out(kRegFileHeader);
  out += "\r\n";
  for (const RegKey& key : keys) {
    out += "\r\n[";
    out += kRootName;
    const std::string_view path = TrimPathSeparators(key.path);
    // A key with an empty path is the root itself and gets no backslash after the root name.
    if (!path.empty()) {
      out += '\\';
      out += path;
    }
    out += "]\r\n";
    for (const RegValue& value : key.values) {
      if (value.name.empty()) {
        out += '@';
      } else {
        AppendQuoted(&out, value.name);
      }
      out += '=';
      if (const auto* number = std::get_if<std::uint32_t>(&value.data)) {
        // Padded to eight digits: 31 becomes "dword:0000001f".
        out += Format("dword:%08x", static_cast<unsigned>(*number));
      } else {
        AppendQuoted(&out, std::get<std::string>(value.data));
      }
      out += "\r\n";
    }
  }
  return out;
}

bool RegTextStorable(std::string_view text) {
  // The length 3 is given because the literal holds a zero byte, at which a plain conversion would
  // stop.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Stops at the first key or value that cannot be stored and names it in *error. Dwords need no
// check beyond their names.
bool RegKeysStorable(const std::vector<RegKey>& keys, std::string* error) {
  for (const RegKey& key : keys) {
    // A ']' inside a path is fine: a section name ends at its last ']'.
    if (!RegTextStorable(key.path)) {
      *error = "key path cannot be stored: " + key.path;
      return false;
    }
    for (const RegValue& value : key.values) {
      const auto* text = std::get_if<std::string>(&value.data);
      if (!RegTextStorable(value.name) || (text != nullptr && !RegTextStorable(*text))) {
        *error = "value cannot be stored: " + key.path + " \"" + value.name + "\"";
        return false;
      }
    }
  }
  return true;
}

std::string FoldRegPath(std::string_view path) { return FoldName(TrimPathSeparators(path)); }

RegKeyIndex::RegKeyIndex(std::vector<RegKey> keys) : keys_(std::move(keys)) {
  byPath_.reserve(keys_.size());
  // try_emplace keeps the first of several keys with one path, the same one that FindKey returns.
  for (std::size_t i = 0; i < keys_.size(); ++i) byPath_.try_emplace(FoldRegPath(keys_[i].path), i);
}

// The pointer leads into keys_ and is good only as long as this index is.
const RegKey* RegKeyIndex::Find(std::string_view path) const {
  const auto it = byPath_.find(FoldRegPath(path));
  return it == byPath_.end() ? nullptr : &keys_[it->second];
}

// Compares key by key, so the cost grows with the list; RegKeyIndex answers the same question
// through a hash map.
const RegKey* FindKey(const std::vector<RegKey>& keys, std::string_view path) {
  for (const RegKey& key : keys) {
    if (SameRegPath(key.path, path)) return &key;
  }
  return nullptr;
}

RegKey* FindKey(std::vector<RegKey>* keys, std::string_view path) {
  for (RegKey& key : *keys) {
    if (SameRegPath(key.path, path)) return &key;
  }
  return nullptr;
}

const RegValue* FindValue(const RegKey& key, std::string_view name) {
  for (const RegValue& value : key.values) {
    if (SameRegName(value.name, name)) return &value;
  }
  return nullptr;
}

// Adds only the key named, not its parents. The pointer may dangle once another key is added, as
// the vector can move its elements.
RegKey* AddKey(std::vector<RegKey>* keys, std::string_view path) {
  if (RegKey* existing = FindKey(keys, path)) return existing;
  keys->push_back(RegKey{std::string(TrimPathSeparators(path)), {}});
  return &keys->back();
}

// A match replaces the data, even with the other type, and keeps the stored spelling of the name.
void SetValue(RegKey* key, std::string_view name, std::variant<std::uint32_t, std::string> data) {
  for (RegValue& value : key->values) {
    if (SameRegName(value.name, name)) {
      value.data = std::move(data);
      return;
    }
  }
  key->values.push_back(RegValue{std::string(name), std::move(data)});
}

std::size_t RemoveKeyTree(std::vector<RegKey>* keys, std::string_view path) {
  const std::string_view root = TrimPathSeparators(path);
  const std::size_t before = keys->size();
  std::erase_if(*keys, [root](const RegKey& key) {
    const std::string_view p = TrimPathSeparators(key.path);
    if (EqualsIgnoreCase(p, root)) return true;
    // The backslash test holds matches to whole path parts: removing "A\B" takes "A\B\C" but
    // leaves "A\BC". The size test comes first so that the index stays inside p.
    return p.size() > root.size() && p[root.size()] == '\\' && EqualsIgnoreCase(p.substr(0, root.size()), root);
  });
  return before - keys->size();
}

}  // namespace lx70
