/*
 * Pins down the in-memory file system that other tests run on, so that it answers as Windows would
 * for paths, folders, sharing and errors. A test starts with an empty MemoryFileSystem, adds files
 * or folders, then opens, changes, deletes or renames them and looks at the result and the error
 * cause. A handle counts as open until it is closed or destroyed, so the order in which the tests
 * release handles decides what a later Open, Delete or Rename returns.
 */
#include "platform/fakes/memory_file_system.h"

#include <gtest/gtest.h>

#include "support/bytes.h"

namespace lx70 {
namespace {

using testing::B;
using testing::Hex;

// Rewinds first, so the earlier position doesn't matter. The buffer is sized from Length and then
// cut to the bytes delivered. The handle must have been opened for reading.
std::string ReadAll(File& file) {
  std::string out(static_cast<std::size_t>(file.Length()), '\0');
  std::size_t got = 0;
  file.Seek(0);
  EXPECT_TRUE(file.Read(out.data(), out.size(), &got));
  out.resize(got);
  return out;
}

TEST(MemoryFileSystem, PathsMatchIgnoringCaseSlashesAndDoubledBackslashes) {
  MemoryFileSystem files;
  files.AddFile("C:\\Tools\\Channel3.nvm", "nv");
  // The last spelling passes through a folder x that was never added: dot parts are resolved on
  // the text alone, without looking x up.
  for (const char* spelling : {"c:\\tools\\CHANNEL3.NVM", "C:/Tools/Channel3.nvm", "C:\\Tools\\\\Channel3.nvm",
                               "C:\\Tools\\.\\x\\..\\Channel3.nvm"}) {
    SCOPED_TRACE(spelling);
    EXPECT_TRUE(files.FindEntry(spelling));
    auto file = files.Open(spelling, FileAccess::Read, FileShare::DenyNone);
    ASSERT_TRUE(file);
    EXPECT_EQ(ReadAll(*file), "nv");
  }
  // Resolve returns the spelling the file was added with, not the one asked for.
  EXPECT_EQ(files.Resolve("c:\\tools\\channel3.nvm"), "C:\\Tools\\Channel3.nvm");
}

TEST(MemoryFileSystem, RelativePathsFollowTheCurrentDirectory) {
  MemoryFileSystem files;
  files.AddFolder("D:\\Work\\Logs");
  files.SetCurrentDirectory("D:\\Work");
  // The target need not exist; a.txt was never added.
  EXPECT_EQ(files.Resolve("Logs\\a.txt"), "D:\\Work\\Logs\\a.txt");
  // A leading backslash keeps only the current drive, while D: without a backslash starts from the
  // current directory on that drive.
  EXPECT_EQ(files.Resolve("\\Logs"), "D:\\Logs");
  EXPECT_EQ(files.Resolve("D:x.txt"), "D:\\Work\\x.txt");
  // From D:\Work one step up reaches the root, and the two further steps are ignored.
  EXPECT_EQ(files.Resolve("..\\..\\..\\y"), "D:\\y");
  EXPECT_TRUE(files.FindEntry("Logs"));
}

TEST(MemoryFileSystem, DirectorySearchLikeFindFirstFile) {
  MemoryFileSystem files;
  files.AddFile("C:\\Set\\amss.mbn", "a");
  files.AddFolder("C:\\Set\\Bin");
  EXPECT_TRUE(files.FindEntry("C:\\Set\\amss.mbn"));
  EXPECT_TRUE(files.FindEntry("C:\\Set\\Bin"));
  EXPECT_FALSE(files.FindEntry("C:\\Set\\Bin\\"));  // trailing backslash finds nothing
  EXPECT_FALSE(files.FindEntry("C:\\"));            // nor does a drive root
  EXPECT_TRUE(files.FolderExists("C:\\"));
  // Wildcards apply to the last part of the path and ignore case. In a?ss.* the question mark
  // takes the m of amss. The folder before the pattern has to exist, or nothing is found.
  EXPECT_TRUE(files.FindEntry("C:\\Set\\*.MBN"));
  EXPECT_TRUE(files.FindEntry("C:\\Set\\a?ss.*"));
  EXPECT_TRUE(files.FindEntry("C:\\Set\\*.*"));
  EXPECT_FALSE(files.FindEntry("C:\\Set\\*.nvm"));
  EXPECT_FALSE(files.FindEntry("C:\\Other\\*"));
}

TEST(MemoryFileSystem, FoldersAreCreatedOneAtATime) {
  MemoryFileSystem files;
  // Fails because the parent is missing. Once the next call has made it, the same path can be
  // created.
  EXPECT_FALSE(files.CreateFolder("C:\\Program Files\\Windows Service"));
  EXPECT_TRUE(files.CreateFolder("C:\\Program Files"));
  EXPECT_FALSE(files.CreateFolder("c:\\program files"));  // exists
  // The trailing backslash is accepted and appears again in CreatedFolders, which keeps the
  // spelling of successful calls and leaves out the failed ones.
  EXPECT_TRUE(files.CreateFolder("C:\\Program Files\\Windows Service\\"));
  EXPECT_FALSE(files.CreateFolder("C:\\"));
  files.FailCreateFolder("C:\\Program Files\\Windows Service\\LX50newversion");
  EXPECT_FALSE(files.CreateFolder("C:\\Program Files\\Windows Service\\LX50newversion"));
  EXPECT_EQ(files.CreatedFolders(),
            (std::vector<std::string>{"C:\\Program Files", "C:\\Program Files\\Windows Service\\"}));
  // A file needs its folder; a folder is not a file.
  FileErrorCause why = FileErrorCause::None;
  // Three causes are kept apart: a missing folder on the way is BadPath, a missing file in an
  // existing folder is FileNotFound, and opening a folder as a file is AccessDenied.
  EXPECT_FALSE(files.Open("C:\\Missing\\a.txt", FileAccess::Write, FileShare::DenyNone, &why));
  EXPECT_EQ(why, FileErrorCause::BadPath);
  EXPECT_FALSE(files.Open("C:\\Program Files\\b.txt", FileAccess::Read, FileShare::DenyNone, &why));
  EXPECT_EQ(why, FileErrorCause::FileNotFound);
  EXPECT_FALSE(files.Open("C:\\Program Files", FileAccess::Read, FileShare::DenyNone, &why));
  EXPECT_EQ(why, FileErrorCause::AccessDenied);
}

TEST(MemoryFileSystem, ShareModesBetweenOpenHandles) {
  // Sharing is checked both ways. The first handle's share mode must allow the second access, and
  // the second share mode must allow the access the first already has. So a Write handle that
  // denies nothing still keeps out a reader asking for DenyWrite.
  struct Case {
    FileAccess firstAccess;
    FileShare firstShare;
    FileAccess secondAccess;
    FileShare secondShare;
    bool secondOpens;
  };
  using A = FileAccess;
  using S = FileShare;
  for (const Case& c : {
           Case{A::Read, S::DenyWrite, A::Read, S::DenyWrite, true},      // two lines reading one set
           Case{A::Read, S::DenyWrite, A::Write, S::DenyNone, false},     // writer shut out
           Case{A::Read, S::DenyWrite, A::ReadWrite, S::DenyNone, false},
           Case{A::Write, S::DenyNone, A::Read, S::DenyWrite, false},     // reader may not deny a writer
           Case{A::Write, S::DenyNone, A::Read, S::DenyNone, true},
           Case{A::Read, S::DenyNone, A::Write, S::DenyNone, true},
           Case{A::Read, S::Exclusive, A::Read, S::DenyNone, false},
           Case{A::Read, S::DenyNone, A::Read, S::Exclusive, false},
       }) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.firstAccess) << static_cast<int>(c.firstShare)
                                      << static_cast<int>(c.secondAccess) << static_cast<int>(c.secondShare));
    MemoryFileSystem files;
    files.AddFile("C:\\f.bin", "keep");
    auto first = files.Open("C:\\f.bin", c.firstAccess, c.firstShare);
    ASSERT_TRUE(first);
    // A Write open empties the file, so this puts the content back. On a handle opened for reading
    // the call fails and changes nothing, so its result is not checked.
    first->Write("keep", 4);  // the Write open cut it
    FileErrorCause why = FileErrorCause::None;
    auto second = files.Open("C:\\f.bin", c.secondAccess, c.secondShare, &why);
    EXPECT_EQ(second != nullptr, c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_EQ(why, FileErrorCause::SharingViolation);
      EXPECT_EQ(files.Text("C:\\f.bin"), "keep") << "a refused Write open must not cut the file";
    }
    // Holds in every row, since first is still open whether or not the second open worked.
    EXPECT_FALSE(files.Delete("C:\\f.bin")) << "a file in use cannot be deleted";
    first.reset();
    second.reset();
    EXPECT_EQ(files.OpenHandles(), 0);
    EXPECT_TRUE(files.Delete("C:\\f.bin"));
  }
}

TEST(MemoryFileSystem, ReadWriteSeekAndInjectedFailures) {
  MemoryFileSystem files;
  files.AddFolder("C:\\Out");
  auto file = files.Open("C:\\Out\\a.bin", FileAccess::ReadWrite, FileShare::Exclusive);
  EXPECT_FALSE(file) << "ReadWrite needs an existing file";
  // Write creates the file where ReadWrite has just refused to.
  file = files.Open("C:\\Out\\a.bin", FileAccess::Write, FileShare::Exclusive);
  ASSERT_TRUE(file);
  const auto bytes = B("01 02 03 04 05");
  EXPECT_TRUE(file->Write(bytes.data(), bytes.size()));
  // Seeking past the five bytes is allowed. The write at 7 then fills offsets 5 and 6 with zero
  // and makes the length 7 + 1 = 8.
  EXPECT_TRUE(file->Seek(7));
  EXPECT_TRUE(file->Write(bytes.data(), 1));
  EXPECT_EQ(file->Length(), 8u);
  std::uint8_t buffer[4];
  std::size_t got = 9;
  EXPECT_FALSE(file->Read(buffer, sizeof buffer, &got)) << "opened for writing only";
  // Exclusive access ends here, although file still exists as an object. Without the close, the
  // reader below could not open the same path.
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Hex(*files.Contents("C:\\Out\\a.bin")), "01 02 03 04 05 00 00 01");

  auto reader = files.Open("C:\\Out\\a.bin", FileAccess::Read, FileShare::DenyWrite);
  ASSERT_TRUE(reader);
  // Two of the eight bytes are left after offset 6, so a request for four succeeds with got set to
  // 2.
  EXPECT_TRUE(reader->Seek(6));
  EXPECT_TRUE(reader->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 2u);  // short at the end, not a failure
  EXPECT_FALSE(reader->Write(bytes.data(), 1));
  reader.reset();

  // The limit counts bytes and can be set before the file exists. Three bytes fit, the fourth
  // fails with DiskFull, and what was written before stays in the file.
  files.FailWrite("C:\\Out\\b.bin", 3);
  auto limited = files.Open("C:\\Out\\b.bin", FileAccess::Write, FileShare::DenyNone);
  ASSERT_TRUE(limited);
  FileErrorCause why = FileErrorCause::None;
  EXPECT_TRUE(limited->Write(bytes.data(), 3));
  EXPECT_FALSE(limited->Write(bytes.data(), 1, &why));
  EXPECT_EQ(why, FileErrorCause::DiskFull);
  limited.reset();
  EXPECT_EQ(Hex(*files.Contents("C:\\Out\\b.bin")), "01 02 03");

  // The read-only mark blocks writing and deleting but not reading.
  files.SetReadOnly("C:\\Out\\a.bin");
  EXPECT_FALSE(files.Open("C:\\Out\\a.bin", FileAccess::Write, FileShare::DenyNone, &why));
  EXPECT_EQ(why, FileErrorCause::AccessDenied);
  EXPECT_TRUE(files.Open("C:\\Out\\a.bin", FileAccess::Read, FileShare::DenyNone));
  EXPECT_FALSE(files.Delete("C:\\Out\\a.bin"));
  // Now reading fails as well, with exactly the cause given here.
  files.FailOpen("C:\\Out\\a.bin", FileErrorCause::LockViolation);
  EXPECT_FALSE(files.Open("C:\\Out\\a.bin", FileAccess::Read, FileShare::DenyNone, &why));
  EXPECT_EQ(why, FileErrorCause::LockViolation);
  // This also lifts the read-only mark: the delete refused above now succeeds.
  files.ClearFailures();
  EXPECT_TRUE(files.Delete("C:\\Out\\a.bin"));
  // The peak covers the whole test. It stays at 1 because each handle is closed or reset before
  // the next open, and an unnamed result of Open is destroyed at the end of its statement.
  EXPECT_EQ(files.PeakOpenHandles(), 1);
}

TEST(MemoryFileSystem, RenameReplacesTheTarget) {
  MemoryFileSystem files;
  files.AddFile("C:\\Nv\\Channel1.nvm", "old");
  files.AddFile("C:\\Nv\\Channel1.tmp", "new");
  {
    // An open handle on the target blocks the rename even though it denies nothing. The refused
    // call has to leave both files in place for the second try, which comes after the closing
    // brace has released the handle.
    auto held = files.Open("C:\\Nv\\Channel1.nvm", FileAccess::Read, FileShare::DenyNone);
    EXPECT_FALSE(files.Rename("C:\\Nv\\Channel1.tmp", "C:\\Nv\\Channel1.nvm"));
  }
  EXPECT_TRUE(files.Rename("C:\\Nv\\Channel1.tmp", "C:\\Nv\\Channel1.nvm"));
  EXPECT_EQ(files.Text("C:\\Nv\\Channel1.nvm"), "new");
  EXPECT_FALSE(files.FileExists("C:\\Nv\\Channel1.tmp"));
  EXPECT_FALSE(files.Rename("C:\\Nv\\missing", "C:\\Nv\\x"));
}

}  // namespace
}  // namespace lx70
