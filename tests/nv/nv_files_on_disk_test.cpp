// The NV files on a real file system, where other programs (or a careless
// user) may have put something that is not a regular file at their names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nv/nv_backup.h"
#include "nv/nv_backup_file.h"
#include "nv/nv_journal.h"
#include "nv/nv_policy.h"
#include "nv/nv_restore.h"
#include "nv_test_rig.h"
#include "platform/posix/file_system_posix.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::NvRig;
using testing::TempPrefix;

struct OnDisk {
  OnDisk() { TempPrefix::MakeHostFolder(HostNv()); }
  std::string HostNv() const { return prefix.DriveC() + "/nv"; }
  std::string Host(std::string_view name) const { return HostNv() + "/" + std::string(name); }

  TempPrefix prefix;
  PosixFileSystem files{prefix.Get()};
  NvRig rig;
  NvContext context{rig.engine, files, rig.clock, rig.notify, rig.dialogs, 0, false,
                    [](std::uint8_t* block) {
                      const auto found = testing::CheckBlock();
                      std::copy(found.begin(), found.end(), block);
                      return 1;
                    }};
};

TEST(NvFilesOnDisk, ALinkPlantedAtTheTemporaryFileIsNotWrittenThrough) {
  OnDisk disk;
  const std::string outside = disk.prefix.Scratch() + "/precious.txt";
  TempPrefix::WriteHostFile(outside, "not an NV backup");
  ASSERT_EQ(::symlink(outside.c_str(), disk.Host("Channel1.nvm.tmp").c_str()), 0);

  ASSERT_EQ(BackupNvItems(disk.context, testing::kNvPath), 1) << disk.context.failure;
  EXPECT_EQ(TempPrefix::ReadHostFile(outside), "not an NV backup");
  struct stat info {};
  ASSERT_EQ(::lstat(disk.Host("Channel1.nvm").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), kNvFileSize);
  EXPECT_FALSE(TempPrefix::HostExists(disk.Host("Channel1.nvm.tmp")));
}

// A FIFO in place of the backup, its journal or its temporary file is
// refused or replaced at once; nothing waits for a writer that never comes.
TEST(NvFilesOnDisk, AFifoInPlaceOfAnNvFileHoldsNothingUp) {
  struct Case {
    const char* fifo;
    bool backupWorks;  // the backup replaces a FIFO it only writes beside
  } cases[] = {{"Channel1.nvm", false}, {"Channel1.nvm.tmp", true}, {"Channel1.nvm.journal.tmp", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    OnDisk disk;
    ASSERT_EQ(::mkfifo(disk.Host(c.fifo).c_str(), 0600), 0);
    EXPECT_EQ(BackupNvItems(disk.context, testing::kNvPath), c.backupWorks ? 1 : 0) << disk.context.failure;
    if (!c.backupWorks) {
      ASSERT_EQ(disk.rig.dialogs.fileErrors.size(), 1u);
      EXPECT_EQ(disk.rig.dialogs.fileErrors[0].first, FileErrorCause::AccessDenied);
      // Nor is it read as a backup to restore.
      EXPECT_EQ(RestoreNvItems(disk.context, testing::kNvPath, NvPolicy::RestoreRfAndImei), 0);
    }
  }
}

TEST(NvFilesOnDisk, AFifoInPlaceOfTheJournalIsNotWaitedOn) {
  OnDisk disk;
  ASSERT_EQ(::mkfifo(disk.Host("Channel1.nvm.journal").c_str(), 0600), 0);
  NvJournal journal;
  std::string why;
  EXPECT_EQ(ReadNvJournal(disk.files, testing::kNvPath, &journal, &why), NvJournalState::Broken);
}

}  // namespace
}  // namespace lx70
