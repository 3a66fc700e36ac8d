#include "host/connection_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/image_catalogue.h"
#include "platform/fakes/memory_registry.h"
#include "platform/fakes/memory_resources.h"
#include "platform/fakes/recording_processes.h"
#include "platform/posix/file_system_posix.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

// Keeps only the message texts; every box is answered with Ok at once and file errors are
// discarded.
class BoxRecorder final : public Dialogs {
 public:
  BoxAnswer ShowBox(const BoxRequest& request) override {
    texts.push_back(request.text);
    return BoxAnswer::Ok;
  }
  void ShowFileError(FileErrorCause, std::string_view) override {}
  std::optional<std::string> AskSaveFileName(std::string_view) override { return std::nullopt; }
  std::vector<std::string> texts;
};

// Both the content given to resource 185 and the content expected in killsvr.bat, so a changed
// line end would show.
const std::string kStopScript =
    "if \"%1\"==\"W2K\" goto kill_2k\r\nif \"%1\"==\"NT4\" goto kill_2k\r\nif NOT \"%1\"==\"W2K\" goto kill_xp\r\n"
    "\r\n:kill_2k\r\nKill /f mcserver.exe\r\nKill /f dbus-daemon.exe\r\nKill /f db_daemon.exe\r\n"
    "Kill /f gconfd-2.exe\r\nKill /f phoneserver.exe\r\nexit\r\n\r\n:kill_xp\r\ntaskkill /F /IM mcserver.exe\r\n"
    "taskkill /F /IM dbus-daemon.exe\r\ntaskkill /F /IM db_daemon.exe\r\ntaskkill /F /IM gconfd-2.exe\r\n"
    "taskkill /F /IM phoneserver.exe\r\n\r\nexit";

// Creates the working folder before each test, because the manager does not: without it neither
// script can be written. Tests of that failure remove the folder again.
class ConnectionManagerSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    TempPrefix::MakeHostFolder(Work());
    resources.AddEmbedded(185, kStopScript);
  }
  std::string Work() const { return prefix.DriveC() + "/Program Files/Windows Service/LX50newversion"; }
  // Has to run before FindConnectionManager, which reads this value.
  void Register(std::string_view installFolder) {
    registry.SetString(kConnectionManagerKey, "InstallLocation", installFolder);
  }

  // The order of declaration matters. files needs prefix, and manager comes last because it works
  // on the objects above it, which are then built before it and destroyed after it.
  TempPrefix prefix;
  PosixFileSystem files{prefix.Get()};
  MemoryRegistry registry;
  MemoryResources resources;
  RecordingProcesses processes;
  BoxRecorder dialogs;
  ConnectionManager manager{registry, files, resources, processes, dialogs};
};

TEST(ComposeRestartScript, ClearsTheBusVariablesAndStartsTheServer) {
  // A set with nothing after the equals sign removes the variable, and the bare set lists the
  // environment before and after. The first quoted string after start is the window title, so the
  // program path has to be the second.
  EXPECT_EQ(ComposeRestartScript("C:\\Program Files\\Carrier\\Connection Manager"),
            "set\r\nset DBUS_STARTER_ADDRESS=\r\nset DBUS_STARTER_BUS_TYPE=\r\nset DBUS_SESSION_BUS_ADDRESS=\r\nset\r\n"
            "start \"start mcserver\" \"C:\\Program Files\\Carrier\\Connection Manager\\Bin/mcserver.exe\"");
}

TEST_F(ConnectionManagerSteps, StopScriptIsWrittenUnchangedAndRunHidden) {
  EXPECT_EQ(manager.WriteStopScript(), 1);
  EXPECT_EQ(TempPrefix::ReadHostFile(Work() + "/killsvr.bat"), kStopScript);
  EXPECT_EQ(manager.RunStopScript(), 1);
  // The last field is the working folder, which is why the command can name the script without a
  // path.
  EXPECT_EQ(processes.Runs(),
            (std::vector<ProcessRun>{{"cmd", "/c call killsvr.bat", "C:\\Program Files\\Windows Service\\LX50newversion"}}));
  EXPECT_TRUE(dialogs.texts.empty());

  // An interpreter that cannot start leaves nothing to wait for.
  processes.SetRunResult(false);
  EXPECT_EQ(manager.RunStopScript(), 1);
}

TEST_F(ConnectionManagerSteps, UnwritableStopScriptShowsItsBox) {
  std::filesystem::remove_all(Work());
  EXPECT_EQ(manager.WriteStopScript(), 0);
  EXPECT_EQ(dialogs.texts, std::vector<std::string>{"read killsvr.bat fail!"});
}

TEST_F(ConnectionManagerSteps, FoundOnlyWithTheBinFolderOfTheRegisteredFolder) {
  // EmptyValue puts Bin at the drive root, where an empty folder name joined with Bin could hit
  // it; an empty value must still count as not installed.
  struct Case {
    const char* name;
    const char* registered;  // nullptr: no key at all
    const char* hostFolder;  // created below drive_c ("" for none)
    int found;
  } cases[] = {
      {"NotInstalled", nullptr, "CM/Bin", 0},
      {"Installed", "C:\\CM", "CM/Bin", 1},
      {"TrailingBackslash", "C:\\CM\\", "CM/Bin", 1},
      {"NoBinFolder", "C:\\Other", "Other", 0},
      {"EmptyValue", "", "Bin", 0},
  };
  for (const Case& k : cases) {
    TempPrefix fresh;
    PosixFileSystem freshFiles(fresh.Get());
    MemoryRegistry freshRegistry;
    if (k.registered != nullptr) freshRegistry.SetString(kConnectionManagerKey, "InstallLocation", k.registered);
    if (*k.hostFolder != 0) TempPrefix::MakeHostFolder(fresh.DriveC() + "/" + k.hostFolder);
    ConnectionManager cm(freshRegistry, freshFiles, resources, processes, dialogs);
    // The result is 1 whether or not anything was found; the answer is in Found().
    EXPECT_EQ(cm.FindConnectionManager(), 1) << k.name;
    EXPECT_EQ(cm.Found(), k.found) << k.name;
    // The registered text is kept as it is, trailing backslash included, even when Found() is 0.
    EXPECT_EQ(cm.InstallFolder(), k.registered != nullptr ? k.registered : "") << k.name;
  }
}

// 64-bit Windows' two views of HKLM\SOFTWARE, chosen by the access mask's
// view flag; records the views asked for, in order.
class TwoViewRegistry final : public Registry {
 public:
  std::uint32_t OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                        std::unique_ptr<RegistryHandle>* handle) override {
    const bool view32 = (access & kKeyWow64_32Key) != 0;
    const bool view64 = (access & kKeyWow64_64Key) != 0;
    asked.push_back(view32 == view64 ? "none" : view32 ? "32" : "64");
    return (view32 ? bits32 : bits64).OpenKey(root, path, access & ~(kKeyWow64_32Key | kKeyWow64_64Key), handle);
  }
  MemoryRegistry bits32;
  MemoryRegistry bits64;
  std::vector<std::string> asked;
};

TEST_F(ConnectionManagerSteps, TheUninstallKeyIsLookedUpInThe32BitViewThenThe64BitOne) {
  struct Case {
    const char* name;
    const char* in32;  // nullptr: no key in that view
    const char* in64;
    const char* folder;  // the install folder kept
    int found;
    std::vector<std::string> asked;
  } cases[] = {
      {"Only32", "C:\\CM32", nullptr, "C:\\CM32", 1, {"32"}},
      {"Only64", nullptr, "C:\\CM64", "C:\\CM64", 1, {"32", "64"}},
      {"Both", "C:\\CM32", "C:\\CM64", "C:\\CM32", 1, {"32"}},
      {"32WithoutBin", "C:\\Gone", "C:\\CM64", "C:\\CM64", 1, {"32", "64"}},
      {"NeitherHasBin", "C:\\Gone", "C:\\Old", "C:\\Gone", 0, {"32", "64"}},
      {"Neither", nullptr, nullptr, "", 0, {"32", "64"}},
  };
  for (const Case& k : cases) {
    TempPrefix fresh;
    PosixFileSystem freshFiles(fresh.Get());
    TempPrefix::MakeHostFolder(fresh.DriveC() + "/CM32/Bin");
    TempPrefix::MakeHostFolder(fresh.DriveC() + "/CM64/Bin");
    TwoViewRegistry views;
    if (k.in32 != nullptr) views.bits32.SetString(kConnectionManagerKey, "InstallLocation", k.in32);
    if (k.in64 != nullptr) views.bits64.SetString(kConnectionManagerKey, "InstallLocation", k.in64);
    ConnectionManager cm(views, freshFiles, resources, processes, dialogs);
    EXPECT_EQ(cm.FindConnectionManager(), 1) << k.name;
    EXPECT_EQ(cm.Found(), k.found) << k.name;
    EXPECT_EQ(cm.InstallFolder(), k.folder) << k.name;
    EXPECT_EQ(views.asked, k.asked) << k.name;
  }
}

TEST_F(ConnectionManagerSteps, RestartWritesTheScriptThenRunsItAndKeepsTheFolderAsRegistered) {
  Register("C:\\CM\\");
  TempPrefix::MakeHostFolder(prefix.DriveC() + "/CM/Bin");
  ASSERT_EQ(manager.FindConnectionManager(), 1);
  ASSERT_EQ(manager.Found(), 1);
  // Longer than the new script, so an overwrite that did not cut the file would leave x characters
  // at the end.
  TempPrefix::WriteHostFile(Work() + "/mcserver.bat", std::string(2000, 'x'));  // an older, longer copy

  // The registered folder ends in a backslash and another is added before Bin, which gives the
  // doubled one. Windows treats it as a single separator.
  const std::string expected =
      "set\r\nset DBUS_STARTER_ADDRESS=\r\nset DBUS_STARTER_BUS_TYPE=\r\nset DBUS_SESSION_BUS_ADDRESS=\r\nset\r\n"
      "start \"start mcserver\" \"C:\\CM\\\\Bin/mcserver.exe\"";
  std::string seenAtRun;
  // Reads the script at the moment the run is requested; a look after the call could not show that
  // it was complete by then.
  processes.onRun = [&](const ProcessRun&) { seenAtRun = TempPrefix::ReadHostFile(Work() + "/mcserver.bat"); };
  EXPECT_EQ(manager.RestartConnectionManager(), 1);
  EXPECT_EQ(seenAtRun, expected);  // complete before the interpreter starts
  EXPECT_EQ(processes.Runs(),
            (std::vector<ProcessRun>{{"cmd", "/c call mcserver.bat", "C:\\Program Files\\Windows Service\\LX50newversion"}}));
}

TEST_F(ConnectionManagerSteps, RestartScriptNotWritableRunsNothing) {
  Register("C:\\CM");
  TempPrefix::MakeHostFolder(prefix.DriveC() + "/CM/Bin");
  // Finds the manager while everything is in place, so the 0 below comes from the missing working
  // folder and not from a missing installation.
  manager.FindConnectionManager();
  std::filesystem::remove_all(Work());
  EXPECT_EQ(manager.RestartConnectionManager(), 0);
  EXPECT_TRUE(processes.Runs().empty());
  EXPECT_TRUE(dialogs.texts.empty());  // silently
}

TEST_F(ConnectionManagerSteps, AFolderTheInterpreterWouldActOnIsNeverPasted) {
  // The folder is pasted into a batch file between quotes. A quote would end them and %PATH% would
  // be expanded even inside them; the others are command operators or control characters. Two
  // literals are split because a hex escape takes in every hex digit after it, so \x01B would be
  // read as one escape.
  for (const char* folder : {"C:\\A&B", "C:\\A\"B", "C:\\A%PATH%", "C:\\A|B", "C:\\A<B", "C:\\A>B", "C:\\A^B",
                             "C:\\A\tB", "C:\\A\x01" "B", "C:\\A\x7f" "B"}) {
    TempPrefix fresh;
    PosixFileSystem freshFiles(fresh.Get());
    // The host file system allows these characters, so the folder really exists and only the
    // character check can reject it.
    TempPrefix::MakeHostFolder(fresh.Host(std::string(folder) + "\\Bin"));
    TempPrefix::MakeHostFolder(fresh.DriveC() + "/Program Files/Windows Service/LX50newversion");
    ASSERT_TRUE(freshFiles.FindEntry(std::string(folder) + "\\Bin")) << folder;  // it is there...
    MemoryRegistry freshRegistry;
    freshRegistry.SetString(kConnectionManagerKey, "InstallLocation", folder);
    RecordingProcesses freshProcesses;
    ConnectionManager cm(freshRegistry, freshFiles, resources, freshProcesses, dialogs);
    EXPECT_EQ(cm.FindConnectionManager(), 1);
    EXPECT_EQ(cm.Found(), 0) << folder;  // ...but counts as not found
    // Called although Found() is 0: the restart must refuse by itself, without writing a script or
    // starting anything.
    EXPECT_EQ(cm.RestartConnectionManager(), 0) << folder;
    EXPECT_FALSE(freshFiles.FindEntry("C:\\Program Files\\Windows Service\\LX50newversion\\mcserver.bat")) << folder;
    EXPECT_TRUE(freshProcesses.Runs().empty()) << folder;
  }
  // Spaces, parentheses, brackets, apostrophes and dots have no special meaning between the quotes
  // and must keep passing.
  EXPECT_TRUE(InstallFolderIsScriptSafe("C:\\Program Files (x86)\\Carrier's CM\\v1.2 [de]"));
}

}  // namespace
}  // namespace lx70
