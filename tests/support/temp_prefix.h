// A temporary prefix for tests that go through the posix back ends: a fresh
// folder with the layout the updater creates, removed again (permissions
// restored first) when the object goes. Host-side helpers let a test set up
// and inspect files behind the updater's back.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/posix/prefix.h"

namespace lx70::testing {

class TempPrefix {
 public:
  TempPrefix() : prefix_(MakeRoot()) {
    std::string error;
    if (!prefix_.EnsureLayout(&error)) throw std::runtime_error("prefix layout: " + error);
  }
  ~TempPrefix() {
    std::error_code ec;
    // Tests make folders read-only; give everything back before removing.
    // remove_all removes the dosdevices links themselves, never their targets.
    for (auto it = std::filesystem::recursive_directory_iterator(
             base_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_symlink(ec)) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(base_.c_str(), 0700);
    std::filesystem::remove_all(base_, ec);
  }
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;

  const Prefix& Get() const { return prefix_; }
  const std::string& Root() const { return prefix_.Root(); }
  // A scratch folder beside the prefix (not inside it).
  std::string Scratch() const { return base_ + "/scratch"; }
  std::string DriveC() const { return Root() + "/drive_c"; }

  // The host path of a Windows path; empty when it does not map.
  std::string Host(std::string_view windowsPath) const {
    std::string host;
    return prefix_.ToHost(windowsPath, &host) ? host : std::string();
  }

  static void WriteHostFile(const std::string& hostPath, std::string_view content) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  static std::string ReadHostFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bool HostExists(const std::string& hostPath) {
    struct stat st {};
    return ::lstat(hostPath.c_str(), &st) == 0;
  }
  static void MakeHostFolder(const std::string& hostPath) { std::filesystem::create_directories(hostPath); }

 private:
  std::string MakeRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lx70-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    std::filesystem::create_directories(base_ + "/scratch");
    return base_ + "/prefix";
  }

  std::string base_;
  Prefix prefix_;
};

}  // namespace lx70::testing
