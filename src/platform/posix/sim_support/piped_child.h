// A child process spoken to by lines: its standard input and output are
// pipes of ours, its errors go to /dev/null. Used to drive a long-lived
// helper program (the simulated stick's Wine registry helper).
//
// Threads: one thread uses a PipedChild at a time. The destructor closes
// the child's input (its signal to end), waits a little for it, then kills
// and reaps it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lx70 {

class PipedChild {
 public:
  // program is run directly (PATH is searched), never through a shell.
  // Null with *error when it cannot be started.
  static std::unique_ptr<PipedChild> Start(const std::string& program, const std::vector<std::string>& arguments,
                                           const std::vector<std::pair<std::string, std::string>>& environment,
                                           std::string* error);
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  // Writes text (a line feed is added) to the child's input; false when the
  // child has gone.
  bool WriteLine(const std::string& text);
  // Reads one line of the child's output (without its line feed), waiting
  // at most timeoutMs of real time; false on time-out or end of output.
  bool ReadLine(std::string* line, int timeoutMs);

 private:
  PipedChild(int pid, int input, int output) : pid_(pid), input_(input), output_(output) {}

  int pid_;
  int input_;
  int output_;
  std::string pending_;
};

}  // namespace lx70
