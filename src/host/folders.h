// The shared folder operations on Windows paths, over FileSystem.
//
// Threads: any; they hold nothing. Results are the updater's 1/0 flags.
#pragma once

#include <string_view>

#include "platform/file_system.h"

namespace lx70 {

// 1 when path exists, else 0. One trailing backslash is dropped first,
// except from a drive root ("C:\": three characters, the second ':'), which
// exists without a test. Existence is a directory search, so a file of that
// name counts as an existing folder.
int FolderExists(FileSystem& files, std::string_view path);

// 1 when FolderExists says so or creating that one folder succeeds, else 0.
// Never creates parents.
int EnsureFolder(FileSystem& files, std::string_view path);

}  // namespace lx70
