/*
 * Starts a program with posix_spawn from prepared argument, environment and file-action lists,
 * then follows it through waitpid. A child can be reaped only once, so Ended and Wait store the
 * outcome in ended_ and exitCode_, and later calls answer from there. Signals go through Send,
 * which asks Ended first; Stop and the destructor build on these. The free functions at the end
 * read processor time.
 */
#include "platform/posix/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

extern char** environ;

namespace lx70 {
namespace {

// Folds a wait status into one number as shells do: exit 3 gives 3, death by SIGKILL (9) gives
// 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const ChildOptions& options, std::string* error) {
  std::vector<std::string> argumentTexts;
  argumentTexts.push_back(options.program);
  argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // The pointers refer into argumentTexts, so that vector must be complete by now: a later
  // push_back could move the strings.
  for (std::string& a : argumentTexts) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The inherited environment with the settings replaced or removed.
  std::map<std::string, std::string> variables;
  // Keeps the inherited order with new names last, where the map alone would sort them. A name
  // inherited twice keeps its first value.
  std::vector<std::string> order;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = entry.substr(0, equals);
    if (variables.emplace(name, entry.substr(equals + 1)).second) order.push_back(name);
  }
  for (const auto& [name, value] : options.environment) {
    if (variables.count(name) == 0) order.push_back(name);
    variables[name] = value;
  }
  // Comes after the settings, so a name in both lists ends up absent; the loop below skips names
  // no longer in the map.
  for (const std::string& name : options.unset) variables.erase(name);
  std::vector<std::string> environmentTexts;
  for (const std::string& name : order) {
    const auto it = variables.find(name);
    if (it != variables.end()) environmentTexts.push_back(name + "=" + it->second);
  }
  std::vector<char*> envp;
  for (std::string& e : environmentTexts) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order added: descriptor 2 copies the file just opened on 1, so both
    // streams share one offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (!options.inputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, options.inputFile.c_str(), O_RDONLY, 0);
  }
  if (!options.workingFolder.empty()) {
    // Added after the opens, so relative output and input paths are still resolved from the
    // parent's folder.
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  }
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so the message below uses result and not errno.
  const int result =
      posix_spawn(&pid, options.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    *error = "cannot start " + options.program + ": " + std::strerror(result);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
  if (!ended_) {
    Kill();
    Wait();
  }
}

bool ChildProcess::Ended(int* exitCode) {
  if (!ended_) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      ended_ = true;
      exitCode_ = ExitCodeOf(status);
    } else if (got < 0 && errno == ECHILD) {
      // There is no such child left to wait for and its real code is lost; 255 stands in, and
      // polling ends.
      ended_ = true;
      exitCode_ = 255;
    }
  }
  if (ended_ && exitCode != nullptr) *exitCode = exitCode_;
  return ended_;
}

int ChildProcess::Wait() {
  while (!ended_) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, 0);
    if (got == pid_) {
      ended_ = true;
      exitCode_ = ExitCodeOf(status);
    } else if (got < 0 && errno != EINTR) {
      ended_ = true;
      exitCode_ = 255;
    }
  }
  return exitCode_;
}

void ChildProcess::Send(int signalNumber) {
  // A finished child is reaped here first. Until then its pid cannot be reused, so the signal
  // cannot reach a different process.
  if (!Ended(nullptr)) kill(pid_, signalNumber);
}

void ChildProcess::Terminate() { Send(SIGTERM); }
void ChildProcess::Interrupt() { Send(SIGINT); }
void ChildProcess::Kill() { Send(SIGKILL); }

int ChildProcess::Stop(Clock& clock, std::uint32_t graceMs) {
  Terminate();
  // Counts requested sleep, not measured time: graceMs 50 allows three sleeps, 60 ms in all, and 0
  // goes straight to Kill.
  for (std::uint32_t waited = 0; waited < graceMs && !Ended(nullptr); waited += 20) clock.Sleep(20);
  if (!Ended(nullptr)) Kill();
  return Wait();
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

double WaitedChildrenCpuSeconds() {
  rusage usage{};
  if (getrusage(RUSAGE_CHILDREN, &usage) != 0) return 0;
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double RunningChildCpuSeconds(int pid) {
  // /proc/<pid>/stat: the name in parentheses may hold spaces, so fields are
  // counted from its closing parenthesis; utime and stime are fields 14, 15.
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (file == nullptr) return -1;
  char text[1024] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const char* p = std::strrchr(text, ')');
  if (n == 0 || p == nullptr) return -1;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  // p + 2 lands on field 3; the eleven starred items pass fields 3 to 13 and are not counted in
  // the result.
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return -1;
  const long ticks = sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<double>(utime + stime) / static_cast<double>(ticks) : -1;
}

}  // namespace lx70
