/*
 * Checks a named lock kept as files in a prefix folder, where Create returns a handle and reports
 * through a flag whether the name was already held. The tests take a name, find it taken from the
 * same and from a forked process, free it by dropping the handles, and check how a name is turned
 * into a file name.
 */
#include "platform/posix/instance_lock_posix.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

constexpr std::string_view kMutexName = "quillonwashere,0x21,0x5c,0x7e,0x33,0x90,0x44,0x18,0x6a,0x2f,0x71,0x0d";

TEST(PosixInstanceLock, SecondHolderOfANameIsToldAndTheNameFreesOnRelease) {
  TempPrefix prefix;
  PosixInstanceLock lock(prefix.Root());
  // Starts as the opposite of the expected answer, so the check below proves that Create wrote it.
  bool existed = true;
  auto first = lock.Create(kMutexName, &existed);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_TRUE(TempPrefix::HostExists(prefix.Root() + "/" + std::string(kMutexName) + ".lock"));

  auto second = lock.Create(kMutexName, &existed);
  ASSERT_NE(second, nullptr);  // a handle to close, as a mutex gives
  EXPECT_TRUE(existed);
  auto other = lock.Create("another name", &existed);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(existed);

  second.reset();
  first.reset();
  auto third = lock.Create(kMutexName, &existed);
  ASSERT_NE(third, nullptr);
  EXPECT_FALSE(existed);

  // Another prefix is another machine.
  TempPrefix otherMachine;
  PosixInstanceLock there(otherMachine.Root());
  // The variable third still holds this name in the first prefix, so a false flag here shows that
  // the folder is part of the lock's identity.
  ASSERT_NE(there.Create(kMutexName, &existed), nullptr);
  EXPECT_FALSE(existed);
}

TEST(PosixInstanceLock, AnotherProcessSeesTheHeldName) {
  TempPrefix prefix;
  PosixInstanceLock lock(prefix.Root());
  bool existed = false;
  auto held = lock.Create(kMutexName, &existed);
  ASSERT_NE(held, nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, 0 for a handle plus a held name. It leaves by
  // _exit, which runs no destructors, so its copy of TempPrefix cannot clean up the folder the
  // parent still uses.
  if (child == 0) {
    PosixInstanceLock mine(prefix.Root());
    bool childExisted = false;
    auto handle = mine.Create(kMutexName, &childExisted);
    ::_exit(handle != nullptr && childExisted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(LockFileName, StaysAPlainFileInThePrefix) {
  // A slash becomes an underscore and a leading dot or an empty name gets one in front: ".." gives
  // "_.." and then "_...lock". A backslash stays, being an ordinary character in a POSIX file
  // name.
  struct Case {
    std::string_view name;
    const char* file;
  } cases[] = {
      {"plain", "plain.lock"},
      {"../../etc/passwd", "_.._.._etc_passwd.lock"},
      {".hidden", "_.hidden.lock"},
      {"..", "_...lock"},
      {"", "_.lock"},
      {"a/b\\c", "a_b\\c.lock"},
  };
  for (const Case& k : cases) EXPECT_EQ(LockFileName(k.name), k.file) << k.name;
  // 255 bytes is the usual limit for one file name on Linux, suffix included.
  EXPECT_LE(LockFileName(std::string(1000, 'x')).size(), 255u);
}

TEST(PosixInstanceLock, NoHandleWhenTheFolderIsMissing) {
  TempPrefix prefix;
  PosixInstanceLock lock(prefix.Scratch() + "/missing");
  bool existed = true;
  EXPECT_EQ(lock.Create(kMutexName, &existed), nullptr);
  EXPECT_FALSE(existed);
}

}  // namespace
}  // namespace lx70
