/*
 * Checks that a program is found by name on PATH, started in a mapped Windows folder and handed
 * its parameters as separate arguments with no shell to interpret them. The fixture installs a
 * script that records what it was given in its working folder; the tests read that record after
 * the call, or check that it is absent.
 */
#include "platform/posix/process_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

TEST(SplitParameters, BlanksSeparateNothingElseDoes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitParameters("/c call killsvr.bat"), (V{"/c", "call", "killsvr.bat"}));
  EXPECT_EQ(SplitParameters("  a\t\tb  "), (V{"a", "b"}));
  // Quotes do not group words: they stay in the text, and the blank between them still separates.
  EXPECT_EQ(SplitParameters("\"quoted text\" a;b&&c|d $(x)"), (V{"\"quoted", "text\"", "a;b&&c|d", "$(x)"}));
  EXPECT_EQ(SplitParameters(""), V{});
}

// Puts a recording program first on PATH for one test.
class PathWithRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    bin_ = prefix.Scratch() + "/bin";
    TempPrefix::MakeHostFolder(bin_);
    // Writes its working folder, its arguments one per line and where its
    // standard output goes, into the working folder.
    TempPrefix::WriteHostFile(bin_ + "/recorder",
                              "#!/bin/sh\n"
                              "out=$(readlink /proc/$$/fd/1)\n"
                              "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; "
                              "echo \"$out\"; } > recorded.txt\n");
    // A program needs the execute bit to be started from PATH.
    ASSERT_EQ(::chmod((bin_ + "/recorder").c_str(), 0755), 0);
    ::setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

  TempPrefix prefix;
  // Built from prefix, which therefore has to be declared before it.
  PosixProcesses processes{prefix.Get()};
  std::string bin_;
  std::string savedPath_;
};

TEST_F(PathWithRecorder, RunsTheProgramInTheMappedFolderWithSeparateArgumentsAndWaits) {
  const std::string work = prefix.DriveC() + "/Program Files/Windows Service/LX50newversion";
  TempPrefix::MakeHostFolder(work);
  // The parameters hold characters a shell would act on: it would run touch and create "pwned",
  // and redirect output into "x". Both files must be absent afterwards.
  ASSERT_TRUE(processes.RunHiddenAndWait("recorder", "/c call killsvr.bat;touch${IFS}pwned `id` >x",
                                         "C:\\Program Files\\Windows Service\\LX50newversion"));
  // The program has ended when the call returns: its file is complete.
  char real[4096];
  ASSERT_NE(::realpath(work.c_str(), real), nullptr);
  // The last line is where the script's own output goes. Inside $(...), $$ is still the main
  // shell's process number, so the script reads its own descriptor and not the pipe of the
  // substitution.
  EXPECT_EQ(TempPrefix::ReadHostFile(work + "/recorded.txt"),
            std::string(real) + "\n[/c]\n[call]\n[killsvr.bat;touch${IFS}pwned]\n[`id`]\n[>x]\n/dev/null\n");
  EXPECT_FALSE(TempPrefix::HostExists(work + "/pwned"));
  EXPECT_FALSE(TempPrefix::HostExists(work + "/x"));
}

TEST_F(PathWithRecorder, CannotStartWhatIsNotOnPathOrWhereTheFolderIsMissing) {
  // This folder exists, so the refusals that use it come from the program name alone.
  TempPrefix::MakeHostFolder(prefix.DriveC() + "/work");
  EXPECT_FALSE(processes.RunHiddenAndWait("cmd", "/c call killsvr.bat", "C:\\work"));
  EXPECT_FALSE(processes.RunHiddenAndWait(bin_ + "/recorder", "", "C:\\work"));  // a path, not a name
  EXPECT_FALSE(processes.RunHiddenAndWait("..\\bin\\recorder", "", "C:\\work"));
  EXPECT_FALSE(processes.RunHiddenAndWait("recorder", "", "C:\\absent"));
  EXPECT_FALSE(processes.RunHiddenAndWait("recorder", "", "\\\\.\\COM7"));
  // A false result alone would not show that the recorder never ran in this folder.
  EXPECT_FALSE(TempPrefix::HostExists(prefix.DriveC() + "/work/recorded.txt"));
  EXPECT_FALSE(processes.ShellOpen("C:\\work\\UnInstallAll.exe"));
}

}  // namespace
}  // namespace lx70
