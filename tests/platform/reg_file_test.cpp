#include "platform/reg_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/posix/reg_file_store.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

// Walks keys and values in their stored order, so a comparison of two results also checks order.
// Numbers get a '#' and strings are quoted, which keeps the number 1 apart from the string "1".
// Key A with a default value "d" and N=10 gives "[A] ='d' N=#10;", as the default value has an
// empty name.
std::string Describe(const std::vector<RegKey>& keys) {
  std::string out;
  for (const RegKey& key : keys) {
    out += "[" + key.path + "]";
    for (const RegValue& value : key.values) {
      out += " " + value.name + "=";
      if (const auto* n = std::get_if<std::uint32_t>(&value.data)) {
        out += "#" + std::to_string(*n);
      } else {
        // std::get throws when the variant holds another type, so a third kind of value would need
        // a branch of its own here.
        out += "'" + std::get<std::string>(value.data) + "'";
      }
    }
    out += ";";
  }
  return out;
}

// The name becomes the last part of the test's name, so it must be unique in the table and made of
// letters and digits.
struct ParseCase {
  const char* name;
  std::string text;
  std::string expected;  // Describe() of the keys
};

class ParseRegFileCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseRegFileCases, ReadsKeysAndValues) {
  std::vector<RegKey> keys;
  std::string error;
  // ASSERT stops here on a refused text, so the parser's own message is shown and not a puzzling
  // difference between two key lists.
  ASSERT_TRUE(ParseRegFile(GetParam().text, &keys, &error)) << error;
  EXPECT_EQ(Describe(keys), GetParam().expected);
}

// The registry's reader keeps only the text and an index of its sections:
// it must find exactly what the full parse finds.
TEST_P(ParseRegFileCases, TheIndexFindsWhatTheParseFinds) {
  std::vector<RegKey> keys;
  std::string error;
  ASSERT_TRUE(ParseRegFile(GetParam().text, &keys, &error)) << error;
  RegFileIndex index;
  ASSERT_TRUE(RegFileIndex::Build(GetParam().text, &index, &error)) << error;
  for (const RegKey& key : keys) {
    const std::vector<std::uint32_t> sections = index.SectionsOf(key.path);
    ASSERT_FALSE(sections.empty()) << key.path;
    for (const RegValue& value : key.values) {
      std::variant<std::uint32_t, std::string> data;
      ASSERT_TRUE(index.FindValue(sections, value.name, &data)) << key.path << " " << value.name;
      EXPECT_EQ(data, value.data) << key.path << " " << value.name;
    }
    std::variant<std::uint32_t, std::string> data;
    EXPECT_FALSE(index.FindValue(sections, "no such value", &data));
  }
  EXPECT_TRUE(index.SectionsOf("No\\Such\\Key").empty());
  EXPECT_TRUE(index.SectionsOf("Software\\X").empty()) << "a key of another root";
}

// In the binary case the line "  03,04" has to be consumed as part of the hex value before it;
// read by itself it would be neither a section nor a value. In the merging case, KEY with a
// trailing backslash falls into the existing Key: Name keeps its spelling and place but takes the
// text "new", and Other is appended. "dword:1" shows that fewer than eight digits will do, and
// ffffffff is the largest value, 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseRegFileCases,
    ::testing::Values(
        ParseCase{"Version5CrLf",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum]\r\n"
                  "\"Count\"=dword:00000002\r\n\"0\"=\"USB\\\\VID_2F3C&PID_2000\\\\5&1\"\r\n",
                  "[SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum] Count=#2 0='USB\\VID_2F3C&PID_2000\\5&1';"},
        ParseCase{"Regedit4LfWithBomCommentsAndBlanks",
                  "\xEF\xBB\xBFREGEDIT4\n; a comment\n\n[HKEY_LOCAL_MACHINE\\A]\n  ; indented comment\n"
                  "\"Text\"=\"say \\\"hi\\\"\"\n",
                  "[A] Text='say \"hi\"';"},
        ParseCase{"DefaultValueAndHexDword",
                  "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n@=\"default\"\n\"N\"=dword:0000000a\n\"Max\"=DWORD:ffffffff\n",
                  "[A] ='default' N=#10 Max=#4294967295;"},
        ParseCase{"OtherRootsAndDeletionsAreSkipped",
                  "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\X]\n\"Skip\"=\"me\"\n"
                  "[-HKEY_LOCAL_MACHINE\\Gone]\n\"Also\"=\"skipped\"\n"
                  "[hkey_local_machine\\Kept]\n\"V\"=\"1\"\n",
                  "[Kept] V='1';"},
        ParseCase{"BinaryValuesWithContinuationAreSkipped",
                  "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"Bin\"=hex:01,02,\\\n  03,04\n\"Exp\"=hex(2):41,00\n"
                  "\"After\"=\"yes\"\n\"Del\"=-\n",
                  "[A] After='yes';"},
        ParseCase{"RepeatedSectionAndNameMergeIgnoringCase",
                  "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Key]\n\"Name\"=\"old\"\n[HKEY_LOCAL_MACHINE\\KEY\\]\n"
                  "\"NAME\"=\"new\"\n\"Other\"=dword:1\n",
                  "[Key] Name='new' Other=#1;"},
        ParseCase{"BracketInKeyNameAndBlanksAroundEquals",
                  "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A[1]]\n\"N\" = \"v\"   \n",
                  "[A[1]] N='v';"},
        ParseCase{"RootKeyItself", "REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"N\"=\"v\"\n", "[] N='v';"}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

// The error is a prefix, so a case fixes the line number and the kind of fault but leaves the rest
// of the wording free.
struct BadCase {
  const char* name;
  std::string text;
  std::string error;  // expected start of the message
};

class ParseRegFileErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ParseRegFileErrors, RefusesWithTheLine) {
  // The list starts with a key in it, so the final check proves that a failed parse empties the
  // list and leaves neither old keys nor those read before the bad line.
  std::vector<RegKey> keys = {RegKey{"stale", {}}};
  std::string error;
  EXPECT_FALSE(ParseRegFile(GetParam().text, &keys, &error));
  EXPECT_EQ(error.substr(0, GetParam().error.size()), GetParam().error) << error;
  EXPECT_TRUE(keys.empty());
}

TEST_P(ParseRegFileErrors, TheIndexRefusesWithTheSameLine) {
  RegFileIndex index;
  std::string error;
  EXPECT_FALSE(RegFileIndex::Build(GetParam().text, &index, &error));
  EXPECT_EQ(error.substr(0, GetParam().error.size()), GetParam().error) << error;
}

// The zero byte case passes its length, 34, because a std::string built from the bare literal
// would end at that byte: 9 characters of header line and 25 of section line. In the dword cases,
// 123456789 has nine hex digits, one more than 32 bits hold, and 12g4 has a character that is no
// hex digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseRegFileErrors,
    ::testing::Values(BadCase{"Empty", "", "empty file"},
                      BadCase{"WrongHeader", "Windows Registry Editor Version 4.00\n", "line 1: not a registry file"},
                      BadCase{"MissingQuote", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=\"open\n",
                              "line 3: missing closing quote"},
                      BadCase{"UnknownEscape", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=\"a\\nb\"\n",
                              "line 3: unknown escape"},
                      BadCase{"BadDword", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=dword:123456789\n",
                              "line 3: bad dword"},
                      BadCase{"DwordNotHex", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=dword:12g4\n",
                              "line 3: bad dword"},
                      BadCase{"ValueBeforeSection", "REGEDIT4\n\"N\"=\"v\"\n", "line 2: value before"},
                      BadCase{"UnclosedSection", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", "line 2: section"},
                      BadCase{"Garbage", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nCount=2\n", "line 3: neither"},
                      BadCase{"TextAfterValue", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=\"v\" x\n",
                              "line 3: text after"},
                      // Texts a .reg line cannot store: a file holding them could
                      // be loaded but never written back.
                      BadCase{"ZeroByteInPath", std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\0B]\n", 34),
                              "line 2: zero byte or carriage return"},
                      BadCase{"CarriageReturnInValue", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"N\"=\"a\rb\"\r\n",
                              "line 3: zero byte or carriage return"}),
    [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

// However the file is made (many sections, many values, one long value), the
// index holds at most twice its size.
TEST(RegFileIndex, StaysWithinTwiceTheFileSizeHoweverTheFileIsMade) {
  const auto repeat = [](std::string_view line, std::size_t bytes) {
    std::string text = "REGEDIT4\n";
    while (text.size() < bytes) text += line;
    return text;
  };
  constexpr std::size_t kBytes = 4u << 20;
  struct Case {
    const char* name;
    std::string text;
    const char* key;
  } cases[] = {
      {"empty root sections", repeat("[HKEY_LOCAL_MACHINE]\n", kBytes), ""},
      {"tiny values", "REGEDIT4\n[HKEY_LOCAL_MACHINE]\n" + repeat("\"a\"=dword:0\n", kBytes).substr(9), ""},
      {"one long value", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"" + std::string(kBytes, 'x') + "\"\n", "A"},
  };
  for (const Case& c : cases) {
    RegFileIndex index;
    std::string error;
    ASSERT_TRUE(RegFileIndex::Build(c.text, &index, &error)) << c.name << ": " << error;
    EXPECT_LE(index.MemoryUse(), 2 * c.text.size()) << c.name;
    EXPECT_FALSE(index.SectionsOf(c.key).empty()) << c.name;
  }
}

TEST(SerializeRegFile, WritesVersion5WithEscapesAndRoundTrips) {
  // The Path value has quotes inside and ends in a backslash, the place where a missing escape
  // would swallow the closing quote. The empty value name must come out as @, and the empty path
  // as the bare root key.
  const std::vector<RegKey> keys = {
      {"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_2F3C&PID_2000\\5&1\\Device Parameters",
       {{"PortName", std::string("COM7")}}},
      {"Quoting", {{"Path", std::string("C:\\Program Files\\\"Quoted\"\\")}, {"", std::string("def")},
                   {"Count", std::uint32_t{10}}}},
      {"", {}},
  };
  const std::string text = SerializeRegFile(keys);
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_2F3C&PID_2000\\5&1\\Device "
            "Parameters]\r\n\"PortName\"=\"COM7\"\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Quoting]\r\n\"Path\"=\"C:\\\\Program Files\\\\\\\"Quoted\\\"\\\\\"\r\n"
            "@=\"def\"\r\n\"Count\"=dword:0000000a\r\n"
            "\r\n[HKEY_LOCAL_MACHINE]\r\n");
  std::vector<RegKey> back;
  std::string error;
  ASSERT_TRUE(ParseRegFile(text, &back, &error)) << error;
  // Comparing descriptions also covers the key without values, which has to survive the round trip
  // as "[];".
  EXPECT_EQ(Describe(back), Describe(keys));
}

TEST(RegFileLookups, MatchIgnoringCaseAndEditInPlace) {
  std::vector<RegKey> keys;
  // The outer backslashes are dropped, as the path checked below shows. The pointer refers to an
  // element of the vector, so it is used before the next AddKey, which may move the elements.
  RegKey* enumKey = AddKey(&keys, "\\SYSTEM\\Services\\lxusbser6k\\Enum\\");
  SetValue(enumKey, "Count", std::uint32_t{1});
  SetValue(AddKey(&keys, "SYSTEM\\Services\\lxusbser6k\\Enum\\Sub"), "X", std::string("y"));
  SetValue(AddKey(&keys, "SYSTEM\\Services\\lxusbser6kOther"), "X", std::string("z"));
  // Differs from the first key only in case, so it edits that key: three keys remain, and Count
  // goes from 1 to 2 without a second value appearing.
  SetValue(AddKey(&keys, "system\\services\\LXUSBSER6K\\enum"), "COUNT", std::uint32_t{2});

  ASSERT_EQ(keys.size(), 3u);
  const RegKey* found = FindKey(keys, "System\\Services\\LxUsbSer6k\\Enum");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->path, "SYSTEM\\Services\\lxusbser6k\\Enum");  // first spelling kept
  ASSERT_EQ(found->values.size(), 1u);
  EXPECT_EQ(found->values[0].name, "Count");
  EXPECT_EQ(std::get<std::uint32_t>(FindValue(*found, "count")->data), 2u);
  EXPECT_EQ(FindValue(*found, "Coun"), nullptr);
  // A parent that exists just as part of longer paths is not a key of its own.
  EXPECT_EQ(FindKey(keys, "SYSTEM\\Services"), nullptr);

  // The tree goes, a sibling whose name merely starts the same stays.
  EXPECT_EQ(RemoveKeyTree(&keys, "SYSTEM\\SERVICES\\lxusbser6k\\enum"), 2u);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].path, "SYSTEM\\Services\\lxusbser6kOther");
}

TEST(RegFileStore, MissingFileIsAnEmptyRegistryAndReplaceWritesAtomically) {
  TempPrefix prefix;
  const RegFileStore store(prefix.Get().SystemReg());
  // A leftover key shows that Load replaces the list, even when there is no file to read.
  std::vector<RegKey> keys = {RegKey{"stale", {}}};
  std::string error;
  ASSERT_TRUE(store.Load(&keys, &error)) << error;
  EXPECT_TRUE(keys.empty());

  std::vector<RegKey> written;
  SetValue(AddKey(&written, "A"), "Name", std::string("value"));
  ASSERT_TRUE(store.Replace(written, &error)) << error;
  ASSERT_TRUE(store.Load(&keys, &error)) << error;
  EXPECT_EQ(Describe(keys), "[A] Name='value';");

  // Only system.reg is left beside the layout: no temporary file stays behind.
  std::set<std::string> names;
  // The iterator's order is unspecified, hence the set.
  for (const auto& entry : std::filesystem::directory_iterator(prefix.Root())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"dosdevices", "drive_c", "system.reg"}));
}

TEST(RegFileStore, EveryFileThatLoadsCanBeWrittenBack) {
  TempPrefix prefix;
  const RegFileStore store(prefix.Get().SystemReg());
  // The section name ends in "]]": the last bracket closes the section and the one before it
  // belongs to the key. That has to hold both on reading and on writing, or the second Load below
  // would differ.
  TempPrefix::WriteHostFile(store.Path(), "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A[1]]\n\"N\"=\"v\"\n");
  std::vector<RegKey> keys;
  std::string error;
  ASSERT_TRUE(store.Load(&keys, &error)) << error;
  SetValue(AddKey(&keys, "B"), "M", std::uint32_t{1});
  ASSERT_TRUE(store.Replace(keys, &error)) << error;
  ASSERT_TRUE(store.Load(&keys, &error)) << error;
  EXPECT_EQ(Describe(keys), "[A[1]] N='v';[B] M=#1;");
}

TEST(RegFileStore, RefusedReplaceLeavesTheOldFile) {
  TempPrefix prefix;
  const RegFileStore store(prefix.Get().SystemReg());
  std::string error;
  std::vector<RegKey> good;
  SetValue(AddKey(&good, "A"), "N", std::string("kept"));
  ASSERT_TRUE(store.Replace(good, &error)) << error;
  // Taken after a successful Replace, so the comparison below is against real content, byte for
  // byte.
  const std::string before = TempPrefix::ReadHostFile(store.Path());

  std::vector<RegKey> bad;
  // A line break inside a value would split its .reg line in two, so the store has to refuse the
  // list before it touches the file.
  SetValue(AddKey(&bad, "A"), "N", std::string("two\r\nlines"));
  EXPECT_FALSE(store.Replace(bad, &error));
  EXPECT_NE(error.find("cannot be stored"), std::string::npos) << error;
  EXPECT_EQ(TempPrefix::ReadHostFile(store.Path()), before);

  // A file that does not parse is an error, not an empty registry.
  TempPrefix::WriteHostFile(store.Path(), "not a registry\n");
  std::vector<RegKey> keys;
  EXPECT_FALSE(store.Load(&keys, &error));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

}  // namespace
}  // namespace lx70
