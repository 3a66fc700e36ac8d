// Child processes on Linux: starting a program (never through a shell) with
// extra environment settings and optionally its output in a file, asking it
// to stop, waiting for it. The demo and the end-to-end tests run the
// simulated stick and the updater this way.
//
// Threads: a ChildProcess is used by one thread at a time. It owns the
// child: the destructor kills a child that is still running and reaps it, so
// no child outlives its owner unnoticed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace lx70 {

struct ChildOptions {
  std::string program;                 // host path of the program file
  std::vector<std::string> arguments;  // after the program's own name
  // Set (or replaced) in the child's environment; the rest is inherited.
  std::vector<std::pair<std::string, std::string>> environment;
  // Removed from the child's environment.
  std::vector<std::string> unset;
  // When not empty, the child's standard output and error go to this file
  // (created or cut); otherwise they are the parent's.
  std::string outputFile;
  // When not empty, the child's standard input reads this file.
  std::string inputFile;
  // When not empty, the child starts in this folder.
  std::string workingFolder;
};

class ChildProcess {
 public:
  // Null with *error when the program cannot be started.
  static std::unique_ptr<ChildProcess> Start(const ChildOptions& options, std::string* error);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Pid() const { return pid_; }
  // Without waiting: true when the child has ended; *exitCode is its exit
  // status, or 128 plus the signal that ended it.
  bool Ended(int* exitCode);
  // Waits until the child ends; its exit code as Ended gives it.
  int Wait();
  // Sends SIGTERM (Terminate), SIGINT (Interrupt) or SIGKILL (Kill); nothing
  // once the child has ended.
  void Terminate();
  void Interrupt();
  void Kill();
  // Terminate, then polls every 20 ms of clock time for up to graceMs, then
  // Kill; returns the exit code.
  int Stop(Clock& clock, std::uint32_t graceMs);

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}
  void Send(int signalNumber);

  int pid_;
  bool ended_ = false;
  int exitCode_ = 0;
};

// Whether file descriptor fd (0 input, 1 output, 2 errors) is a terminal.
bool IsTerminal(int fd);

// Processor time (user plus system, seconds) of the children this process
// has waited for so far.
double WaitedChildrenCpuSeconds();

// Processor time (user plus system, seconds) a running process has used so
// far, from /proc; -1 when it cannot be read.
double RunningChildCpuSeconds(int pid);

}  // namespace lx70
