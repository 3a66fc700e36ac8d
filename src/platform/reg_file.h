// The .reg text format that holds HKEY_LOCAL_MACHINE on posix (system.reg in
// the prefix), and lookups on the parsed keys. Pure: no file or OS access;
// platform/posix/reg_file_store.h reads and replaces the file.
//
// Accepted text: first line "Windows Registry Editor Version 5.00" or
// "REGEDIT4" (a UTF-8 byte-order mark before it is skipped); CR LF or LF line
// ends; blank lines; ';' comment lines; [HKEY_LOCAL_MACHINE\...] sections
// (sections under other roots, and [-...] deletions, are skipped with their
// values); "Name"="text" with the \\ and \" escapes; "Name"=dword:0000000a;
// @= for the default value. Values of other types (hex:, hex(2):, ...) are
// skipped, continuation lines included. Key paths and value names match
// ignoring ASCII case; a section that appears twice is merged into one key.
// A zero byte or a carriage return inside a section or value line is
// malformed text, so that what parses can always be written back.
//
// Threads: the functions share no state; callers own the vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace lx70 {

struct RegValue {
  std::string name;  // "" is the key's default value (@)
  std::variant<std::uint32_t, std::string> data;
};

struct RegKey {
  std::string path;  // below HKEY_LOCAL_MACHINE, e.g. "SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum"
  std::vector<RegValue> values;
};

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kRegFileHeaderOld = "REGEDIT4";

// Parses text into *keys (replacing its contents). On malformed text returns
// false with *error naming the line ("line 4: ...") and leaves *keys empty.
bool ParseRegFile(std::string_view text, std::vector<RegKey>* keys, std::string* error);

// The keys as a version 5.00 file with CR LF line ends, in order; parses back
// to the same keys. Texts that cannot be stored (see RegTextStorable) are
// written as they are and do not round-trip: check them first.
std::string SerializeRegFile(const std::vector<RegKey>& keys);

// Whether a key path, value name or string value can be stored in a .reg
// line: no line break and no zero byte.
bool RegTextStorable(std::string_view text);
// The same for every path, name and string value of keys; false with *error
// naming the first offender.
bool RegKeysStorable(const std::vector<RegKey>& keys, std::string* error);

// Key paths and value names compare ignoring ASCII case; paths also ignore
// leading and trailing backslashes.
bool SameRegName(std::string_view a, std::string_view b);
bool SameRegPath(std::string_view a, std::string_view b);

// Lookups; null when absent.
const RegKey* FindKey(const std::vector<RegKey>& keys, std::string_view path);
RegKey* FindKey(std::vector<RegKey>* keys, std::string_view path);
const RegValue* FindValue(const RegKey& key, std::string_view name);

// The form of a key path that lookups compare: ASCII lower case, leading and
// trailing backslashes gone.
std::string FoldRegPath(std::string_view path);

// Parsed keys with their paths in a hash map: a lookup costs the same for a
// file of ten keys and one of a million.
class RegKeyIndex {
 public:
  RegKeyIndex() = default;
  explicit RegKeyIndex(std::vector<RegKey> keys);
  const RegKey* Find(std::string_view path) const;
  const std::vector<RegKey>& Keys() const { return keys_; }

 private:
  std::vector<RegKey> keys_;
  std::unordered_map<std::string, std::size_t> byPath_;
};

// The text of a .reg file with an index of its sections, for a reader that
// looks keys up one at a time (the registry of the prefix). Build checks
// the whole text as ParseRegFile does, but keeps only the text and, per
// section, its path's hash and its offset (8 bytes for a line of at least
// 21), so that the whole stays within twice the file's size however the
// file is made; values are read from the text when asked for.
class RegFileIndex {
 public:
  struct Section {
    std::uint32_t hash;
    std::uint32_t offset;  // of the section's line
  };
  static std::uint32_t HashOf(std::string_view path);

  // false with *error (as ParseRegFile's) when text is not a registry file.
  static bool Build(std::string text, RegFileIndex* out, std::string* error);
  // The sections of path, in file order; empty when the key is absent.
  std::vector<std::uint32_t> SectionsOf(std::string_view path) const;
  // The value name ("" is the default value) of those sections, the last
  // one winning, as when the sections are merged; false when none holds it.
  bool FindValue(const std::vector<std::uint32_t>& sections, std::string_view name,
                 std::variant<std::uint32_t, std::string>* data) const;
  std::size_t MemoryUse() const { return text_.capacity() + sections_.capacity() * sizeof(Section); }

 private:
  std::string text_;
  std::vector<Section> sections_;
};

// Edits for writers (the simulated stick publishing its ports):
// the key of that path, added at the end when missing;
RegKey* AddKey(std::vector<RegKey>* keys, std::string_view path);
// sets or adds a value (an existing one keeps its position and spelling);
void SetValue(RegKey* key, std::string_view name, std::variant<std::uint32_t, std::string> data);
// removes the key and every key below it; returns how many were removed.
std::size_t RemoveKeyTree(std::vector<RegKey>* keys, std::string_view path);

}  // namespace lx70
