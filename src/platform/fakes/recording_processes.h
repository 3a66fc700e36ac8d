// A Processes for tests: records every run and shell open, answers with a
// scripted result, and can act at the moment of a run (to look at the script
// a step just wrote, or to play the started program's part).
//
// Threads: any; the records are guarded.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace lx70 {

struct ProcessRun {
  std::string program;
  std::string parameters;
  std::string workingFolder;
  bool operator==(const ProcessRun&) const = default;
};

class RecordingProcesses final : public Processes {
 public:
  // Called during each RunHiddenAndWait, before it returns (outside the lock).
  std::function<void(const ProcessRun&)> onRun;

  // What RunHiddenAndWait and ShellOpen answer (true by default).
  void SetRunResult(bool started);
  void SetShellOpenResult(bool opened);

  bool RunHiddenAndWait(std::string_view program, std::string_view parameters,
                        std::string_view workingFolder) override;
  bool ShellOpen(std::string_view path) override;

  std::vector<ProcessRun> Runs() const;
  std::vector<std::string> ShellOpens() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ProcessRun> runs_;
  std::vector<std::string> opens_;
  bool runResult_ = true;
  bool openResult_ = true;
};

}  // namespace lx70
