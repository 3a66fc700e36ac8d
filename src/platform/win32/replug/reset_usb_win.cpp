// ResetUSB.dll for Windows: the re-plug library the updater carries as its
// embedded file 173 and loads from its work folder.
//
//   int Replug(const char* device)   (C calling convention)
//
// Restarts every present device whose hardware id starts with the device
// text (ignoring case; "USB\Vid_2F3C&Pid_2000" matches
// "USB\VID_2F3C&PID_2000&REV_0000"), the way a device manager's disable and
// enable does: a property-change restart through SetupAPI, which the
// device's driver sees as a removal and a new arrival. Non-zero when at
// least one device was restarted; 0 when none was found or none could be.
// Needs administrator rights, which the updater's manifest requests.
#include <windows.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "platform/win32/wide_text.h"

namespace {

// Whether one of the hardware ids (a list of zero-terminated strings ended
// by an empty one) starts with prefix, ignoring case.
bool HardwareIdMatches(const std::vector<wchar_t>& ids, const std::wstring& prefix) {
  std::size_t at = 0;
  while (at < ids.size() && ids[at] != L'\0') {
    std::size_t end = at;
    while (end < ids.size() && ids[end] != L'\0') ++end;
    if (end - at >= prefix.size() &&
        CompareStringOrdinal(&ids[at], static_cast<int>(prefix.size()), prefix.c_str(),
                             static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

std::vector<wchar_t> HardwareIds(HDEVINFO devices, SP_DEVINFO_DATA* device) {
  DWORD type = 0;
  DWORD needed = 0;
  SetupDiGetDeviceRegistryPropertyW(devices, device, SPDRP_HARDWAREID, &type, nullptr, 0, &needed);
  if (needed == 0) return {};
  // Two extra terminators, in case the stored list lacks its own.
  std::vector<wchar_t> ids(needed / sizeof(wchar_t) + 2, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(devices, device, SPDRP_HARDWAREID, &type,
                                         reinterpret_cast<BYTE*>(ids.data()), needed, nullptr) ||
      type != REG_MULTI_SZ) {
    return {};
  }
  return ids;
}

bool RestartDevice(HDEVINFO devices, SP_DEVINFO_DATA* device) {
  SP_PROPCHANGE_PARAMS change{};
  change.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
  change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
  change.StateChange = DICS_PROPCHANGE;
  change.Scope = DICS_FLAG_CONFIGSPECIFIC;
  change.HwProfile = 0;  // the current profile
  return SetupDiSetClassInstallParamsW(devices, device, &change.ClassInstallHeader, sizeof change) &&
         SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, devices, device);
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl Replug(const char* device) {
  if (device == nullptr || device[0] == '\0') return 0;
  const std::wstring prefix = lx70::Widen(device);
  HDEVINFO devices = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return 0;
  int restarted = 0;
  SP_DEVINFO_DATA entry{};
  entry.cbSize = sizeof entry;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &entry); ++index) {
    if (HardwareIdMatches(HardwareIds(devices, &entry), prefix) && RestartDevice(devices, &entry)) {
      ++restarted;
    }
  }
  SetupDiDestroyDeviceInfoList(devices);
  return restarted > 0 ? 1 : 0;
}
