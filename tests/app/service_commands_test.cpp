#include "app/service_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app_rig.h"
#include "nv/nv_backup_file.h"
#include "ui/lumard_view.h"

namespace lx70 {
namespace {

using testing::AppRig;
using testing::Transcript;

constexpr const char* kBackupPath = "C:\\work\\stick.nvm";
// What a second copy of the updater is told, as the updater words it.
constexpr const char* kSecondCopyEnglish = "Another update is in progress. Please complete this one and try again!";
constexpr const char* kSecondCopyGerman =
    "Ein anderes Update wird gerade durchgeführt. Bitte warten Sie bis der Vorgang beendet wird und versuchen Sie "
    "es anschließend erneut!";

// Gives the commands the same settings throughout, so runs differ only in the rig and in the
// transcript that collects their output.
ServiceCommandEnvironment EnvironmentOf(AppRig& rig, Transcript& out) {
  return ServiceCommandEnvironment{rig.MakePlatform(), "000000", out.Stream(), 30000};
}

// Compares whole lines, so a text that is only part of a longer line is not found.
bool Contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
}

TEST(InfoCommand, PrintsThePortsVersionsAndEsnOfTheStick) {
  StickConfig config;
  config.portSequence = {StickPorts{12, 5}};
  config.esn = 0x0A1B2C3D;
  AppRig rig({}, kLangEnglishUs, config);
  Transcript out;
  Transcript err;
  ServiceCommandEnvironment environment = EnvironmentOf(rig, out);
  environment.err = err.Stream();
  EXPECT_EQ(RunInfoCommand(environment), 0);
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{
                             "diagnostic port: COM12",
                             "modem port: COM5",
                             "firmware version: BD_VLMK481A3V0.9.0B01",
                             "Windows software version: 2009-11-20",
                             "Mac software version: 2.1.0",
                             "ESN: 0a1b2c3d",
                         }));
}

TEST(InfoCommand, SaysWhatItLooksForAndWithoutAStickWhatToCheckOnTheErrorStream) {
  for (const bool german : {false, true}) {
    AppRig rig({}, german ? kLangGermanGermany : kLangEnglishUs);
    rig.stick.Unplug();
    Transcript out;
    Transcript err;
    ServiceCommandEnvironment environment = EnvironmentOf(rig, out);
    environment.err = err.Stream();
    EXPECT_EQ(RunInfoCommand(environment), kExitNoStick);
    EXPECT_EQ(out.Text(), "");
    const std::vector<std::string> lines = err.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], german ? "Suche nach einem LX70-Gerät (USB-Hersteller 2F3C) ..."
                               : "searching for an LX70 stick (USB vendor 2F3C) ...");
    EXPECT_EQ(lines[1], german ? "lx70-updater: Kein Gerät gefunden." : "lx70-updater: No stick found.");
    const std::string text = err.Text();
    for (const char* word : {"2F3C", "lsusb", "70-lx70-updater.rules", "dialout"}) {
      EXPECT_NE(text.find(word), std::string::npos) << word;
    }
  }
}

// A stick whose port another program holds is busy (4), never "not found".
TEST(InfoCommand, AStickWhosePortIsHeldIsBusyNotAbsent) {
  AppRig rig;
  Platform platform = rig.MakePlatform();
  SerialError why = SerialError::None;
  const std::unique_ptr<SerialChannel> held = platform.serial->Open("\\\\.\\COM7", "COM7: 115200, n, 8, 1", &why);
  ASSERT_NE(held, nullptr);
  Transcript out;
  Transcript err;
  ServiceCommandEnvironment environment = EnvironmentOf(rig, out);
  environment.err = err.Stream();
  environment.json = true;
  EXPECT_EQ(RunInfoCommand(environment), kExitBusy);
  const std::string text = err.Text();
  EXPECT_NE(text.find("lx70-updater: The stick is busy: COM7"), std::string::npos) << text;
  EXPECT_EQ(text.find("No stick found"), std::string::npos) << text;
  ASSERT_EQ(out.Lines().size(), 1u) << out.Text();
  EXPECT_EQ(out.Lines()[0].rfind("{\"event\":\"result\",\"exit\":4,\"outcome\":\"busy\"", 0), 0u) << out.Text();
}

TEST(InfoCommand, JsonIsOneObjectPerLineWithThePortsVersionsAndEsn) {
  StickConfig config;
  config.portSequence = {StickPorts{12, 5}};
  config.esn = 0x0A1B2C3D;
  AppRig rig({}, kLangEnglishUs, config);
  Transcript out;
  Transcript err;
  ServiceCommandEnvironment environment = EnvironmentOf(rig, out);
  environment.err = err.Stream();
  environment.json = true;
  EXPECT_EQ(RunInfoCommand(environment), 0);
  EXPECT_EQ(out.Lines(),
            (std::vector<std::string>{
                "{\"event\":\"found\",\"state\":\"normal\",\"diagnostic_port\":\"COM12\",\"diagnostic_device\":null,"
                "\"diagnostic_by_id\":null,\"modem_port\":\"COM5\",\"modem_device\":null,\"modem_by_id\":null,"
                "\"firmware\":\"BD_VLMK481A3V0.9.0B01\",\"windows\":\"2009-11-20\",\"mac\":\"2.1.0\",\"esn\":\"0a1b2c3d\"}",
                "{\"event\":\"result\",\"exit\":0,\"outcome\":\"found\"}"}));
}

TEST(NvCommands, BackupThenRestoreBringsTheItemsBack) {
  AppRig rig;
  Transcript out;
  ASSERT_EQ(RunNvBackupCommand(EnvironmentOf(rig, out), kBackupPath), 0) << out.Text();
  const auto backup = rig.files.Contents(kBackupPath);
  ASSERT_TRUE(backup.has_value());
  EXPECT_EQ(backup->size(), kNvFileSize);
  EXPECT_TRUE(Contains(out.Lines(), "progress 14%"));
  // No image set was written out: the download-check block came from the
  // program's own amss.mbn.
  EXPECT_FALSE(rig.files.FolderExists(kWorkFolder));
  EXPECT_GE(rig.stick.Stick().State().downloadChecks, 1u);

  Transcript restoreOut;
  // Read before the restore, because the backup ran against the same stick and only the writes
  // added from here on count.
  const std::uint64_t writesBefore = rig.stick.Stick().Count(StickCommand::DiagNvWrite);
  ASSERT_EQ(RunNvRestoreCommand(EnvironmentOf(rig, restoreOut), kBackupPath), 0) << restoreOut.Text();
  EXPECT_TRUE(Contains(restoreOut.Lines(), "NV items restored."));
  EXPECT_TRUE(Contains(restoreOut.Lines(), "progress 82%"));
  // Every item read correctly at the backup was written back.
  EXPECT_GT(rig.stick.Stick().Count(StickCommand::DiagNvWrite), writesBefore + 600);
}

TEST(NvCommands, RestoreFailsWhenTheStickRefusesAWrite) {
  AppRig rig;
  Transcript out;
  ASSERT_EQ(RunNvBackupCommand(EnvironmentOf(rig, out), kBackupPath), 0);
  // The backup comes from a rig without faults and only this one drops writes, so the restore
  // starts from a good file and fails at the stick.
  AppRig refusing(FaultScript({FaultRule{StickCommand::DiagNvWrite, -1, 1, 0, FaultAction::Drop, 0}}));
  refusing.files.AddFile(kBackupPath, *rig.files.Contents(kBackupPath));
  Transcript restoreOut;
  EXPECT_EQ(RunNvRestoreCommand(EnvironmentOf(refusing, restoreOut), kBackupPath), 1);
  const std::string text = restoreOut.Text();
  EXPECT_NE(text.find("NV restore failed: Cannot write"), std::string::npos) << text;
}

TEST(NvCommands, ASilentStickWritesNoBackup) {
  FaultScript faults({FaultRule{StickCommand::DiagNvRead, -1, 1, 0, FaultAction::Drop, 0}});
  AppRig rig(faults);
  // An existing file at the target shows that a failed backup does not overwrite the earlier one.
  rig.files.AddFile(kBackupPath, "an earlier backup");
  Transcript out;
  EXPECT_EQ(RunNvBackupCommand(EnvironmentOf(rig, out), kBackupPath), 1);
  EXPECT_EQ(rig.files.Text(kBackupPath), "an earlier backup");
}

TEST(NvCommands, RestoreOfABrokenFileFails) {
  AppRig rig;
  rig.files.AddFile(kBackupPath, Bytes(1000, 0));
  Transcript out;
  EXPECT_EQ(RunNvRestoreCommand(EnvironmentOf(rig, out), kBackupPath), 1);
  EXPECT_TRUE(Contains(out.Lines(), "[LX70Updater] NVM file for backup NV doesn't exist or destroyed"));
}

struct RefusedRestore {
  const char* name;
  void (*prepare)(AppRig& rig);  // puts a file at kBackupPath
  const char* text;              // the failure line
};

// A file with nothing to give back, or another stick's backup, writes nothing.
TEST(NvCommands, RestoreRefusesWhatIsNotThisSticksToRestore) {
  const RefusedRestore cases[] = {
      {"EveryItemUnread",
       [](AppRig& rig) {
         std::vector<NvBackupRecord> records = MakeNvBackupTable();
         for (std::size_t i = 0; i < kNvListedItems; ++i) records[i].status = kNvNoAnswer;
         rig.files.AddFile(kBackupPath, SerializeNvBackup(records));
       },
       "NV restore failed: the NV file C:\\work\\stick.nvm holds no item that can be restored; nothing is written "
       "to the stick"},
      {"AnotherSticksBackup",
       [](AppRig& rig) {
         StickConfig other;
         other.esn = 0x11223344;
         AppRig source({}, kLangEnglishUs, other);
         Transcript out;
         ASSERT_EQ(RunNvBackupCommand(EnvironmentOf(source, out), kBackupPath), 0) << out.Text();
         rig.files.AddFile(kBackupPath, *source.files.Contents(kBackupPath));
         const std::string journal = std::string(kBackupPath) + ".journal";
         rig.files.AddFile(journal, *source.files.Contents(journal));
       },
       "NV restore failed: the NV backup belongs to the stick with ESN 11223344, not to this one (ESN 80c4a1f2); it "
       "is not restored"},
  };
  for (const RefusedRestore& c : cases) {
    AppRig rig;
    c.prepare(rig);
    Transcript out;
    EXPECT_EQ(RunNvRestoreCommand(EnvironmentOf(rig, out), kBackupPath), 1) << c.name;
    EXPECT_TRUE(Contains(out.Lines(), c.text)) << c.name << ":\n" << out.Text();
    EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DiagNvWrite), 0u) << c.name;
    EXPECT_EQ(rig.stick.Stick().Count(StickCommand::DiagOffline), 0u) << c.name;
  }
}

// The commands talk to the stick: beside a running updater (whatever its
// prefix) they keep off it, and they hold the lock themselves while they run.
TEST(ServiceCommands, KeepOffTheStickWhileAnotherUpdaterRuns) {
  using Command = int (*)(const ServiceCommandEnvironment&);
  const struct {
    const char* name;
    Command run;
  } commands[] = {
      {"info", [](const ServiceCommandEnvironment& e) { return RunInfoCommand(e); }},
      {"nv-backup", [](const ServiceCommandEnvironment& e) { return RunNvBackupCommand(e, kBackupPath); }},
      {"nv-restore", [](const ServiceCommandEnvironment& e) { return RunNvRestoreCommand(e, kBackupPath); }},
  };
  for (const auto& command : commands) {
    for (const bool german : {false, true}) {
      AppRig rig({}, german ? kLangGermanGermany : kLangEnglishUs);
      rig.files.AddFile(kBackupPath, "an earlier backup");
      rig.instances.HoldElsewhere(kInstanceMutexName);
      Transcript out;
      EXPECT_EQ(command.run(EnvironmentOf(rig, out)), kExitBusy) << command.name;
      EXPECT_EQ(out.Lines(), (std::vector<std::string>{"[LX70 Updater] " +
                                                       std::string(german ? kSecondCopyGerman : kSecondCopyEnglish)}))
          << command.name;
      EXPECT_TRUE(rig.stick.Stick().Counts().empty()) << command.name << ": the stick was spoken to";
      EXPECT_EQ(rig.files.Text(kBackupPath), "an earlier backup") << command.name;
    }

    // Without another updater the command takes the lock and gives it back.
    AppRig rig;
    Transcript out;
    command.run(EnvironmentOf(rig, out));
    EXPECT_EQ(rig.instances.CreateCount(), 1) << command.name;
    EXPECT_EQ(rig.instances.Holders(kInstanceMutexName), 0) << command.name;
  }
}

struct BlockCase {
  const char* name;
  std::size_t size;
  std::size_t markerAt;  // SIZE_MAX: none
  int found;
  // Bytes written at the front of the block; the rest keep their fill value.
  std::size_t copied;
};

class DownloadCheckBlockTable : public ::testing::TestWithParam<BlockCase> {};

TEST_P(DownloadCheckBlockTable, FindsTheAlignedMarker) {
  const BlockCase& c = GetParam();
  // 0x11 is not a byte of the marker, so the filling cannot form one. Neither the filling nor the
  // marker contains 0xEE, so the first 0xEE left in the block shows where copying ended.
  Bytes image(c.size, 0x11);
  if (c.markerAt != SIZE_MAX) {
    const std::uint8_t marker[4] = {0x2C, 0x1A, 0xBE, 0x6E};
    std::copy(marker, marker + 4, image.begin() + static_cast<std::ptrdiff_t>(c.markerAt));
  }
  std::uint8_t block[128];
  std::fill(std::begin(block), std::end(block), 0xEE);
  EXPECT_EQ(DownloadCheckBlockFromImage(image, block), c.found);
  // If all 128 bytes were overwritten, the search returns the end and the difference is 128. If
  // nothing was copied, the first byte still matches and the difference is 0.
  const std::size_t copied = static_cast<std::size_t>(
      std::find_if(std::begin(block), std::end(block), [](std::uint8_t b) { return b == 0xEE; }) - block);
  EXPECT_EQ(copied, c.copied);
  if (c.found) {
    EXPECT_EQ(block[0], 0x2C);
  }
}

// The marker counts only at a multiple of four bytes: offset 32 is found, offset 2 is not. At
// offset 1000 of 1024 only 24 bytes are left, so 24 are copied instead of 128. An image of 3 bytes
// cannot hold the four-byte marker at all.
INSTANTIATE_TEST_SUITE_P(
    Images, DownloadCheckBlockTable,
    ::testing::Values(BlockCase{"AtStart", 1024, 0, 1, 128}, BlockCase{"AfterEightWords", 1024, 32, 1, 128},
                      BlockCase{"UnalignedIsNotAMarker", 1024, 2, 0, 0},
                      BlockCase{"NearTheEndCopiesWhatIsThere", 1024, 1000, 1, 24},
                      BlockCase{"None", 1024, SIZE_MAX, 0, 0}, BlockCase{"TooShort", 3, SIZE_MAX, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace lx70

namespace lx70 {
namespace {

TEST(NvCommands, FileErrorsNameTheFileAsTheUserKnowsIt) {
  AppRig rig;
  Transcript out;
  ServiceCommandEnvironment environment = EnvironmentOf(rig, out);
  environment.userPath = [](std::string_view windows) {
    return windows == "C:\\work\\missing.nvm" ? std::string("/home/u/missing.nvm") : std::string(windows);
  };
  EXPECT_EQ(RunNvRestoreCommand(environment, "C:\\work\\missing.nvm"), 1);
  const std::string text = out.Text();
  EXPECT_NE(text.find("/home/u/missing.nvm"), std::string::npos) << text;
  EXPECT_EQ(text.find("C:\\work\\missing.nvm"), std::string::npos) << text;
}

}  // namespace
}  // namespace lx70
