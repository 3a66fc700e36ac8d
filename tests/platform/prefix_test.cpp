#include "platform/posix/prefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

// Flattens a split path into one string, so that a table row can state the expected result and a
// failure can print it. A drive takes precedence over the rooted flag: "C:..\x" shows as "c:|x",
// which does not tell whether the path was rooted.
std::string Joined(const WindowsPath& p) {
  std::string out;
  out += p.drive != 0 ? std::string(1, p.drive) + ":" : std::string(p.rooted ? "\\" : "rel");
  if (p.parentsAboveStart > 0) out += "+" + std::to_string(p.parentsAboveStart) + "up";
  for (const std::string& part : p.parts) out += "|" + part;
  return out;
}

using namespace std::string_view_literals;

struct SplitCase {
  // A view keeps its length, so the last row can carry a NUL inside the path; a C string would end
  // at "C:\a".
  std::string_view path;
  const char* expected;  // Joined(), or nullptr when refused
};

class SplitWindowsPathCases : public ::testing::TestWithParam<SplitCase> {};

// In "a\..\..\b" the first ".." cancels "a" and the second has nothing left to cancel, so it is
// counted and gives "rel+1up|b". With a drive or a leading backslash the surplus is dropped
// instead, as in "C:\a\..\..\..\etc\passwd", which gives "c:|etc|passwd".
TEST_P(SplitWindowsPathCases, SplitsAndStopsDotDotAtTheRoot) {
  WindowsPath split;
  const bool ok = SplitWindowsPath(GetParam().path, &split);
  if (GetParam().expected == nullptr) {
    EXPECT_FALSE(ok) << Joined(split);
  } else {
    ASSERT_TRUE(ok);
    EXPECT_EQ(Joined(split), GetParam().expected);
  }
}

// Test names come from the row index because GoogleTest allows only letters, digits and
// underscores there, which rules out the paths themselves. A row inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitWindowsPathCases,
    ::testing::Values(SplitCase{"C:\\Program Files\\LX70 Updater\\Channel1.nvm",
                                "c:|Program Files|LX70 Updater|Channel1.nvm"},
                      SplitCase{"c:/a//b/./c/", "c:|a|b|c"},
                      SplitCase{"C:\\CM\\\\Bin/mcserver.exe", "c:|CM|Bin|mcserver.exe"},
                      SplitCase{"C:\\a\\..\\..\\..\\etc\\passwd", "c:|etc|passwd"},
                      SplitCase{"C:..\\x", "c:|x"},
                      SplitCase{"C:", "c:"},
                      SplitCase{"Z:\\", "z:"},
                      SplitCase{"\\tmp\\..\\..\\x", "\\|x"},
                      SplitCase{"Logs\\a.txt", "rel|Logs|a.txt"},
                      SplitCase{"..\\..\\up", "rel+2up|up"},
                      SplitCase{"a\\..\\..\\b", "rel+1up|b"},
                      SplitCase{".\\UnInstallAll.exe", "rel|UnInstallAll.exe"},
                      SplitCase{"\\\\.\\COM7", nullptr},
                      SplitCase{"\\\\?\\C:\\x", nullptr},
                      SplitCase{"\\\\server\\share\\f", nullptr},
                      SplitCase{"//server/share", nullptr},
                      SplitCase{"", nullptr},
                      SplitCase{"C:\\a\0b"sv, nullptr}),
    [](const ::testing::TestParamInfo<SplitCase>& p) { return "Case" + std::to_string(p.index); });

class PrefixMapping : public ::testing::Test {
 protected:
  TempPrefix prefix;
  // An empty result means that the path maps nowhere, as for a device path or a drive without a
  // usable link.
  std::string Host(std::string_view windows) { return prefix.Host(windows); }
};

TEST_F(PrefixMapping, DrivesMapThroughTheirLinksAndDotDotStopsAtTheDriveRoot) {
  const std::string c = prefix.DriveC();
  // The row ending in "dosdevices\z:" climbs three levels from a depth of two, stops at the root
  // of C: and so names something below drive_c, not the real link. A path with a leading backslash
  // but no drive starts at the host's root here.
  struct Case {
    const char* windows;
    std::string host;
  } cases[] = {
      {"C:\\Program Files\\Windows Service\\LX50newversion\\amss.mbn",
       c + "/Program Files/Windows Service/LX50newversion/amss.mbn"},
      {"c:/x/y", c + "/x/y"},
      {"C:\\", c},
      {"C:\\..\\..\\..\\..\\etc\\passwd", c + "/etc/passwd"},
      {"C:\\a\\b\\..\\..\\..\\dosdevices\\z:", c + "/dosdevices/z:"},
      {"Z:\\tmp\\x", "/tmp/x"},
      {"Z:\\..\\..\\etc", "/etc"},
      {"\\usr\\..\\..\\lib", "/lib"},
      {"\\\\.\\COM7", ""},
      {"D:\\anything", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(Host(k.windows), k.host) << k.windows;
}

TEST_F(PrefixMapping, TheLinkDecidesWhereADriveIs) {
  const std::string elsewhere = prefix.Scratch() + "/d-drive";
  TempPrefix::MakeHostFolder(elsewhere);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (prefix.Get().DosDevices() + "/d:").c_str()), 0);
  EXPECT_EQ(Host("D:\\f.txt"), elsewhere + "/f.txt");
  // The ".." is resolved before the link is followed; left to the host, it would lead to the
  // parent of the linked folder.
  EXPECT_EQ(Host("D:\\..\\f.txt"), elsewhere + "/f.txt");

  // c: re-pointed: the mapping follows the link, not the folder name.
  const std::string link = prefix.Get().DosDevices() + "/c:";
  // symlink does not replace an existing name, so the old link has to go first.
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
  EXPECT_EQ(Host("C:\\f.txt"), elsewhere + "/f.txt");

  // A link to nothing, or to a file, is no drive.
  ASSERT_EQ(::symlink((prefix.Scratch() + "/missing").c_str(), (prefix.Get().DosDevices() + "/e:").c_str()), 0);
  EXPECT_EQ(Host("E:\\f.txt"), "");
  TempPrefix::WriteHostFile(prefix.Scratch() + "/file", "x");
  ASSERT_EQ(::symlink((prefix.Scratch() + "/file").c_str(), (prefix.Get().DosDevices() + "/f:").c_str()), 0);
  EXPECT_EQ(Host("F:\\f.txt"), "");
}

TEST_F(PrefixMapping, WithoutALayoutZIsTheHostsRootAndOtherDrivesAreNone) {
  // A prefix never made (info and the NV commands make none).
  const Prefix bare(prefix.Scratch() + "/never-made");
  std::string host;
  ASSERT_TRUE(bare.ToHost("Z:\\tmp\\backup.nvm", &host));
  EXPECT_EQ(host, "/tmp/backup.nvm");
  EXPECT_FALSE(bare.ToHost("C:\\Program Files\\x", &host));
  // A z: link that is there but leads nowhere is still no drive.
  ASSERT_EQ(::unlink((prefix.Get().DosDevices() + "/z:").c_str()), 0);
  ASSERT_EQ(::symlink((prefix.Scratch() + "/missing").c_str(), (prefix.Get().DosDevices() + "/z:").c_str()), 0);
  EXPECT_EQ(Host("Z:\\tmp\\x"), "");
}

class InDirectory {
 public:
  // A constructor cannot use the ASSERT macros, which return from the function with no value, so a
  // failed chdir is kept for the test to check through Ok().
  explicit InDirectory(const std::string& path) {
    char buffer[4096];
    saved_ = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
    ok_ = ::chdir(path.c_str()) == 0;
  }
  ~InDirectory() { (void)::chdir(saved_.c_str()); }
  // A copy would change the directory a second time when it is destroyed.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

TEST_F(PrefixMapping, RelativePathsAndHostPathsGoThroughTheCurrentDirectory) {
  char real[4096];
  // getcwd reports a path with symbolic links resolved, so the expected strings must start from
  // the resolved scratch folder too.
  ASSERT_NE(::realpath(prefix.Scratch().c_str(), real), nullptr);
  const std::string scratch = real;
  // Being local to the test body, this leaves the scratch folder before the fixture's TempPrefix
  // is destroyed.
  InDirectory in(scratch);
  ASSERT_TRUE(in.Ok());

  EXPECT_EQ(Host("Logs\\ActionLog1.txt"), scratch + "/Logs/ActionLog1.txt");
  EXPECT_EQ(Host(".\\UnInstallAll.exe"), scratch + "/UnInstallAll.exe");
  EXPECT_EQ(Host("..\\x"), scratch.substr(0, scratch.rfind('/')) + "/x");
  // However many "..", a relative path stops at the root of Z:, the host's root.
  std::string many;
  // Forty steps are meant to exceed the depth of the scratch folder, so the surplus ones must be
  // dropped.
  for (int i = 0; i < 40; ++i) many += "..\\";
  EXPECT_EQ(Host(many + "etc"), "/etc");

  // ToWindows takes no prefix object and places host paths under Z:, so "/tmp/t" is expected as
  // "Z:\tmp\t". An empty path stands for the current directory.
  std::string expected = "Z:";
  for (char ch : scratch) expected += ch == '/' ? '\\' : ch;
  EXPECT_EQ(Prefix::ToWindows(""), expected);
  EXPECT_EQ(Prefix::ToWindows("sub/./file"), expected + "\\sub\\file");
  EXPECT_EQ(Prefix::ToWindows("/"), "Z:\\");
  EXPECT_EQ(Prefix::ToWindows("/home//user/"), "Z:\\home\\user");
  // And back: a reported current directory maps to where it is.
  EXPECT_EQ(Host(Prefix::ToWindows("")), scratch);
}

TEST(PrefixLayout, IsCreatedWhenMissingAndKeptWhenPresent) {
  TempPrefix scratchOwner;  // only for its scratch folder and clean-up
  const std::string root = scratchOwner.Scratch() + "/nested/new-prefix";
  const Prefix prefix(root);
  std::string error;
  ASSERT_TRUE(prefix.EnsureLayout(&error)) << error;

  struct stat st {};
  ASSERT_EQ(::stat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  char target[256] = {};
  // readlink writes no terminating NUL, so the buffer is zeroed and its last byte held back. It is
  // cleared again before each reuse: "/" written over "../drive_c" would otherwise read as
  // "/./drive_c".
  ASSERT_GT(::readlink((root + "/dosdevices/c:").c_str(), target, sizeof target - 1), 0);
  // The target is relative to dosdevices, so the link still finds drive_c if the whole prefix is
  // moved.
  EXPECT_STREQ(target, "../drive_c");
  std::fill(std::begin(target), std::end(target), '\0');
  ASSERT_GT(::readlink((root + "/dosdevices/z:").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/");
  EXPECT_TRUE(TempPrefix::HostExists(root + "/drive_c/Program Files/LX70 Updater"));

  // A second run keeps what the user changed.
  const std::string other = scratchOwner.Scratch() + "/c-elsewhere";
  TempPrefix::MakeHostFolder(other);
  ASSERT_EQ(::unlink((root + "/dosdevices/c:").c_str()), 0);
  ASSERT_EQ(::symlink(other.c_str(), (root + "/dosdevices/c:").c_str()), 0);
  ASSERT_TRUE(prefix.EnsureLayout(&error)) << error;
  // The folder appears behind the re-pointed link, so the second run builds the layout through c:
  // and not in drive_c by name.
  EXPECT_TRUE(TempPrefix::HostExists(other + "/Program Files/LX70 Updater"));
  std::fill(std::begin(target), std::end(target), '\0');
  ASSERT_GT(::readlink((root + "/dosdevices/c:").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), other);

  // A root that cannot be a folder fails with a reason.
  TempPrefix::WriteHostFile(scratchOwner.Scratch() + "/plain-file", "x");
  const Prefix blocked(scratchOwner.Scratch() + "/plain-file/prefix");
  EXPECT_FALSE(blocked.EnsureLayout(&error));
  EXPECT_NE(error.find("plain-file"), std::string::npos) << error;
}

// Sets environment variables for one test and puts them back.
class Environment {
 public:
  void Set(const char* name, const char* value) {
    // Only the first Set of a name records the old value. LX70_PREFIX is set three times in one
    // test, and saving again would restore the test's own value.
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name);
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(PrefixRoot, ExplicitThenVariableThenXdgThenHome) {
  Environment env;
  std::string root;
  std::string error;
  env.Set("LX70_PREFIX", "/p/var");
  env.Set("XDG_DATA_HOME", "/xdg");
  env.Set("HOME", "/home/u");
  ASSERT_TRUE(Prefix::ResolveRoot("/p/explicit/", &root, &error));
  EXPECT_EQ(root, "/p/explicit");
  ASSERT_TRUE(Prefix::ResolveRoot("", &root, &error));
  EXPECT_EQ(root, "/p/var");
  // An empty variable counts as unset, so the choice passes on to XDG_DATA_HOME.
  env.Set("LX70_PREFIX", "");
  ASSERT_TRUE(Prefix::ResolveRoot("", &root, &error));
  EXPECT_EQ(root, "/xdg/lx70-updater");
  // The XDG rules call for an absolute path, so a relative value is passed over in favour of HOME.
  env.Set("XDG_DATA_HOME", "relative/ignored");
  ASSERT_TRUE(Prefix::ResolveRoot("", &root, &error));
  EXPECT_EQ(root, "/home/u/.local/share/lx70-updater");
  // With the other two sources already ruled out, no root is left, and the error must name the
  // variable that the user can set.
  env.Set("HOME", nullptr);
  EXPECT_FALSE(Prefix::ResolveRoot("", &root, &error));
  EXPECT_NE(error.find("LX70_PREFIX"), std::string::npos);

  // A relative root is made absolute, so a later chdir does not move it.
  env.Set("LX70_PREFIX", "rel/prefix");
  ASSERT_TRUE(Prefix::ResolveRoot("", &root, &error));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(root, std::string(cwd) + "/rel/prefix");
}

}  // namespace
}  // namespace lx70
