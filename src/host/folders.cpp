#include "host/folders.h"

#include <string>

namespace lx70 {

int FolderExists(FileSystem& files, std::string_view path) {
  if (!path.empty() && path.back() == '\\') {
    // "C:\" is a drive root: it exists without a search (a search for it
    // would find nothing).
    if (path.size() == 3 && path[1] == ':') return 1;
    path.remove_suffix(1);
  }
  if (path.empty()) return 0;
  return files.FindEntry(path) ? 1 : 0;
}

int EnsureFolder(FileSystem& files, std::string_view path) {
  if (FolderExists(files, path) == 1) return 1;
  return files.CreateFolder(path) ? 1 : 0;
}

}  // namespace lx70
