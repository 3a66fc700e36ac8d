/*
 * Finds a device's holders by comparing the link targets in each process's fd folder with the
 * device path.
 */
#include "platform/posix/process_table.h"

#include <cctype>
#include <filesystem>
#include <fstream>

namespace lx70 {

std::string ProcessHolding(const std::string& device, const std::string& procRoot) {
  namespace fs = std::filesystem;
  std::string holders;
  std::error_code ec;
  for (fs::directory_iterator proc(procRoot, ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    bool holds = false;
    // Kept apart from ec, so a process that exits or denies access is skipped without ending the
    // outer scan.
    std::error_code fdError;
    for (fs::directory_iterator fd(proc->path() / "fd", fdError); !fdError && fd != end && !holds;
         fd.increment(fdError)) {
      std::error_code linkError;
      // Compares text only, so another link to the same device would not match.
      holds = fs::read_symlink(fd->path(), linkError) == device && !linkError;
    }
    if (!holds) continue;
    std::string name;
    std::ifstream comm(proc->path() / "comm");
    // The process may have ended since; its pid is still reported.
    if (!std::getline(comm, name) || name.empty()) name = "?";
    if (!holders.empty()) holders += ", ";
    holders += name + " (pid " + pid + ")";
  }
  return holders;
}

}  // namespace lx70
