/*
 * Stands in for starting programs: each request is noted and the scripted answer read under one
 * mutex, and readers get copies, so a test may inspect the records while other threads add to
 * them.
 */
#include "platform/fakes/recording_processes.h"

namespace lx70 {

void RecordingProcesses::SetRunResult(bool started) {
  std::lock_guard lock(mutex_);
  runResult_ = started;
}

void RecordingProcesses::SetShellOpenResult(bool opened) {
  std::lock_guard lock(mutex_);
  openResult_ = opened;
}

bool RecordingProcesses::RunHiddenAndWait(std::string_view program, std::string_view parameters,
                                          std::string_view workingFolder) {
  ProcessRun run{std::string(program), std::string(parameters), std::string(workingFolder)};
  bool result = false;
  {
    std::lock_guard lock(mutex_);
    runs_.push_back(run);
    result = runResult_;
  }
  // Runs unlocked, so the callback can call Runs or the setters without deadlocking; a scripted
  // false skips it, though the run is recorded.
  if (result && onRun) onRun(run);
  return result;
}

bool RecordingProcesses::ShellOpen(std::string_view path) {
  std::lock_guard lock(mutex_);
  opens_.emplace_back(path);
  return openResult_;
}

std::vector<ProcessRun> RecordingProcesses::Runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

std::vector<std::string> RecordingProcesses::ShellOpens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

}  // namespace lx70
