#include "firmware/embedded_files.h"

#include <gtest/gtest.h>

#include "firmware/image_catalogue.h"
#include "firmware/recorders.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/resources_table.h"
#include "support/bytes.h"

namespace lx70 {
namespace {

using testing::B;
using testing::RecordingDialogs;

class WriteEmbeddedFileTest : public ::testing::Test {
 protected:
  WriteEmbeddedFileTest() {
    // One small synthetic resource per table row; 7E and 7D bytes included.
    for (const EmbeddedFile& row : kEmbeddedFiles) {
      auto& bytes = data.emplace_back();
      // A row has 20 + step bytes, starting at 7D and rising by step, with the cast wrapping past
      // FF. A step of 2 would give 22 bytes: 7D, 7F, 81 and so on.
      for (int i = 0; i < 20 + row.step; ++i) bytes.push_back(static_cast<std::uint8_t>(0x7D + row.step * i));
    }
    for (std::size_t i = 0; i < kEmbeddedFiles.size(); ++i) {
      // The rows point into the vectors in data, so pointers are taken only once those are filled;
      // a later push_back could move a buffer.
      table.push_back({"SOURCEMBN", kEmbeddedFiles[i].resourceId, data[i].data(), data[i].size()});
    }
    files.AddFolder(kWorkFolder);
  }

  // Start-up's loop over the table, results ignored.
  void WriteAll(Resources& resources) {
    for (const EmbeddedFile& row : kEmbeddedFiles) {
      WriteEmbeddedFile(resources, files, dialogs, row.resourceId, row.fileName);
    }
  }

  std::vector<std::vector<std::uint8_t>> data;
  std::vector<EmbeddedResource> table;
  MemoryFileSystem files;
  RecordingDialogs dialogs;
};

TEST_F(WriteEmbeddedFileTest, WritesEveryFileAndOverwritesOlderCopies) {
  // For any step below 3980 the old copy is longer than the new one, so a write that did not
  // truncate would leave a tail and fail the comparison.
  files.AddFile(WorkFolderPath("killsvr.bat"), std::vector<std::uint8_t>(4000, 'x'));  // changed by a user
  TableResources resources(table);
  WriteAll(resources);
  EXPECT_TRUE(dialogs.boxes.empty());
  for (std::size_t i = 0; i < kEmbeddedFiles.size(); ++i) {
    SCOPED_TRACE(kEmbeddedFiles[i].fileName);
    EXPECT_EQ(files.Contents(WorkFolderPath(kEmbeddedFiles[i].fileName)), data[i]);
  }
  EXPECT_EQ(files.OpenHandles(), 0);
}

TEST_F(WriteEmbeddedFileTest, LockedFileShowsItsMessageAndTheOthersAreStillWritten) {
  files.AddFile(WorkFolderPath("amss.mbn"), "old");
  // The handle stays in scope to the end of the test, so the lock also meets the WriteAll call
  // below.
  auto holder = files.Open(WorkFolderPath("amss.mbn"), FileAccess::Read, FileShare::DenyWrite);
  TableResources resources(table);
  EXPECT_EQ(WriteEmbeddedFile(resources, files, dialogs, kAmssResourceId, "amss.mbn"), 0);
  // Must stop the test on a mismatch, because the next line indexes the first box.
  ASSERT_EQ(dialogs.Texts(), std::vector<std::string>{"read amss.mbn fail!"});
  EXPECT_EQ(dialogs.boxes[0].owner, BoxOwner::Plain);
  EXPECT_EQ(files.Text(WorkFolderPath("amss.mbn")), "old");

  dialogs.boxes.clear();
  WriteAll(resources);
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"read amss.mbn fail!"});
  // Starts at 1 because amss.mbn, still locked, is row 0 of the table.
  for (std::size_t i = 1; i < kEmbeddedFiles.size(); ++i) {
    EXPECT_EQ(files.Contents(WorkFolderPath(kEmbeddedFiles[i].fileName)), data[i]);
  }
}

TEST_F(WriteEmbeddedFileTest, MissingResourceLeavesAnEmptyFile) {
  files.AddFile(WorkFolderPath("ResetUSB.dll"), "older library");
  TableResources none({});
  // A missing resource counts as success: the result is 1, no box appears, and the older content
  // is replaced by zero bytes.
  EXPECT_EQ(WriteEmbeddedFile(none, files, dialogs, kResetUsbResourceId, "ResetUSB.dll"), 1);
  EXPECT_EQ(files.Contents(WorkFolderPath("ResetUSB.dll")), std::vector<std::uint8_t>{});
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The box names the file; a full or read-only disk is named after it, in
// the user's language, so the user knows what to do about it.
TEST(WriteEmbeddedFileFailure, NamesTheFileAndTheCauseTheUserCanActOnAndLeavesNoCutOffCopy) {
  struct Case {
    const char* name;
    bool atOpen;  // else the write after a successful open fails
    FileErrorCause cause;
    bool german;
    const char* box;
  } cases[] = {
      {"disk full", false, FileErrorCause::DiskFull, false, "read efs.mbn fail!\nThe disk is full."},
      {"disk full, German", false, FileErrorCause::DiskFull, true, "read efs.mbn fail!\nDer Datenträger ist voll."},
      {"read-only disk", true, FileErrorCause::ReadOnlyDisk, false, "read efs.mbn fail!\nThe disk is read-only."},
      {"hardware error", false, FileErrorCause::HardIo, false, "read efs.mbn fail!"},
      {"access denied", true, FileErrorCause::AccessDenied, false, "read efs.mbn fail!"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.AddFolder(kWorkFolder);
    RecordingDialogs dialogs;
    if (c.atOpen) {
      files.FailOpen(WorkFolderPath("efs.mbn"), c.cause);
    } else {
      files.FailWrite(WorkFolderPath("efs.mbn"), 0, c.cause);
    }
    const auto bytes = B("01 02 03");
    const std::vector<EmbeddedResource> table = {{"SOURCEMBN", kEfsResourceId, bytes.data(), bytes.size()}};
    TableResources resources(table);
    FileErrorCause why = FileErrorCause::None;
    EXPECT_EQ(WriteEmbeddedFile(resources, files, dialogs, kEfsResourceId, "efs.mbn", c.german, &why), 0) << c.name;
    EXPECT_EQ(why, c.cause) << c.name;
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{c.box}) << c.name;
    EXPECT_FALSE(files.FileExists(WorkFolderPath("efs.mbn"))) << c.name;
  }
}

TEST_F(WriteEmbeddedFileTest, DoesNotCreateTheWorkFolder) {
  // A separate file system is needed, since the fixture has already added the work folder to its
  // own.
  MemoryFileSystem bare;
  TableResources resources(table);
  EXPECT_EQ(WriteEmbeddedFile(resources, bare, dialogs, kStopScriptResourceId, "killsvr.bat"), 0);
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"read killsvr.bat fail!"});
  EXPECT_FALSE(bare.FolderExists(kWorkFolder));
}

TEST(EmbeddedFileTable, MessagesAndLookups) {
  for (const EmbeddedFile& row : kEmbeddedFiles) {
    EXPECT_EQ(row.failureMessage, "read " + std::string(row.fileName) + " fail!");
    // Compares addresses: the lookup returns the table row itself, not a copy.
    EXPECT_EQ(FindEmbeddedFile(row.resourceId), &row);
  }
  EXPECT_EQ(FindEmbeddedFile(176), nullptr);  // carried by the delivered program, never written out
  EXPECT_EQ(EmbeddedFileFailureMessage("other.bin"), "read other.bin fail!");
}

TEST(TableResources, FindsByTypeIgnoringCaseAndAnswersBitmaps) {
  const auto bytes = B("7E 7D 01");
  const std::vector<EmbeddedResource> table = {
      {"SOURCEMBN", 164, bytes.data(), bytes.size()},
      {"SOURCEMBN", 173, bytes.data(), 0},
      {"BITMAP", 149, bytes.data(), 1},
      {"ICON", 140, bytes.data(), 1},
  };
  TableResources resources(table);
  auto found = resources.Find("sourcembn", 164);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::vector<std::uint8_t>(found->begin(), found->end()), bytes);
  ASSERT_TRUE(resources.Find(kEmbeddedFileType, 173));
  // A resource of size 0 is found but empty, which differs from the not-found results below.
  EXPECT_TRUE(resources.Find(kEmbeddedFileType, 173)->empty());
  EXPECT_FALSE(resources.Find(kEmbeddedFileType, 149));
  EXPECT_FALSE(resources.Find("BITMAP", 164));
  EXPECT_TRUE(resources.HasBitmap(149));
  // The row with id 140 has type ICON, yet it answers as a bitmap; the SOURCEMBN row 164 does not.
  EXPECT_TRUE(resources.HasBitmap(140));
  EXPECT_FALSE(resources.HasBitmap(150));
  EXPECT_FALSE(resources.HasBitmap(164));
}

}  // namespace
}  // namespace lx70
