/*
 * Checks the texts the command line shows and the parser for its seconds options. The help is
 * walked line by line for width and tabs, then searched for the words a user must be able to find
 * in it. The parser is driven by a table that pairs each input with its result, its value and its
 * exact message. A refused input must also leave the caller's value alone and keep the message
 * short.
 */
#include "app/command_help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lx70 {
namespace {

// Columns of a UTF-8 line (every code point one column).
std::size_t Columns(std::string_view line) {
  // A byte of the form 10xxxxxx continues a character and is not counted, so "ü" (C3 BC) gives one
  // column from its two bytes.
  std::size_t columns = 0;
  for (const char c : line) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

TEST(UpdaterHelp, FitsEightyColumnsAndNamesEveryExitCodeSettingAndKey) {
  const std::string_view help = UpdaterHelpText();
  std::size_t start = 0;
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    const std::string_view line = help.substr(start, end - start);
    EXPECT_LE(Columns(line), 80u) << line;
    EXPECT_EQ(line.find('\t'), std::string_view::npos) << line;
    // The last line may have no line feed. Without this break, npos + 1 would wrap to 0 and the
    // walk would start again for ever.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The blanks around the exit codes make the search find an entry of the table and not just a
  // digit somewhere in the text.
  for (const char* word :
       {"Usage: lx70-updater", "info", "nv-backup FILE", "nv-restore FILE", "demo", "--auto", "--resume", "--json",
        "-v, --verbose", "-q, --quiet", "--spc CODE", "--wait SECONDS", "--version", "-h, --help", "DOCUMENT",
        "Exit status:", "  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "LX70_PREFIX", "LX70_SPC", "LX70_TIME_SCALE",
        "LX70_LOCK_DIR", "LX70_SYSFS_ROOT", "LANG", "Keys in the form:", "Ctrl+S", "q, Ctrl+C"}) {
    EXPECT_NE(help.find(word), std::string_view::npos) << word;
  }
  // The help is the updater's own, not a parser library's.
  EXPECT_EQ(help.find("FLOAT"), std::string_view::npos);
  EXPECT_EQ(help.find("TEXT:"), std::string_view::npos);
}

TEST(UpdaterHelp, AWordThatIsNoCommandListsTheCommands) {
  EXPECT_EQ(UnknownWordText("inof"),
            "no such command or document file: inof (commands: info, nv-backup, nv-restore, demo)");
}

TEST(ParseSeconds, TakesPlainDecimalSecondsAndSaysWhatIsWrongOtherwise) {
  struct Case {
    const char* text;
    bool ok;
    double seconds;
    const char* error;
  };
  // 400 nines exceed the range of a double. Its error is left null in the table, so only the
  // length of the message is checked.
  const std::string huge(400, '9');
  // The limit itself is accepted and anything above it refused: 4000000 passes, 4000000.5 does
  // not.
  const std::vector<Case> cases = {
      {"0", true, 0, ""},
      {"10", true, 10, ""},
      {"2.5", true, 2.5, ""},
      {".5", true, 0.5, ""},
      {"4000000", true, 4000000, ""},
      {"abc", false, 0, "--wait: not a number of seconds: abc"},
      {"-1", false, 0, "--wait: not a number of seconds: -1"},
      {"", false, 0, "--wait: not a number of seconds: "},
      {".", false, 0, "--wait: not a number of seconds: ."},
      {"1e3", false, 0, "--wait: not a number of seconds: 1e3"},
      {"inf", false, 0, "--wait: not a number of seconds: inf"},
      {"0x10", false, 0, "--wait: not a number of seconds: 0x10"},
      {"1.2.3", false, 0, "--wait: not a number of seconds: 1.2.3"},
      {"4000000.5", false, 0, "--wait: more seconds than can be waited (at most 4000000): 4000000.5"},
      {huge.c_str(), false, 0, nullptr},
  };
  for (const Case& c : cases) {
    // No accepted case yields -1, so finding it afterwards proves that a refusal wrote nothing.
    double seconds = -1;
    std::string error;
    EXPECT_EQ(ParseSeconds("--wait", c.text, &seconds, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
    } else {
      EXPECT_DOUBLE_EQ(seconds, -1) << "left as it was: " << c.text;
      if (c.error != nullptr) {
        EXPECT_EQ(error, c.error);
      }
      // Never a huge number printed back in other words.
      EXPECT_LT(error.size(), 120u + std::string_view(c.text).size()) << error;
    }
  }
}

}  // namespace
}  // namespace lx70
