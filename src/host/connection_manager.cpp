#include "host/connection_manager.h"

#include <array>

#include "firmware/embedded_files.h"
#include "firmware/image_catalogue.h"
#include "host/folders.h"

namespace lx70 {
namespace {

constexpr std::uint32_t kInstallFolderLimit = 1024;

std::string WorkFile(std::string_view name) {
  std::string path(kWorkFolder);
  path += '\\';
  path += name;
  return path;
}

}  // namespace

std::string ComposeRestartScript(std::string_view installFolder) {
  std::string script =
      "set\r\n"
      "set DBUS_STARTER_ADDRESS=\r\n"
      "set DBUS_STARTER_BUS_TYPE=\r\n"
      "set DBUS_SESSION_BUS_ADDRESS=\r\n"
      "set\r\n"
      "start \"start mcserver\" \"";
  // The first quoted argument of start is a window title; without it the quoted path would be
  // taken as the title. The folder "C:\MC" gives "C:\MC\Bin/mcserver.exe" as the program.
  script += installFolder;
  script += "\\Bin/mcserver.exe\"";
  return script;
}

bool InstallFolderIsScriptSafe(std::string_view installFolder) {
  for (const char c : installFolder) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters,
    // refusing a folder with an umlaut.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    switch (c) {
      case '"':
      case '%':
      case '&':
      case '|':
      case '<':
      case '>':
      case '^':
        return false;
      default:
        break;
    }
  }
  return true;
}

int ConnectionManager::WriteStopScript(bool german) {
  return WriteEmbeddedFile(resources_, files_, dialogs_, kStopScriptResourceId, kStopScriptFile, german);
}

int ConnectionManager::FindConnectionManager() {
  // The connection manager is usually a 32-bit program, whose uninstaller
  // registers it in the 32-bit view; the 64-bit view is looked at after it.
  for (const std::uint32_t view : {kKeyWow64_32Key, kKeyWow64_64Key}) {
    std::unique_ptr<RegistryHandle> key;
    if (registry_.OpenKey(RegistryRoot::LocalMachine, kConnectionManagerKey, kKeyAllAccess | view, &key) !=
            kRegSuccess ||
        key == nullptr) {
      continue;
    }
    std::array<char, kInstallFolderLimit> buffer{};
    std::uint32_t size = kInstallFolderLimit;
    if (key->ReadString(kInstallLocationValue, buffer.data(), &size) != kRegSuccess) continue;
    buffer.back() = '\0';
    const std::string folder = buffer.data();
    // The first folder read is kept even when it does not pass, so that
    // what was registered can be told.
    if (installFolder_.empty()) installFolder_ = folder;
    // An empty folder would make "\Bin" a folder of the current drive's
    // root. A folder the interpreter would act on is never pasted into a
    // script.
    if (!folder.empty() && InstallFolderIsScriptSafe(folder) && FolderExists(files_, folder + "\\Bin") == 1) {
      installFolder_ = folder;
      found_ = 1;
      break;
    }
  }
  return 1;
}

int ConnectionManager::RunStopScript() {
  processes_.RunHiddenAndWait(kCommandInterpreter, kStopScriptParameters, kWorkFolder);
  return 1;
}

int ConnectionManager::RestartConnectionManager() {
  // Tested again because installFolder_ keeps a folder that FindConnectionManager refused.
  if (!InstallFolderIsScriptSafe(installFolder_)) return 0;
  const std::string script = ComposeRestartScript(installFolder_);
  const std::string path = WorkFile(kRestartScriptFile);
  std::unique_ptr<File> file = files_.Open(path, FileAccess::Write, FileShare::DenyWrite);
  if (file == nullptr) return 0;
  // A script cut short by a full disk is not run.
  const bool written = file->Write(script.data(), script.size());
  // Closed even after a failed write, and its result counts too: the last bytes may fail to reach
  // the disk only here.
  const bool closed = file->Close();
  if (!written || !closed) {
    file.reset();
    files_.Delete(path);
    return 0;
  }
  file.reset();
  processes_.RunHiddenAndWait(kCommandInterpreter, kRestartScriptParameters, kWorkFolder);
  return 1;
}

}  // namespace lx70
