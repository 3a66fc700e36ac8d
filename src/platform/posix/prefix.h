// The prefix: one host folder that holds the machine the updater sees on
// Linux, laid out like a Wine prefix.
//
//   <root>/drive_c/             drive C:
//   <root>/dosdevices/c:        -> ../drive_c
//   <root>/dosdevices/z:        -> /
//   <root>/dosdevices/com7      -> a tty or pseudo-terminal (COM7)
//   <root>/system.reg           HKEY_LOCAL_MACHINE
//
// Windows paths map to host paths through the drive links (whatever they
// point to); host paths map back as "Z:\" plus the real path.
//
// Threads: any; a Prefix holds only its root and is not changed after
// construction. Mapping reads the drive links and the current directory at
// each call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lx70 {

// The program's own folder and file as the updater reports them.
inline constexpr std::string_view kProgramFolder = "C:\\Program Files\\LX70 Updater\\";
inline constexpr std::string_view kProgramFile = "C:\\Program Files\\LX70 Updater\\lx70-updater.exe";

// A Windows path taken apart, with "." and ".." resolved lexically. ".."
// never climbs above the root: for a drive path the drive's root is the
// boundary, for a relative path the current directory's drive root is (the
// caller applies that when joining).
struct WindowsPath {
  char drive = 0;                    // 'c' (lower case), or 0 for a relative path
  bool rooted = false;               // "\foo": the root of the current drive
  int parentsAboveStart = 0;         // relative paths: ".." left over at the front
  std::vector<std::string> parts;    // components, never empty, "." or ".."
};

// Splits path on '\' and '/'. "C:" and "C:foo" count as the drive's root
// and a file in it. false for what is not a local file path: an empty path,
// a zero byte, a device path ("\\.\COM7", "\\?\..."), a UNC path
// ("\\server\share").
bool SplitWindowsPath(std::string_view path, WindowsPath* out);

// Joins host components under base, applying up to `parents` ".." steps to
// base first without going above boundary (a prefix of base).
std::string JoinHostPath(std::string_view base, std::string_view boundary, int parents,
                         const std::vector<std::string>& parts);

class Prefix {
 public:
  explicit Prefix(std::string root) : root_(std::move(root)) {}

  // The root to use: explicitRoot when not empty, else $LX70_PREFIX when set
  // and not empty, else ${XDG_DATA_HOME:-$HOME/.local/share}/lx70-updater.
  // false with *error when neither HOME nor XDG_DATA_HOME is usable.
  static bool ResolveRoot(std::string_view explicitRoot, std::string* root, std::string* error);

  // Creates what is missing: the root (mode 0700; its parents with the
  // default mode), drive_c, dosdevices/c: -> ../drive_c, dosdevices/z: -> /,
  // and the program's folder. Existing entries are left as they are.
  bool EnsureLayout(std::string* error) const;

  const std::string& Root() const { return root_; }
  std::string DosDevices() const { return root_ + "/dosdevices"; }
  std::string SystemReg() const { return root_ + "/system.reg"; }

  // The host path of a Windows path; false when it names no file (a device
  // path, a drive without a link in dosdevices, ...). "..", however many,
  // stops at the drive's root.
  bool ToHost(std::string_view windowsPath, std::string* hostPath) const;
  // A host path as the updater names it: "Z:\" plus the absolute path with
  // backslashes. Relative host paths are taken from the current directory;
  // "" is the current directory itself.
  static std::string ToWindows(std::string_view hostPath);

 private:
  bool DriveRoot(char drive, std::string* hostRoot) const;

  std::string root_;
};

}  // namespace lx70
