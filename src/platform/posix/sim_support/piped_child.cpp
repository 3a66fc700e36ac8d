/*
 * Runs a program with pipes on its standard input and output and trades lines with it. Start makes
 * both pipes and the argument list, forks, and gives the parent's two ends to the new object.
 * WriteLine feeds one pipe; ReadLine gathers from the other into pending_, which carries bytes
 * beyond the current line over to the next call. The destructor closes the input first, so that a
 * child which stops at end of file can leave before it is killed.
 */
#include "platform/posix/sim_support/piped_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>

namespace lx70 {

std::unique_ptr<PipedChild> PipedChild::Start(const std::string& program, const std::vector<std::string>& arguments,
                                              const std::vector<std::pair<std::string, std::string>>& environment,
                                              std::string* error) {
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    close(toChild[0]);
    close(toChild[1]);
    return nullptr;
  }
  // Everything the child needs is built before the fork.
  std::vector<std::string> argvText;
  argvText.push_back(program);
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into argvText, which must not grow or be destroyed before execvp has used
  // them.
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    return nullptr;
  }
  if (pid == 0) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    // dup2 clears close-on-exec on the copies, so descriptors 0 and 1 outlive execvp while the
    // O_CLOEXEC pipe ends close there.
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    if (null >= 0) dup2(null, 2);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit leaves out the exit handlers and stdio buffers that
    // the fork copied from the parent.
    _exit(127);
  }
  close(toChild[0]);
  // If the parent kept this write end open, its reads would not see end of output after the child
  // had gone.
  close(fromChild[1]);
  // A helper that has gone must not end us with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  return std::unique_ptr<PipedChild>(new PipedChild(pid, toChild[1], fromChild[0]));
}

PipedChild::~PipedChild() {
  close(input_);
  int status = 0;
  bool reaped = false;
  for (int i = 0; i < 100 && !reaped; ++i) {  // up to one second to end by itself
    reaped = waitpid(pid_, &status, WNOHANG) == pid_;
    if (!reaped) usleep(10000);
  }
  if (!reaped) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  close(output_);
}

bool PipedChild::WriteLine(const std::string& text) {
  const std::string line = text + "\n";
  std::size_t done = 0;
  // A pipe may take only part of the line, so the loop goes on from done. The pipe is blocking: a
  // full one holds the caller until the child reads.
  while (done < line.size()) {
    const ssize_t n = write(input_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool PipedChild::ReadLine(std::string* line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Lines already held are served before the clock is looked at, so even a timeoutMs of 0 can
    // return one.
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      pending_.erase(0, end + 1);
      return true;
    }
    // Taken anew each round against the fixed deadline, so that signals and partial lines do not
    // lengthen the wait. The cast cuts fractions: 0.6 ms left counts as 0 and ends the call.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{output_, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // At end of output an unfinished last line stays in pending_ and is not returned.
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace lx70
