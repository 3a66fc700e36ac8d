// A scratch folder for the win32 back ends' tests: a fresh folder under the
// system's temporary folder, removed with everything in it afterwards.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/win32/wide_text.h"

namespace lx70::testing {

class Win32Scratch {
 public:
  Win32Scratch() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    wchar_t name[MAX_PATH + 1] = {};
    GetTempFileNameW(temp, L"lx7", 0, name);  // makes a file of that name
    DeleteFileW(name);
    CreateDirectoryW(name, nullptr);
    folder_ = name;
  }
  ~Win32Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  Win32Scratch(const Win32Scratch&) = delete;
  Win32Scratch& operator=(const Win32Scratch&) = delete;

  // The Windows path of name inside the folder, in UTF-8.
  std::string Path(const std::string& name) const { return Narrow(folder_.wstring()) + "\\" + name; }
  std::string Folder() const { return Narrow(folder_.wstring()); }

 private:
  std::filesystem::path folder_;
};

}  // namespace lx70::testing
