// Every layer's table of user texts: each id has a row with every language,
// the languages agree on the values they take, and each id is used outside
// its table. The ids' names come from the enums in the tables' headers and
// their uses from the sources themselves, read from the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_texts.h"
#include "base/base_texts.h"
#include "firmware/firmware_texts.h"
#include "jobs/job_texts.h"
#include "nv/nv_texts.h"
#include "platform/posix/posix_texts.h"
#include "ui/ui_texts.h"

namespace lx70 {
namespace {

struct TableUnderTest {
  std::string idType;  // the enum's name
  std::string header;  // where it and its table are, from src/
  std::vector<TextForms> forms;
};

template <typename Id, std::size_t N>
TableUnderTest Table(std::string idType, std::string header, const std::array<TextRow<Id>, N>& rows) {
  TableUnderTest table{std::move(idType), std::move(header), {}};
  for (const TextRow<Id>& row : rows) table.forms.push_back(row.forms);
  return table;
}

std::vector<TableUnderTest> AllTables() {
  return {
      Table("BaseText", "base/base_texts.h", kBaseTexts),
      Table("FirmwareText", "firmware/firmware_texts.h", kFirmwareTexts),
      Table("NvText", "nv/nv_texts.h", kNvTexts),
      Table("JobText", "jobs/job_texts.h", kJobTexts),
      Table("UiText", "ui/ui_texts.h", kUiTexts),
      Table("AppText", "app/app_texts.h", kAppTexts),
      Table("PosixText", "platform/posix/posix_texts.h", kPosixTexts),
  };
}

// Path (from src/) to content, for every header and source.
using Sources = std::map<std::string, std::string>;

const Sources& SourceTree() {
  static const Sources sources = [] {
    Sources read;
    const std::filesystem::path root = LX70_SOURCE_DIR;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      read[entry.path().lexically_relative(root).generic_string()] = text.str();
    }
    return read;
  }();
  return sources;
}

bool IdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The enumerators of "enum class idType { ... }" in source, in order.
std::vector<std::string> EnumeratorsOf(const std::string& source, const std::string& idType) {
  const std::size_t at = source.find("enum class " + idType + " {");
  if (at == std::string::npos) return {};
  const std::size_t open = source.find('{', at);
  const std::size_t close = source.find('}', open);
  std::string body;
  std::istringstream lines(source.substr(open + 1, close - open - 1));
  for (std::string line; std::getline(lines, line);) body += line.substr(0, line.find("//")) + "\n";
  std::vector<std::string> names;
  std::string name;
  for (const char c : body + ",") {
    if (IdentifierChar(c)) {
      name += c;
    } else if (c == ',') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else if (c == '=') {
      break;  // explicit values are not used: a row is found by its index
    }
  }
  return names;
}

// The values a printf-style text takes, one word per argument ("*" takes an
// int): "%08x and %.*s" -> {"x", "int", "s"}.
std::vector<std::string> Placeholders(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && std::string_view("-+ #0").find(text[j]) != std::string_view::npos) ++j;
    for (; j < text.size() && (text[j] == '*' || text[j] == '.' || (text[j] >= '0' && text[j] <= '9')); ++j) {
      if (text[j] == '*') out.emplace_back("int");
    }
    std::string conversion;
    while (j < text.size() && std::string_view("hlzjtL").find(text[j]) != std::string_view::npos) {
      conversion += text[j++];
    }
    if (j < text.size()) conversion += text[j];
    out.push_back(conversion);
    i = j;
  }
  return out;
}

// What is wrong with one table: ids without a row or rows without an id,
// empty forms, forms whose values disagree, ids used nowhere outside the
// header. Each problem is one line naming the id.
std::vector<std::string> Problems(const TableUnderTest& table, const Sources& sources) {
  std::vector<std::string> problems;
  const auto header = sources.find(table.header);
  if (header == sources.end()) return {table.header + " is not in the source tree"};
  const std::vector<std::string> names = EnumeratorsOf(header->second, table.idType);
  if (names.size() != table.forms.size()) {
    problems.push_back(table.idType + " has " + std::to_string(names.size()) + " ids but " +
                       std::to_string(table.forms.size()) + " rows");
  }
  for (std::size_t i = 0; i < names.size() && i < table.forms.size(); ++i) {
    const std::string id = table.idType + "::" + names[i];
    const TextForms& forms = table.forms[i];
    if (forms.english.empty()) problems.push_back(id + ": no English");
    if (forms.german.empty()) problems.push_back(id + ": no German");
    // A form may leave out trailing values (printf ignores arguments past
    // its last placeholder), never take other ones.
    std::vector<std::string> english = Placeholders(forms.english);
    std::vector<std::string> german = Placeholders(forms.german);
    if (english.size() < german.size()) std::swap(english, german);
    if (!std::equal(german.begin(), german.end(), english.begin())) {
      problems.push_back(id + ": the languages take different values");
    }
    bool used = false;
    for (const auto& [path, text] : sources) {
      if (path == table.header) continue;
      for (std::size_t at = text.find(id); at != std::string::npos && !used; at = text.find(id, at + 1)) {
        const std::size_t end = at + id.size();
        used = end == text.size() || !IdentifierChar(text[end]);
      }
      if (used) break;
    }
    if (!used) problems.push_back(id + ": used nowhere outside " + table.header);
  }
  return problems;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(TextTables, EveryIdHasBothLanguagesTheSameValuesAndAUse) {
  const Sources& sources = SourceTree();
  ASSERT_FALSE(sources.empty()) << "no sources under " << LX70_SOURCE_DIR;
  for (const TableUnderTest& table : AllTables()) {
    ASSERT_FALSE(table.forms.empty()) << table.idType;
    EXPECT_EQ(Lines(Problems(table, sources)), "") << table.idType;
  }
}

// The check on a small made-up layer: it must see each kind of fault.
TEST(TextTables, TheCheckSeesAMissingLanguageDisagreeingValuesAndAnUnusedId) {
  const Sources sources = {
      {"demo/demo_texts.h", "enum class DemoText {\n  Used,  // a count\n  Unused,\n  Untranslated,\n  Odd,\n};\n"},
      {"demo/demo.cpp", "f(DemoText::Used); g(DemoText::Untranslated); h(DemoText::Odd); DemoText::UnusedNot;"},
  };
  const TableUnderTest table{"DemoText",
                             "demo/demo_texts.h",
                             {{"%d sticks", "%d Geräte"},
                              {"unused", "unbenutzt"},
                              {"untranslated", ""},
                              {"ESN %08x on %s", "%s: ESN %08x"}}};
  EXPECT_EQ(Lines(Problems(table, sources)),
            "DemoText::Unused: used nowhere outside demo/demo_texts.h\n"
            "DemoText::Untranslated: no German\n"
            "DemoText::Odd: the languages take different values\n");

  TableUnderTest shortTable = table;
  shortTable.forms.pop_back();
  EXPECT_EQ(Problems(shortTable, sources).front(), "DemoText has 4 ids but 3 rows");
}

TEST(TextTables, PlaceholdersAreReadAsTheValuesTheyTake) {
  EXPECT_EQ(Placeholders("ESN %08x in %.*s, %zu bytes, 100%% done, %d"),
            (std::vector<std::string>{"x", "int", "s", "zu", "d"}));
  EXPECT_TRUE(Placeholders("no values").empty());
}

}  // namespace
}  // namespace lx70
