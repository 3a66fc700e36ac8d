// The installer's WiX source: what it installs, where, under which version
// and codes, and what it refuses.
#include "tools/installer_source.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace lx70 {
namespace {

std::string Source(const InstallerInputs& inputs) {
  std::string wxs;
  std::string error;
  EXPECT_TRUE(InstallerSource(inputs, &wxs, &error)) << error;
  return wxs;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The value of attribute name in the first element that starts with tag.
std::string AttributeOf(const std::string& wxs, const std::string& tag, const std::string& name) {
  const std::size_t start = wxs.find("<" + tag + " ");
  if (start == std::string::npos) return "(no " + tag + ")";
  const std::size_t end = wxs.find('>', start);
  std::smatch m;
  const std::string element = wxs.substr(start, end - start);
  if (!std::regex_search(element, m, std::regex(" " + name + "=\"([^\"]*)\""))) return "(no " + name + ")";
  return m[1];
}

const InstallerInputs kInputs{"0.1.0", "bin/LX70Updater.exe", "generated/form/program.ico"};

TEST(InstallerSource, InstallsTheProgramAloneWithItsShortcutPerMachine) {
  const std::string wxs = Source(kInputs);
  // One file: the program. ResetUSB.dll travels inside it.
  EXPECT_EQ(Count(wxs, "<File "), 1);
  EXPECT_EQ(AttributeOf(wxs, "File", "Name"), "LX70Updater.exe");
  EXPECT_EQ(AttributeOf(wxs, "File", "Source"), "bin/LX70Updater.exe");
  EXPECT_EQ(Count(wxs, "ResetUSB"), 0);
  // In the 64-bit Program Files, folder "LX70 Updater", as a 64-bit component.
  EXPECT_NE(wxs.find("<Directory Id=\"ProgramFiles64Folder\">\n        <Directory Id=\"INSTALLDIR\" Name=\"LX70 Updater\">"),
            std::string::npos);
  EXPECT_EQ(AttributeOf(wxs, "Component", "Win64"), "yes");
  EXPECT_EQ(AttributeOf(wxs, "Package", "InstallScope"), "perMachine");
  // The shortcut starts the installed file in its own folder.
  EXPECT_EQ(AttributeOf(wxs, "Shortcut", "Directory"), "ProgramMenuFolder");
  EXPECT_EQ(AttributeOf(wxs, "Shortcut", "Target"), "[#Program]");
  EXPECT_EQ(AttributeOf(wxs, "Shortcut", "WorkingDirectory"), "INSTALLDIR");
  // The uninstall entry's publisher, version and icon.
  EXPECT_EQ(AttributeOf(wxs, "Product", "Manufacturer"), "LX70 Updater maintainers");
  EXPECT_EQ(AttributeOf(wxs, "Product", "Version"), "0.1.0");
  EXPECT_EQ(AttributeOf(wxs, "Icon", "SourceFile"), "generated/form/program.ico");
  EXPECT_NE(wxs.find("<Property Id=\"ARPPRODUCTICON\" Value=\"program.ico\"/>"), std::string::npos);
  EXPECT_NE(wxs.find("<MajorUpgrade "), std::string::npos);
}

TEST(InstallerSource, TheUpgradeCodeStaysAndTheProductCodeFollowsTheVersion) {
  const std::string older = Source({"0.0.1", kInputs.programFile, kInputs.iconFile});
  const std::string newer = Source(kInputs);
  EXPECT_EQ(AttributeOf(older, "Product", "UpgradeCode"), "{6A0D2C11-4E7B-4B9A-9D51-3C0F5E2A7B18}");
  EXPECT_EQ(AttributeOf(newer, "Product", "UpgradeCode"), "{6A0D2C11-4E7B-4B9A-9D51-3C0F5E2A7B18}");
  EXPECT_NE(AttributeOf(older, "Product", "Id"), AttributeOf(newer, "Product", "Id"));
  // The same component in every version (its code names what it installs).
  EXPECT_EQ(AttributeOf(older, "Component", "Guid"), AttributeOf(newer, "Component", "Guid"));
  // A build is reproducible.
  EXPECT_EQ(Source(kInputs), newer);

  const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-8[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> codes;
  for (const char* version : {"0.0.1", "0.1.0", "1.0.0", "1.0.1", "10.0.0", "255.255.65535"}) {
    const std::string code = ProductCodeFor(version);
    EXPECT_TRUE(std::regex_match(code, guid)) << code;
    codes.insert(code);
  }
  codes.insert(InstallerGuid("component Program"));
  EXPECT_EQ(codes.size(), 7u);
}

TEST(InstallerSource, PathsAreEscapedForXml) {
  const std::string wxs = Source({"0.1.0", "out/R&D \"x\" <1>/LX70Updater.exe", "a&b.ico"});
  EXPECT_EQ(AttributeOf(wxs, "File", "Source"), "out/R&amp;D &quot;x&quot; &lt;1&gt;/LX70Updater.exe");
  EXPECT_EQ(AttributeOf(wxs, "Icon", "SourceFile"), "a&amp;b.ico");
}

TEST(InstallerSource, RefusesVersionsWindowsInstallerCannotCompare) {
  struct Case {
    const char* version;
    bool valid;
  };
  for (const Case& c : {Case{"0.1.0", true}, Case{"255.255.65535", true}, Case{"1.2", false},
                        Case{"1.2.3.4", false}, Case{"256.0.0", false}, Case{"0.256.0", false},
                        Case{"0.0.65536", false}, Case{"1.x.0", false}, Case{"1..0", false}, Case{"", false},
                        Case{"-1.0.0", false}, Case{"0.1.0-rc1", false}}) {
    EXPECT_EQ(IsInstallerVersion(c.version), c.valid) << c.version;
    std::string wxs;
    std::string error;
    EXPECT_EQ(InstallerSource({c.version, "p.exe", "p.ico"}, &wxs, &error), c.valid) << c.version;
    if (!c.valid) {
      EXPECT_NE(error.find(c.version), std::string::npos) << error;
    }
  }
  std::string wxs;
  std::string error;
  EXPECT_FALSE(InstallerSource({"0.1.0", "", "p.ico"}, &wxs, &error));
}

}  // namespace
}  // namespace lx70
