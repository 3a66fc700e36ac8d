// The WiX source of the Windows installer (an .msi built by wixl): the
// program in C:\Program Files\LX70 Updater, its Start-menu shortcut, the
// uninstall entry with publisher and version, per-machine, and a fixed
// upgrade code so that a newer package replaces an older one. Nothing else:
// ResetUSB.dll travels inside the program, and the files the program writes
// itself (the work folder, the NV backups beside it, the action logs) are
// not the installer's.
//
// Threads: pure functions; run on the build host.
#pragma once

#include <string>
#include <string_view>

namespace lx70 {

// The same for every version: Windows Installer finds the older package to
// replace by it.
inline constexpr std::string_view kInstallerUpgradeCode = "{6A0D2C11-4E7B-4B9A-9D51-3C0F5E2A7B18}";
inline constexpr std::string_view kInstallerManufacturer = "LX70 Updater maintainers";
inline constexpr std::string_view kInstallFolderName = "LX70 Updater";
inline constexpr std::string_view kInstalledProgramName = "LX70Updater.exe";

struct InstallerInputs {
  std::string version;      // major.minor.patch, as Windows Installer compares them
  std::string programFile;  // LX70Updater.exe on the build host
  std::string iconFile;     // the program's .ico, shown in the uninstall list
};

// A GUID in registry form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper
// case) derived from the upgrade code and name, so that a build is
// reproducible: the product code follows the version (each version is a
// new product, which the upgrade code ties to the older ones), a component
// code follows only the component.
std::string InstallerGuid(std::string_view name);
std::string ProductCodeFor(std::string_view version);

// Whether version is a Windows Installer product version of three fields:
// major and minor at most 255, the third at most 65535, digits only.
bool IsInstallerVersion(std::string_view version);

// The .wxs text; false with *error for a version Windows Installer cannot
// compare or an empty path.
bool InstallerSource(const InstallerInputs& inputs, std::string* wxs, std::string* error);

}  // namespace lx70
