#include "platform/posix/file_system_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

class PosixFiles : public ::testing::Test {
 protected:
  TempPrefix prefix;
  // Initialized from prefix, so it has to stay declared after it.
  PosixFileSystem files{prefix.Get()};

  // Makes a single read of at most 64 bytes from the current position, so it suits only the short
  // contents used here, and a caller that has written must seek back first.
  static std::string ReadAll(File& file) {
    std::string out(64, '\0');
    std::size_t got = 0;
    EXPECT_TRUE(file.Read(out.data(), out.size(), &got));
    out.resize(got);
    return out;
  }
  std::unique_ptr<File> Open(std::string_view path, FileAccess access, FileShare share,
                             FileErrorCause* why = nullptr) {
    return files.Open(path, access, share, why);
  }
};

TEST_F(PosixFiles, WriteCutsReadWriteUpdatesSeekAndLength) {
  const std::string path = "C:\\data.bin";
  // Longer than the 11 bytes written next, so an open that failed to cut the file would leave a
  // tail and a wrong length.
  TempPrefix::WriteHostFile(prefix.DriveC() + "/data.bin", "old contents that are long");
  auto w = Open(path, FileAccess::Write, FileShare::DenyWrite);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Length(), 0u);  // cut at open
  ASSERT_TRUE(w->Write("hello world", 11));
  EXPECT_EQ(w->Length(), 11u);
  ASSERT_TRUE(w->Close());
  EXPECT_TRUE(w->Close());  // a second close is harmless

  auto rw = Open(path, FileAccess::ReadWrite, FileShare::Exclusive);
  ASSERT_NE(rw, nullptr);
  ASSERT_TRUE(rw->Seek(6));
  // Overwrites offsets 6 to 10, which hold "world", so the length stays 11 and the first six bytes
  // survive.
  ASSERT_TRUE(rw->Write("WORLD", 5));
  ASSERT_TRUE(rw->Seek(0));
  EXPECT_EQ(ReadAll(*rw), "hello WORLD");
  // Reading at the end is a short count, not a failure.
  std::size_t got = 99;
  // got starts at 99, so the 0 expected below must have been written by Read itself.
  char byte = 0;
  EXPECT_TRUE(rw->Read(&byte, 1, &got));
  EXPECT_EQ(got, 0u);
  rw.reset();
  EXPECT_EQ(TempPrefix::ReadHostFile(prefix.DriveC() + "/data.bin"), "hello WORLD");
}

TEST_F(PosixFiles, ShareModesAreLocksAmongThoseThatAskForThem) {
  const std::string path = "C:\\shared.bin";
  TempPrefix::WriteHostFile(prefix.DriveC() + "/shared.bin", "precious");

  // Every open in this test comes from one process, so the sharing rule has to hold between
  // handles. Record locks owned by the process, as fcntl takes them, would not refuse the later
  // opens.
  auto exclusive = Open(path, FileAccess::ReadWrite, FileShare::Exclusive);
  ASSERT_NE(exclusive, nullptr);
  FileErrorCause why = FileErrorCause::None;
  EXPECT_EQ(Open(path, FileAccess::Read, FileShare::Exclusive, &why), nullptr);
  EXPECT_EQ(why, FileErrorCause::SharingViolation);
  // Cleared again so that the cause left by the previous refusal cannot satisfy the next check.
  why = FileErrorCause::None;
  EXPECT_EQ(Open(path, FileAccess::Read, FileShare::DenyWrite, &why), nullptr);
  EXPECT_EQ(why, FileErrorCause::SharingViolation);
  // A refused writer does not cut the file it could not lock.
  EXPECT_EQ(Open(path, FileAccess::Write, FileShare::Exclusive, &why), nullptr);
  EXPECT_EQ(why, FileErrorCause::SharingViolation);
  EXPECT_EQ(TempPrefix::ReadHostFile(prefix.DriveC() + "/shared.bin"), "precious");
  // One that asks for no sharing rule takes no lock and is not stopped.
  EXPECT_NE(Open(path, FileAccess::Read, FileShare::DenyNone), nullptr);
  // Dropping the handle is what frees the lock; the readers below could not open otherwise.
  exclusive.reset();

  auto reader1 = Open(path, FileAccess::Read, FileShare::DenyWrite);
  auto reader2 = Open(path, FileAccess::Read, FileShare::DenyWrite);
  ASSERT_NE(reader1, nullptr);
  ASSERT_NE(reader2, nullptr);
  EXPECT_EQ(ReadAll(*reader2), "precious");
  // Two DenyWrite readers live together, but an exclusive open has to wait until both are gone.
  EXPECT_EQ(Open(path, FileAccess::ReadWrite, FileShare::Exclusive, &why), nullptr);
  reader1.reset();
  reader2.reset();
  EXPECT_NE(Open(path, FileAccess::ReadWrite, FileShare::Exclusive), nullptr);
}

// ReadWrite on an absent file is expected to fail like Read, so it does not create one. Write
// would create the file but not its folder, hence BadPath there. An unmapped drive and a device
// name have no place in the prefix and give BadPath as well.
TEST_F(PosixFiles, MissingFileAndMissingFolderHaveTheirOwnCauses) {
  struct Case {
    const char* path;
    FileAccess access;
    FileErrorCause cause;
  } cases[] = {
      {"C:\\absent.bin", FileAccess::Read, FileErrorCause::FileNotFound},
      {"C:\\absent.bin", FileAccess::ReadWrite, FileErrorCause::FileNotFound},
      {"C:\\no folder\\absent.bin", FileAccess::Read, FileErrorCause::BadPath},
      {"C:\\no folder\\new.bin", FileAccess::Write, FileErrorCause::BadPath},
      {"Q:\\unmapped.bin", FileAccess::Write, FileErrorCause::BadPath},
      {"\\\\.\\COM7", FileAccess::ReadWrite, FileErrorCause::BadPath},
  };
  for (const Case& k : cases) {
    FileErrorCause why = FileErrorCause::None;
    EXPECT_EQ(Open(k.path, k.access, FileShare::DenyNone, &why), nullptr) << k.path;
    EXPECT_EQ(why, k.cause) << k.path;
  }
}

TEST_F(PosixFiles, VanishedFolderAndFileOnTheWayAreBadPaths) {
  const std::string folder = prefix.DriveC() + "/Logs";
  TempPrefix::MakeHostFolder(folder);
  // The returned handle is a temporary and closes at the end of this statement, before the folder
  // is removed.
  ASSERT_NE(Open("C:\\Logs\\ActionLog1.txt", FileAccess::Write, FileShare::DenyWrite), nullptr);
  std::filesystem::remove_all(folder);  // the folder vanishes between two writes
  FileErrorCause why = FileErrorCause::None;
  // Write access creates a missing file, but it must not bring the vanished folder back.
  EXPECT_EQ(Open("C:\\Logs\\ActionLog1.txt", FileAccess::Write, FileShare::DenyWrite, &why), nullptr);
  EXPECT_EQ(why, FileErrorCause::BadPath);

  // A path component that is a file.
  TempPrefix::WriteHostFile(prefix.DriveC() + "/Windows Service", "a file");
  why = FileErrorCause::None;
  EXPECT_EQ(Open("C:\\Windows Service\\LX50newversion\\amss.mbn", FileAccess::Write, FileShare::DenyNone, &why),
            nullptr);
  EXPECT_EQ(why, FileErrorCause::BadPath);
}

TEST_F(PosixFiles, UnwritableTargetsAreAccessDenied) {
  // A folder opened as a file is refused whoever runs the test.
  TempPrefix::MakeHostFolder(prefix.DriveC() + "/folder");
  FileErrorCause why = FileErrorCause::None;
  EXPECT_EQ(Open("C:\\folder", FileAccess::Write, FileShare::DenyNone, &why), nullptr);
  EXPECT_EQ(why, FileErrorCause::AccessDenied);
  why = FileErrorCause::None;
  EXPECT_EQ(Open("C:\\folder", FileAccess::Read, FileShare::DenyNone, &why), nullptr);
  EXPECT_EQ(why, FileErrorCause::AccessDenied);

  // A read-only file. Root ignores file permissions, so as root the open is
  // made by a child that has given its privileges up.
  const std::string host = prefix.DriveC() + "/readonly.nvm";
  TempPrefix::WriteHostFile(host, "keep");
  ASSERT_EQ(::chmod(host.c_str(), 0444), 0);
  // Gives -1 for a successful open and the cause as a number otherwise, so that the child below
  // can hand the result over as its exit status.
  auto openForWriting = [&] {
    FileErrorCause cause = FileErrorCause::None;
    const bool opened = Open("C:\\readonly.nvm", FileAccess::Write, FileShare::DenyWrite, &cause) != nullptr;
    return opened ? -1 : static_cast<int>(cause);
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(openForWriting(), static_cast<int>(FileErrorCause::AccessDenied));
  } else {
    // The unprivileged child must be able to reach the file.
    for (const std::string& folder : {prefix.Root() + "/..", prefix.Root(), prefix.DriveC()}) {
      // Every folder on the way needs search permission for other users; without it the child
      // would be refused because of a folder, and the test would pass without ever reaching the
      // read-only file.
      ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group has to change first, because after setuid the process no longer has the right to
      // do it. _exit ends the child here, so it never returns into gtest to run the remaining
      // tests a second time. Status 100 marks a failed switch of user.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
      ::_exit(openForWriting());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(FileErrorCause::AccessDenied));
  }
  // The refused open must not have cut the file, although Write access normally does so.
  EXPECT_EQ(TempPrefix::ReadHostFile(host), "keep");
  // A DenyWrite lock has to be obtainable on a file that can only be opened for reading.
  auto reader = Open("C:\\readonly.nvm", FileAccess::Read, FileShare::DenyWrite);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(ReadAll(*reader), "keep");
}

// What is planted where the updater keeps its files (a FIFO, a link to a
// file elsewhere, a link to nowhere) is refused at once: never waited on,
// never written or read through.
TEST_F(PosixFiles, OnlyRegularFilesAreOpenedAndLinksAreNotFollowed) {
  const std::string outside = prefix.Scratch() + "/outside.txt";
  const std::string nowhere = prefix.Scratch() + "/nowhere.txt";
  const std::string planted = prefix.DriveC() + "/Channel1.nvm.tmp";
  enum class Plant { Fifo, LinkToFile, LinkToNowhere };
  for (const Plant plant : {Plant::Fifo, Plant::LinkToFile, Plant::LinkToNowhere}) {
    for (const FileAccess access :
         {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite, FileAccess::CreateNew}) {
      SCOPED_TRACE(::testing::Message() << "plant " << static_cast<int>(plant) << ", access "
                                        << static_cast<int>(access));
      TempPrefix::WriteHostFile(outside, "the user's own file");
      ::unlink(planted.c_str());
      ::unlink(nowhere.c_str());
      switch (plant) {
        case Plant::Fifo:
          ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
          break;
        case Plant::LinkToFile:
          ASSERT_EQ(::symlink(outside.c_str(), planted.c_str()), 0);
          break;
        case Plant::LinkToNowhere:
          ASSERT_EQ(::symlink(nowhere.c_str(), planted.c_str()), 0);
          break;
      }
      FileErrorCause why = FileErrorCause::None;
      EXPECT_EQ(Open("C:\\Channel1.nvm.tmp", access, FileShare::Exclusive, &why), nullptr);
      EXPECT_EQ(why, FileErrorCause::AccessDenied);
      EXPECT_EQ(TempPrefix::ReadHostFile(outside), "the user's own file");
      EXPECT_FALSE(TempPrefix::HostExists(nowhere));
    }
  }
}

TEST_F(PosixFiles, CreateNewMakesOnlyAFileThatWasNotThere) {
  FileErrorCause why = FileErrorCause::Generic;
  auto made = Open("C:\\new.tmp", FileAccess::CreateNew, FileShare::Exclusive, &why);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(why, FileErrorCause::None);
  ASSERT_TRUE(made->Write("new", 3));
  ASSERT_TRUE(made->Close());
  EXPECT_EQ(Open("C:\\new.tmp", FileAccess::CreateNew, FileShare::Exclusive, &why), nullptr);
  EXPECT_EQ(why, FileErrorCause::AccessDenied);
  EXPECT_EQ(TempPrefix::ReadHostFile(prefix.DriveC() + "/new.tmp"), "new");
}

TEST(FileErrorFromErrno, MapsEachErrorToItsCause) {
  struct Case {
    int error;
    bool folderMissing;
    FileErrorCause cause;
  } cases[] = {
      {ENOENT, false, FileErrorCause::FileNotFound}, {ENOENT, true, FileErrorCause::BadPath},
      {ENOTDIR, false, FileErrorCause::BadPath},     {ENAMETOOLONG, false, FileErrorCause::BadPath},
      {EACCES, false, FileErrorCause::AccessDenied}, {EPERM, false, FileErrorCause::AccessDenied},
      {EROFS, false, FileErrorCause::ReadOnlyDisk},  {EISDIR, false, FileErrorCause::AccessDenied},
      {ENOSPC, false, FileErrorCause::DiskFull},     {EDQUOT, false, FileErrorCause::DiskFull},
      {EMFILE, false, FileErrorCause::TooManyOpenFiles}, {ENFILE, false, FileErrorCause::TooManyOpenFiles},
      {EWOULDBLOCK, false, FileErrorCause::SharingViolation}, {EIO, false, FileErrorCause::HardIo},
      {ESPIPE, false, FileErrorCause::BadSeek},      {EBADF, false, FileErrorCause::InvalidFile},
      {EINVAL, false, FileErrorCause::Generic},      {0, false, FileErrorCause::None},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(FileErrorFromErrno(k.error, k.folderMissing), k.cause) << "errno " << k.error;
  }
}

TEST_F(PosixFiles, FindEntryFindsFilesAndFoldersByTheirExactName) {
  TempPrefix::MakeHostFolder(prefix.DriveC() + "/Program Files/Windows Service");
  TempPrefix::WriteHostFile(prefix.DriveC() + "/Program Files/file.txt", "x");
  // The link's target does not exist, yet the entry is expected to be found: the lookup concerns
  // the name itself and must not follow the link.
  ASSERT_EQ(::symlink("/nonexistent-target", (prefix.DriveC() + "/dangling").c_str()), 0);
  struct Case {
    const char* path;
    bool found;
  } cases[] = {
      {"C:\\Program Files\\Windows Service", true},
      {"C:\\Program Files\\file.txt", true},
      {"c:/Program Files/file.txt", true},
      {"C:\\Program Files\\Windows Serv", false},
      {"C:\\Program Files\\Windows Service Pack", false},
      {"C:\\Program Files\\absent", false},
      {"C:\\dangling", true},
      {"Q:\\Program Files", false},
      {"\\\\.\\COM1", false},
  };
  // The near misses "Windows Serv" and "Windows Service Pack" show that neither a shorter nor a
  // longer name counts as a match, while a lower-case drive letter and forward slashes are
  // accepted.
  for (const Case& k : cases) EXPECT_EQ(files.FindEntry(k.path), k.found) << k.path;
}

TEST_F(PosixFiles, CreateFolderMakesOneFolderRenameReplacesDeleteRemoves) {
  EXPECT_TRUE(files.CreateFolder("C:\\One"));
  EXPECT_TRUE(TempPrefix::HostExists(prefix.DriveC() + "/One"));
  EXPECT_FALSE(files.CreateFolder("C:\\One"));  // exists already
  // Fails because the parent C:\Two is absent.
  EXPECT_FALSE(files.CreateFolder("C:\\Two\\Three"));
  EXPECT_FALSE(TempPrefix::HostExists(prefix.DriveC() + "/Two"));  // never parents

  TempPrefix::WriteHostFile(prefix.DriveC() + "/One/a.tmp", "new");
  TempPrefix::WriteHostFile(prefix.DriveC() + "/One/a.nvm", "old");
  // The target already exists with "old" in it; the rename has to replace it in one call and leave
  // no a.tmp behind.
  EXPECT_TRUE(files.Rename("C:\\One\\a.tmp", "C:\\One\\a.nvm"));
  EXPECT_EQ(TempPrefix::ReadHostFile(prefix.DriveC() + "/One/a.nvm"), "new");
  EXPECT_FALSE(TempPrefix::HostExists(prefix.DriveC() + "/One/a.tmp"));
  // The source went away with the first rename, so this one has nothing to move.
  EXPECT_FALSE(files.Rename("C:\\One\\a.tmp", "C:\\One\\b"));

  EXPECT_TRUE(files.Delete("C:\\One\\a.nvm"));
  // Deleting a file that is already gone reports failure rather than success.
  EXPECT_FALSE(files.Delete("C:\\One\\a.nvm"));
  EXPECT_FALSE(files.Delete("C:\\One"));  // a folder is not a file
  EXPECT_TRUE(TempPrefix::HostExists(prefix.DriveC() + "/One"));
}

TEST_F(PosixFiles, ReportsTheCurrentDirectoryOnZAndTheProgramInsideThePrefix) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  std::string expected = "Z:";
  // Z stands for the host root, so a directory such as /tmp/x is expected as Z:\tmp\x.
  for (const char* p = cwd; *p != 0; ++p) expected += *p == '/' ? '\\' : *p;
  if (std::string(cwd) == "/") expected = "Z:\\";
  EXPECT_EQ(files.CurrentDirectory(), expected);

  EXPECT_EQ(files.ProgramFilePath(), "C:\\Program Files\\LX70 Updater\\lx70-updater.exe");
  // Files kept beside the program land in the prefix, in a folder that exists.
  auto nv = Open("C:\\Program Files\\LX70 Updater\\Channel1.nvm", FileAccess::Write, FileShare::DenyWrite);
  // No folder is created by this test, so the open succeeds only if the prefix already holds the
  // program's folder.
  ASSERT_NE(nv, nullptr);
  EXPECT_TRUE(TempPrefix::HostExists(prefix.DriveC() + "/Program Files/LX70 Updater/Channel1.nvm"));
}

}  // namespace
}  // namespace lx70
