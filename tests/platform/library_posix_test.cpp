#include "platform/posix/library_posix.h"

#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

// The host path of the C library this test runs with (from the loaded objects).
std::string LoadedLibc() {
  std::string found;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        const char* name = info->dlpi_name;
        if (name != nullptr && std::strstr(name, "/libc.so") != nullptr) {
          *static_cast<std::string*>(out) = name;
          return 1;
        }
        return 0;
      },
      &found);
  return found;
}

TEST(PosixLibraries, LoadsByMappedPathAndFindsExports) {
  TempPrefix prefix;
  PosixLibraries libraries(prefix.Get());
  const std::string libc = LoadedLibc();
  ASSERT_FALSE(libc.empty());
  std::string windows = "Z:";
  for (char c : libc) windows += c == '/' ? '\\' : c;

  auto library = libraries.Load(windows);
  ASSERT_NE(library, nullptr) << windows;
  EXPECT_NE(library->Find("strlen"), nullptr);
  EXPECT_EQ(library->Find("Replug"), nullptr);

  // A file that is not a library, a missing one, and a path that maps nowhere.
  TempPrefix::WriteHostFile(prefix.DriveC() + "/ResetUSB.dll", "MZ not an ELF file");
  EXPECT_EQ(libraries.Load("C:\\ResetUSB.dll"), nullptr);
  EXPECT_EQ(libraries.Load("C:\\missing.dll"), nullptr);
  EXPECT_EQ(libraries.Load("Q:\\ResetUSB.dll"), nullptr);

  // Neither a FIFO (never waited on) nor a link (never followed, even to a
  // real library) is loaded.
  const std::string planted = prefix.DriveC() + "/Planted.dll";
  ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
  EXPECT_EQ(libraries.Load("C:\\Planted.dll"), nullptr);
  ASSERT_EQ(::unlink(planted.c_str()), 0);
  ASSERT_EQ(::symlink(libc.c_str(), planted.c_str()), 0);
  EXPECT_EQ(libraries.Load("C:\\Planted.dll"), nullptr);
}

}  // namespace
}  // namespace lx70
