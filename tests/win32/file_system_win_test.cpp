#include "platform/win32/file_system_win.h"

#include <gtest/gtest.h>

#include <string>

#include "win32_scratch.h"

namespace lx70 {
namespace {

using testing::Win32Scratch;

// Failures come back as marker texts instead of assertions, so a comparison in the caller fails
// and prints which step went wrong.
std::string ReadAll(FileSystem& files, const std::string& path) {
  auto file = files.Open(path, FileAccess::Read, FileShare::DenyNone);
  if (!file) return "<cannot open>";
  std::string text(static_cast<std::size_t>(file->Length()), '\0');
  std::size_t got = 0;
  if (!file->Read(text.data(), text.size(), &got)) return "<cannot read>";
  text.resize(got);
  return text;
}

TEST(Win32FileSystem, WritesReadsSeeksAndReplaces) {
  Win32Scratch scratch;
  Win32FileSystem files;
  const std::string path = scratch.Path("data.bin");
  // Starts as Generic so that the later check for None proves a successful Open writes the cause
  // too.
  FileErrorCause why = FileErrorCause::Generic;
  {
    auto file = files.Open(path, FileAccess::Write, FileShare::Exclusive, &why);
    ASSERT_TRUE(file);
    EXPECT_EQ(why, FileErrorCause::None);
    ASSERT_TRUE(file->Write("0123456789", 10));
    ASSERT_TRUE(file->Close());
  }
  {
    auto file = files.Open(path, FileAccess::ReadWrite, FileShare::Exclusive);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Length(), 10u);
    // Writing "ab" at offset 4 replaces "45" and leaves the position at 6, so the 16-byte read
    // returns the four bytes "6789".
    ASSERT_TRUE(file->Seek(4));
    ASSERT_TRUE(file->Write("ab", 2));
    char tail[16] = {};
    std::size_t got = 0;
    ASSERT_TRUE(file->Read(tail, sizeof tail, &got));
    EXPECT_EQ(std::string(tail, got), "6789");  // end of file is a short read, not a failure
  }
  EXPECT_EQ(ReadAll(files, path), "0123ab6789");

  // Write cuts an existing file to length 0; Rename replaces the target.
  const std::string other = scratch.Path("other.bin");
  // The temporary file pointer dies at the end of this statement, which closes the exclusive
  // handle before Rename needs the path.
  ASSERT_TRUE(files.Open(other, FileAccess::Write, FileShare::Exclusive)->Write("new", 3));
  ASSERT_TRUE(files.Rename(other, path));
  EXPECT_EQ(ReadAll(files, path), "new");
  EXPECT_FALSE(files.FindEntry(other));
  EXPECT_TRUE(files.Delete(path));
  EXPECT_FALSE(files.Delete(path));
}

TEST(Win32FileSystem, ShareModesHoldOffOtherOpeners) {
  Win32Scratch scratch;
  Win32FileSystem files;
  const std::string path = scratch.Path("shared.bin");
  ASSERT_TRUE(files.Open(path, FileAccess::Write, FileShare::Exclusive)->Write("x", 1));

  struct Case {
    FileShare held;
    FileAccess second;
    bool opens;
  };
  const Case cases[] = {
      {FileShare::Exclusive, FileAccess::Read, false},
      {FileShare::DenyWrite, FileAccess::Read, true},
      {FileShare::DenyWrite, FileAccess::ReadWrite, false},
      {FileShare::DenyNone, FileAccess::ReadWrite, true},
  };
  for (const Case& c : cases) {
    // Names the failing row by its enum values: the tens hold the first opener's share mode, the
    // units the second one's access.
    SCOPED_TRACE(static_cast<int>(c.held) * 10 + static_cast<int>(c.second));
    // Both openers are released at the end of each pass, so no row is affected by the one before.
    auto first = files.Open(path, FileAccess::Read, c.held);
    ASSERT_TRUE(first);
    FileErrorCause why = FileErrorCause::None;
    // The second opener shares everything, so only the first one's mode decides.
    auto second = files.Open(path, c.second, FileShare::DenyNone, &why);
    EXPECT_EQ(second != nullptr, c.opens);
    if (!c.opens) {
      EXPECT_EQ(why, FileErrorCause::SharingViolation);
    }
  }
}

TEST(Win32FileSystem, FoldersSearchesAndErrorCauses) {
  Win32Scratch scratch;
  Win32FileSystem files;
  const std::string folder = scratch.Path("Windows Service");
  EXPECT_FALSE(files.FindEntry(folder));
  ASSERT_TRUE(files.CreateFolder(folder));
  EXPECT_TRUE(files.FindEntry(folder));
  EXPECT_FALSE(files.CreateFolder(folder));                           // exists already
  EXPECT_FALSE(files.CreateFolder(scratch.Path("a\\b")));              // never makes parents
  FileErrorCause why = FileErrorCause::None;
  EXPECT_FALSE(files.Open(scratch.Path("missing.bin"), FileAccess::Read, FileShare::DenyNone, &why));
  EXPECT_EQ(why, FileErrorCause::FileNotFound);
  // Write access could create the file itself, so the missing parent folders are what makes this
  // fail, with a different cause from a missing file.
  EXPECT_FALSE(files.Open(scratch.Path("no\\such\\x.bin"), FileAccess::Write, FileShare::DenyNone, &why));
  EXPECT_EQ(why, FileErrorCause::BadPath);
}

// Only plain disk files: a folder or a device is refused, and a temporary
// file is made new, never an existing one reused.
TEST(Win32FileSystem, OnlyDiskFilesAndCreateNewMakesANewOne) {
  Win32Scratch scratch;
  Win32FileSystem files;
  const std::string folder = scratch.Path("folder");
  ASSERT_TRUE(files.CreateFolder(folder));
  FileErrorCause why = FileErrorCause::None;
  EXPECT_FALSE(files.Open(folder, FileAccess::Read, FileShare::DenyNone, &why));
  EXPECT_EQ(why, FileErrorCause::AccessDenied);
  why = FileErrorCause::None;
  EXPECT_FALSE(files.Open("NUL", FileAccess::Write, FileShare::DenyNone, &why));
  EXPECT_EQ(why, FileErrorCause::AccessDenied);

  const std::string temp = scratch.Path("Channel1.nvm.tmp");
  auto made = files.Open(temp, FileAccess::CreateNew, FileShare::Exclusive, &why);
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->Write("new", 3));
  ASSERT_TRUE(made->Close());
  EXPECT_FALSE(files.Open(temp, FileAccess::CreateNew, FileShare::Exclusive, &why));
  EXPECT_EQ(why, FileErrorCause::AccessDenied);
  EXPECT_EQ(ReadAll(files, temp), "new");
}

TEST(Win32FileSystem, NamesBeyondTheAnsiCodePageSurviveTheRoundTrip) {
  Win32Scratch scratch;
  Win32FileSystem files;
  // German and Chinese letters: not in code page 1252 together.
  const std::string path = scratch.Path("Pr\xC3\xBC" "fung_\xE6\xB5\x8B\xE8\xAF\x95.nvm");
  ASSERT_TRUE(files.Open(path, FileAccess::Write, FileShare::Exclusive)->Write("nv", 2));
  EXPECT_TRUE(files.FindEntry(path));
  EXPECT_EQ(ReadAll(files, path), "nv");
  // Finding this shorter name would mean the Chinese letters had been dropped on the way to the
  // disk.
  EXPECT_FALSE(files.FindEntry(scratch.Path("Pr\xC3\xBC" "fung_.nvm")));
}

TEST(Win32FileSystem, ProgramAndCurrentFolders) {
  Win32FileSystem files;
  const std::string program = files.ProgramFilePath();
  EXPECT_TRUE(program.ends_with("lx70_win32_tests.exe")) << program;
  EXPECT_TRUE(files.FindEntry(program));
  const std::string current = files.CurrentDirectory();
  // The shortest full path is a drive root such as "C:\", three characters; stopping here also
  // keeps the index below in range.
  ASSERT_GE(current.size(), 3u);
  EXPECT_EQ(current[1], ':') << current;
  EXPECT_TRUE(files.FindEntry(current));
}

}  // namespace
}  // namespace lx70
