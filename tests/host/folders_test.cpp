#include "host/folders.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/file_system_posix.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

class Folders : public ::testing::Test {
 protected:
  TempPrefix prefix;
  // Built from prefix.Get(), so prefix must stay declared above it: members are initialised in
  // declaration order.
  PosixFileSystem files{prefix.Get()};
};

TEST_F(Folders, ExistsByDirectorySearchWithTheDriveRootRule) {
  TempPrefix::MakeHostFolder(prefix.DriveC() + "/Program Files");
  TempPrefix::WriteHostFile(prefix.DriveC() + "/Program Files/Windows Service", "a file, not a folder");
  struct Case {
    const char* path;
    int exists;
  } cases[] = {
      {"C:\\", 1},
      {"Q:\\", 1},  // a drive root is not searched for, linked or not
      {"Q:\\x", 0},
      {"C:\\Program Files", 1},
      {"C:\\Program Files\\", 1},  // the trailing backslash is dropped
      {"C:\\Program Files\\Windows Service", 1},  // a file of that name counts
      {"C:\\Program Fil", 0},
      {"C:\\Program Files\\Windows Service\\LX50newversion", 0},
      {"", 0},
      {"\\", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(FolderExists(files, k.path), k.exists) << k.path;
}

TEST_F(Folders, EnsureCreatesOneFolderAtATimeAndStopsAtAFileOfTheName) {
  // Parents come first, because each call adds just the last component; in reverse order the two
  // deeper paths would give 0.
  const std::string chain[] = {"C:\\Program Files", "C:\\Program Files\\Windows Service",
                               "C:\\Program Files\\Windows Service\\LX50newversion"};
  for (const std::string& folder : chain) EXPECT_EQ(EnsureFolder(files, folder), 1) << folder;
  EXPECT_TRUE(TempPrefix::HostExists(prefix.DriveC() + "/Program Files/Windows Service/LX50newversion"));
  for (const std::string& folder : chain) EXPECT_EQ(EnsureFolder(files, folder), 1) << folder;  // kept as they are

  EXPECT_EQ(EnsureFolder(files, "C:\\Missing\\Child"), 0);  // never parents
  EXPECT_FALSE(TempPrefix::HostExists(prefix.DriveC() + "/Missing"));
  EXPECT_EQ(EnsureFolder(files, "C:\\"), 1);

  TempPrefix::WriteHostFile(prefix.DriveC() + "/Tools", "file");
  // The file counts as existing, so the answer is 1, yet a child fails because a file cannot hold
  // it.
  EXPECT_EQ(EnsureFolder(files, "C:\\Tools"), 1);
  EXPECT_EQ(EnsureFolder(files, "C:\\Tools\\LX50newversion"), 0);
  EXPECT_EQ(EnsureFolder(files, "C:\\Logs\\"), 1);  // the trailing backslash does not stop it
  EXPECT_TRUE(TempPrefix::HostExists(prefix.DriveC() + "/Logs"));
}

}  // namespace
}  // namespace lx70
