/*
 * Starts a command line and blocks until it ends, or hands a path to the shell and returns without
 * waiting for what it opened. Both take UTF-8 text and report failure to start as false.
 */
#include "platform/win32/process_win.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace lx70 {

bool Win32Processes::RunHiddenAndWait(std::string_view program, std::string_view parameters,
                                      std::string_view workingFolder) {
  std::string line(program);
  if (!parameters.empty()) {
    line += ' ';
    line += parameters;
  }
  // CreateProcessW may write into the command line, so it gets its own copy.
  std::wstring commandLine = Widen(line);
  const std::wstring folder = Widen(workingFolder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  // With no application name, the system takes the program from the front of the command line and
  // searches for it, so a bare "cmd" works. A null folder means the child inherits the current
  // one.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // True means the program started; its exit code is not read.
  return true;
}

bool Win32Processes::ShellOpen(std::string_view path) {
  const std::wstring p = Widen(path);
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", p.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
  // ShellExecute reports success as a value greater than 32.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace lx70
