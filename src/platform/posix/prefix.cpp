#include "platform/posix/prefix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace lx70 {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string HostCurrentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      // Cuts the zero padding, so the string's length is that of the path.
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return "/";  // a vanished current directory: fall back to the root
    buffer.resize(buffer.size() * 2);
  }
}

// Creating first and checking afterwards also copes with another process making the folder
// meanwhile. stat follows links, so a link to a folder counts as one. The cause is saved because
// stat may overwrite errno.
bool MakeFolder(const std::string& path, mode_t mode, std::string* error) {
  if (::mkdir(path.c_str(), mode) == 0) return true;
  const int cause = errno;
  struct stat st {};
  if (cause == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *error = path + ": " + std::strerror(cause);
  return false;
}

// mkdir -p, the last folder with lastMode.
bool MakeFolders(const std::string& path, mode_t lastMode, std::string* error) {
  // Starts at 1 to pass over the leading slash: "/a/b" makes "/a" here and "/a/b" after the loop.
  for (std::size_t pos = 1; pos < path.size(); ++pos) {
    if (path[pos] != '/') continue;
    if (!MakeFolder(path.substr(0, pos), 0777, error)) return false;
  }
  return MakeFolder(path, lastMode, error);
}

// lstat looks at the link itself, so even one whose target is missing counts as present and is
// kept.
bool MakeLink(const std::string& target, const std::string& link, std::string* error) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0) return true;  // kept as the user set it
  if (::symlink(target.c_str(), link.c_str()) == 0 || errno == EEXIST) return true;
  *error = link + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool SplitWindowsPath(std::string_view path, WindowsPath* out) {
  *out = WindowsPath{};
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  // "\\.\COM7", "\\?\C:\..." and "\\server\share" are no files of a drive.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return false;

  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) {
    // Setting bit 0x20 lowers an ASCII letter: 'C' (0x43) becomes 'c' (0x63), which matches the
    // link names in dosdevices.
    out->drive = static_cast<char>(path[0] | 0x20);
    path.remove_prefix(2);
  } else if (IsSeparator(path[0])) {
    out->rooted = true;
  }
  const bool relative = out->drive == 0 && !out->rooted;

  // For the relative path "a\..\..\b", the first ".." removes "a", the second finds nothing left
  // and raises parentsAboveStart to 1, and parts ends as "b".
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(0, end);
    path.remove_prefix(end < path.size() ? end + 1 : end);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out->parts.empty()) {
        out->parts.pop_back();
      } else if (relative) {
        ++out->parentsAboveStart;
      }
      // At a drive's root ".." stays at the root, as on Windows.
      continue;
    }
    out->parts.emplace_back(part);
  }
  return true;
}

std::string JoinHostPath(std::string_view base, std::string_view boundary, int parents,
                         const std::vector<std::string>& parts) {
  std::string out(base);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  // With base "/home/u", boundary "/" and three parents, the steps give "/home", then "/", and the
  // third is not taken.
  for (int i = 0; i < parents && out.size() > boundary.size(); ++i) {
    const std::size_t slash = out.rfind('/');
    // A slash at index 0 is the root itself and must stay, or the path would become empty.
    out.resize(slash == 0 ? 1 : slash);
    if (out.size() < boundary.size()) out = std::string(boundary);
  }
  for (const std::string& part : parts) {
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += part;
  }
  return out;
}

bool Prefix::ResolveRoot(std::string_view explicitRoot, std::string* root, std::string* error) {
  std::string chosen(explicitRoot);
  // Each source is asked only while chosen is empty, so it is never empty after the last of them.
  if (chosen.empty()) {
    const char* prefix = std::getenv("LX70_PREFIX");
    if (prefix != nullptr) chosen = prefix;
  }
  if (chosen.empty()) {
    // XDG: a relative XDG_DATA_HOME is invalid and ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
      chosen = std::string(data) + "/lx70-updater";
    } else {
      const char* home = std::getenv("HOME");
      if (home == nullptr || home[0] == 0) {
        *error = "no prefix folder: set LX70_PREFIX or HOME";
        return false;
      }
      chosen = std::string(home) + "/.local/share/lx70-updater";
    }
  }
  // An absolute root keeps its meaning when the current directory changes.
  if (chosen.front() != '/') chosen = HostCurrentDirectory() + "/" + chosen;
  while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
  *root = chosen;
  return true;
}

// The order matters: the links live in dosdevices, and ToHost can resolve the program folder only
// through a finished c: link.
bool Prefix::EnsureLayout(std::string* error) const {
  if (!MakeFolders(root_, 0700, error)) return false;
  if (!MakeFolder(root_ + "/drive_c", 0777, error)) return false;
  if (!MakeFolder(DosDevices(), 0777, error)) return false;
  // The target is relative to dosdevices, so the link still works after the whole prefix is moved.
  if (!MakeLink("../drive_c", DosDevices() + "/c:", error)) return false;
  if (!MakeLink("/", DosDevices() + "/z:", error)) return false;
  std::string program;
  if (!ToHost(kProgramFolder, &program)) {
    *error = DosDevices() + "/c: does not lead to a folder";
    return false;
  }
  return MakeFolders(program, 0777, error);
}

bool Prefix::DriveRoot(char drive, std::string* hostRoot) const {
  const std::string link = DosDevices() + "/" + drive + ":";
  // The link decides where the drive is; its target is never assumed. Z:
  // is the host's root even where no layout was made (the commands that
  // only read the machine make none), as long as nothing says otherwise.
  char resolved[PATH_MAX];
  struct stat linkStat {};
  if (drive == 'z' && ::lstat(link.c_str(), &linkStat) != 0 && errno == ENOENT) {
    *hostRoot = "/";
    return true;
  }
  if (::realpath(link.c_str(), resolved) == nullptr) return false;
  struct stat st {};
  if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *hostRoot = resolved;
  return true;
}

bool Prefix::ToHost(std::string_view windowsPath, std::string* hostPath) const {
  WindowsPath split;
  if (!SplitWindowsPath(windowsPath, &split)) return false;
  // Splitting has already dropped any ".." above a drive's root, so no parent steps are left to
  // apply.
  if (split.drive != 0) {
    std::string root;
    if (!DriveRoot(split.drive, &root)) return false;
    *hostPath = JoinHostPath(root, root, 0, split.parts);
    return true;
  }
  // The current directory is reported on Z:, which is the host's root.
  if (split.rooted) {
    *hostPath = JoinHostPath("/", "/", 0, split.parts);
    return true;
  }
  *hostPath = JoinHostPath(HostCurrentDirectory(), "/", split.parentsAboveStart, split.parts);
  return true;
}

std::string Prefix::ToWindows(std::string_view hostPath) {
  std::string absolute(hostPath);
  if (absolute.empty()) {
    absolute = HostCurrentDirectory();
  } else if (absolute.front() != '/') {
    absolute = HostCurrentDirectory() + "/" + absolute;
  }
  std::string out = "Z:\\";
  std::string_view rest(absolute);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // "Z:\" already ends in a backslash, so the first part gets no second one.
    if (out.back() != '\\') out.push_back('\\');
    out += part;
  }
  return out;
}

}  // namespace lx70
