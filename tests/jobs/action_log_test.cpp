/*
 * Checks that WriteActionLog puts one line's text into a file in the Logs folder of the start
 * directory, creating that folder when needed. The file name joins the line number and a clock
 * stamp, and the contents get text-mode line ends. A memory file system and a settable clock make
 * names and failures repeatable. Failures come back in an ActionLogFailure, which
 * ActionLogFailureText words in English or German.
 */
#include "jobs/action_log.h"

#include <gtest/gtest.h>

#include "platform/fakes/memory_file_system.h"
#include "platform/fakes/virtual_clock.h"

namespace lx70 {
namespace {

class ActionLog : public ::testing::Test {
 protected:
  ActionLog() { files.AddFolder("C:\\Updater"); }
  MemoryFileSystem files;
  VirtualClock clock;  // 2010-11-08 09:05:07
};

// The stamp joins the date and time numbers without zero padding: 2010, 11, 8, 9, 5, 7 give
// 2010118957. Bytes above 0x7F must come through unchanged.
TEST_F(ActionLog, NameFromTheStampAndLineFeedsAsCrLf) {
  WriteActionLog(files, clock, "C:\\Updater", 1, "Current Version : 1.0\n\n2010.11.8 9:5:7\xA1\xAA\xA1\xAA\xe7\xba\xbf\n");
  EXPECT_TRUE(files.FolderExists("C:\\Updater\\Logs"));
  EXPECT_EQ(files.List("C:\\Updater\\Logs"), std::vector<std::string>{"C:\\Updater\\Logs\\ActionLog1_2010118957.txt"});
  EXPECT_EQ(files.Text("C:\\Updater\\Logs\\ActionLog1_2010118957.txt"),
            "Current Version : 1.0\r\n\r\n2010.11.8 9:5:7\xA1\xAA\xA1\xAA\xe7\xba\xbf\r\n");
  EXPECT_EQ(files.OpenHandles(), 0);
}

TEST_F(ActionLog, EveryLineFeedGetsACarriageReturnAsInTextMode) {
  WriteActionLog(files, clock, "C:\\Updater", 8, "a\r\nb\nc");
  EXPECT_EQ(files.Text("C:\\Updater\\Logs\\ActionLog8_2010118957.txt"), "a\r\r\nb\r\nc");
}

TEST_F(ActionLog, StampsThatCollideReplaceTheEarlierLog) {
  // Without padding or separators, month 1 with day 11 and month 11 with day 1 both read 111, so
  // two dates share one name.
  EXPECT_EQ(ActionLogStamp({2010, 1, 11, 10, 5, 7}), "20101111057");
  EXPECT_EQ(ActionLogStamp({2010, 11, 1, 10, 5, 7}), "20101111057");
  clock.SetStart({2010, 1, 11, 10, 5, 7});
  WriteActionLog(files, clock, "C:\\Updater", 1, "first, longer text\n");
  clock.SetStart({2010, 11, 1, 10, 5, 7});
  WriteActionLog(files, clock, "C:\\Updater", 1, "second\n");
  EXPECT_EQ(files.List("C:\\Updater\\Logs"), std::vector<std::string>{"C:\\Updater\\Logs\\ActionLog1_20101111057.txt"});
  EXPECT_EQ(files.Text("C:\\Updater\\Logs\\ActionLog1_20101111057.txt"), "second\r\n");
  // Another line in the same second keeps its own log.
  WriteActionLog(files, clock, "C:\\Updater", 2, "other line\n");
  EXPECT_EQ(files.List("C:\\Updater\\Logs").size(), 2u);
}

// The empty start plus \Logs is rooted but names no drive, so it lands on D:, the current drive,
// and not below D:\Work.
TEST_F(ActionLog, EmptyStartDirectoryUsesTheRootOfTheCurrentDrive) {
  files.SetCurrentDirectory("D:\\Work");
  WriteActionLog(files, clock, "", 1, "x\n");
  EXPECT_EQ(files.CreatedFolders(), std::vector<std::string>{"\\Logs"});
  EXPECT_EQ(files.Text("D:\\Logs\\ActionLog1_2010118957.txt"), "x\r\n");
}

TEST_F(ActionLog, LongStartDirectoryIsNotCut) {
  // Each step adds 19 characters to the 10 of C:\Updater, so 32 steps give 618, far beyond the
  // classic 260-character Windows limit.
  std::string folder = "C:\\Updater";
  while (folder.size() < 600) folder += "\\deeper folder name";
  files.AddFolder(folder);
  WriteActionLog(files, clock, folder, 3, "kept\n");
  EXPECT_EQ(files.Text(folder + "\\Logs\\ActionLog3_2010118957.txt"), "kept\r\n");
}

TEST_F(ActionLog, ALogThatCannotBeWrittenSaysWhichAndWhy) {
  // One object serves all three failures, each with a different cause, so a value left over from
  // the step before would be noticed.
  ActionLogFailure failure;
  // No parent for the logs folder: EnsureFolder creates no parents.
  EXPECT_FALSE(WriteActionLog(files, clock, "C:\\Missing\\Dir", 1, "lost\n", &failure));
  EXPECT_FALSE(files.FolderExists("C:\\Missing"));
  EXPECT_EQ(failure.path, "C:\\Missing\\Dir\\Logs\\ActionLog1_2010118957.txt");
  EXPECT_EQ(failure.cause, FileErrorCause::BadPath);
  EXPECT_EQ(ActionLogFailureText(failure, false),
            "The action log C:\\Missing\\Dir\\Logs\\ActionLog1_2010118957.txt could not be written (file error 3)");
  EXPECT_EQ(ActionLogFailureText(failure, true).rfind("Das Aktionsprotokoll C:\\Missing", 0), 0u);

  // The file is held by another program.
  files.AddFile("C:\\Updater\\Logs\\ActionLog1_2010118957.txt", "held");
  // The handle must stay open across the next write, since it causes the sharing violation; the
  // old contents must survive.
  auto holder = files.Open("C:\\Updater\\Logs\\ActionLog1_2010118957.txt", FileAccess::Read, FileShare::Exclusive);
  EXPECT_FALSE(WriteActionLog(files, clock, "C:\\Updater", 1, "lost\n", &failure));
  EXPECT_EQ(failure.cause, FileErrorCause::SharingViolation);
  EXPECT_EQ(files.Text("C:\\Updater\\Logs\\ActionLog1_2010118957.txt"), "held");
  holder.reset();

  // A disk that fills up while the log is written.
  files.FailWrite("C:\\Updater\\Logs\\ActionLog1_2010118957.txt", 2, FileErrorCause::DiskFull);
  EXPECT_FALSE(WriteActionLog(files, clock, "C:\\Updater", 1, "lost\n", &failure));
  EXPECT_EQ(failure.cause, FileErrorCause::DiskFull);
  files.ClearFailures();
  EXPECT_TRUE(WriteActionLog(files, clock, "C:\\Updater", 1, "kept\n", &failure));
}

}  // namespace
}  // namespace lx70
