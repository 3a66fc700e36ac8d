/*
 * Runs one program from PATH and blocks until it ends. RunHiddenAndWait checks its texts, maps the
 * folder, records in a SpawnActions what the child must do before it executes, builds argv from
 * SplitParameters, then spawns and waits. A failure up to the spawn returns false with nothing
 * left to wait for.
 */
#include "platform/posix/process_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lx70 {
namespace {

// posix_spawn_file_actions_t and posix_spawnattr_t, released on every path.
class SpawnActions {
 public:
  // Destroying is valid only after a successful init, so ok_ remembers the result for the
  // destructor.
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool Ok() const { return ok_; }
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

std::vector<std::string> SplitParameters(std::string_view parameters) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < parameters.size()) {
    while (i < parameters.size() && (parameters[i] == ' ' || parameters[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < parameters.size() && parameters[i] != ' ' && parameters[i] != '\t') ++i;
    // Trailing blanks leave i equal to start, so "-f  x " gives "-f" and "x" and no empty third
    // piece. Quotes are ordinary characters here.
    if (i > start) out.emplace_back(parameters.substr(start, i - start));
  }
  return out;
}

bool PosixProcesses::RunHiddenAndWait(std::string_view program, std::string_view parameters,
                                      std::string_view workingFolder) {
  // Only a program found on PATH runs: a name with a path in it is refused.
  if (program.empty() || program.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
      parameters.find('\0') != std::string_view::npos) {
    // The explicit length 3 puts the NUL in the searched set; a NUL in either text would cut short
    // the C string passed on.
    return false;
  }
  std::string folder;
  if (!prefix_.ToHost(workingFolder, &folder)) return false;

  SpawnActions actions;
  if (!actions.Ok()) return false;
  // Applied in the child, so this process keeps its own working folder.
  if (::posix_spawn_file_actions_addchdir_np(actions.Get(), folder.c_str()) != 0) return false;
  for (const int fd : {0, 1, 2}) {
    const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
    if (::posix_spawn_file_actions_addopen(actions.Get(), fd, "/dev/null", flags, 0) != 0) return false;
  }

  const std::string name(program);
  std::vector<std::string> args = SplitParameters(parameters);
  // These pointers refer into name and args, so neither may change before the spawn; the closing
  // null marks the end.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // posix_spawnp searches PATH and reports a program it cannot execute, a
  // working folder it cannot enter included.
  pid_t pid = 0;
  if (::posix_spawnp(&pid, name.c_str(), actions.Get(), nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // Waiting also reaps the child; a signal merely restarts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

bool PosixProcesses::ShellOpen(std::string_view) { return false; }

}  // namespace lx70
