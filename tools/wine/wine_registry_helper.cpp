// lx70-wine-registry.exe: applies registry edits read from standard input
// to HKEY_LOCAL_MACHINE, for the simulated stick under Wine (lx70-stick-sim
// --wine-prefix). One edit per line, fields separated by tabs, UTF-8:
//
//   key    PATH               create the key (and its parents)
//   sz     PATH NAME TEXT     set a string value (the key is created)
//   dword  PATH NAME NUMBER   set a DWORD value, NUMBER in decimal
//   delete PATH               remove the key with everything below it
//   sync   TOKEN              answer "ok TOKEN" once every edit before it is
//                             applied, after an "error ..." line for each
//                             edit that failed since the last sync
//
// Ends at the end of its input. Each edit is one registry call, visible to
// every process of the Wine prefix as soon as it returns.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/win32/wide_text.h"

namespace {

using lx70::Widen;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

LONG SetValue(const std::string& path, const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Widen(path).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, Widen(name).c_str(), 0, type, data, size);
  RegCloseKey(key);
  return status;
}

LONG Apply(const std::vector<std::string>& f) {
  const std::string& verb = f[0];
  if (verb == "key" && f.size() == 2) {
    HKEY key = nullptr;
    const LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Widen(f[1]).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                                        &key, nullptr);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return status;
  }
  if (verb == "sz" && f.size() == 4) {
    const std::wstring text = Widen(f[3]);
    return SetValue(f[1], f[2], REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  if (verb == "dword" && f.size() == 4) {
    const DWORD number = static_cast<DWORD>(std::stoul(f[3]));
    return SetValue(f[1], f[2], REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  }
  if (verb == "delete" && f.size() == 2) {
    const std::wstring path = Widen(f[1]);
    LONG status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    if (status == ERROR_SUCCESS) status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;  // already gone
  }
  return ERROR_INVALID_PARAMETER;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "sync") {
      std::cout << "ok " << (f.size() > 1 ? f[1] : std::string()) << std::endl;
      continue;
    }
    LONG status = ERROR_INVALID_PARAMETER;
    try {
      status = Apply(f);
    } catch (const std::exception&) {  // a malformed number
    }
    if (status != ERROR_SUCCESS) std::cout << "error " << status << ": " << line << std::endl;
  }
  return 0;
}
