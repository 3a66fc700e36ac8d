// The carrier's connection manager: stopped once at start-up (its processes
// hold the stick's ports) and its server started again when the updater is
// done, through two command scripts in the work folder that the command
// interpreter runs hidden.
//
// Threads: WriteStopScript, FindConnectionManager and RunStopScript run on
// the user-interface thread during start-up; RestartConnectionManager on the
// user-interface thread at close or on the job thread after a successful
// update, never both at once. The install folder and found flag are settled
// at start-up, before any worker exists, and only read afterwards.
// RunStopScript and RestartConnectionManager block until the interpreter
// ends, without a time limit.
#pragma once

#include <string>
#include <string_view>

#include "base/dialogs.h"
#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace lx70 {

inline constexpr std::string_view kConnectionManagerKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6C1E4F20-93AB-4D57-B2C8-5E0F7A91D3B6}";
inline constexpr std::string_view kInstallLocationValue = "InstallLocation";
inline constexpr std::string_view kRestartScriptFile = "mcserver.bat";
inline constexpr std::string_view kCommandInterpreter = "cmd";
inline constexpr std::string_view kStopScriptParameters = "/c call killsvr.bat";
inline constexpr std::string_view kRestartScriptParameters = "/c call mcserver.bat";

// The restart script for an install folder, lines joined by CR LF, no line
// end after the last.
std::string ComposeRestartScript(std::string_view installFolder);

// Whether an install folder may be pasted into a script: empty, or free of
// '"', '%', '&', '|', '<', '>', '^' and control characters, which the
// command interpreter would act on.
bool InstallFolderIsScriptSafe(std::string_view installFolder);

class ConnectionManager {
 public:
  ConnectionManager(Registry& registry, FileSystem& files, Resources& resources, Processes& processes,
                    Dialogs& dialogs)
      : registry_(registry), files_(files), resources_(resources), processes_(processes), dialogs_(dialogs) {}

  // Writes embedded file 185 as killsvr.bat into the work folder; 1 when
  // written, else 0 after the plain box "read killsvr.bat fail!".
  // german: the language of the box that names a full or read-only disk.
  int WriteStopScript(bool german = false);
  // Reads the install folder from the uninstall key, in the 32-bit registry
  // view first, then in the 64-bit one, and sets the found flag when its Bin
  // sub-folder exists. A folder with characters the interpreter would act
  // on counts as not found. Returns 1.
  int FindConnectionManager();
  // Runs killsvr.bat in the work folder and waits; 1 (also when the
  // interpreter cannot be started: there is nothing to wait for).
  int RunStopScript();
  // Writes mcserver.bat into the work folder and runs it; 1 when it was
  // run, 0 when it could not be written whole (nothing is run then) or the
  // install folder is not safe to paste. Callers call it only when Found().
  int RestartConnectionManager();

  const std::string& InstallFolder() const { return installFolder_; }
  int Found() const { return found_; }

 private:
  Registry& registry_;
  FileSystem& files_;
  Resources& resources_;
  Processes& processes_;
  Dialogs& dialogs_;
  std::string installFolder_;
  int found_ = 0;
};

}  // namespace lx70
