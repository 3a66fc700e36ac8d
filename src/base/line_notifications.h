// The view's per-line notification operations, as the jobs, the port search
// and the lower layers (NV backup and restore, the download-check block) call
// them. The view implements them; calls reach the form on the user-interface
// thread, in order per line, and the calling worker waits for each, as a sent
// window message would.
#pragma once

#include <string_view>

namespace lx70 {

// Status pictures of a line.
enum class LinePicture : int { Ready = 0, Running = 1, Pass = 2, Fail = 3 };

// How a job ended, as FinishJob acts on it: the line's picture, and whether
// the stick is released (reset) or kept as it is. The values are the
// updater's old result codes.
enum class JobResult : int {
  PassedRelease = 0,
  PassedKeep = 1,
  Stopped = 2,           // by the user; fail picture, released
  FailedKeep = 3,
  Failed = 4,            // released
  FailedRestartByHand = 5,  // kept; in DMSS mode the user is asked to restart the stick
};

class LineNotifications {
 public:
  virtual ~LineNotifications() = default;

  // line is the index 0 to 7.
  virtual void AppendStatus(int line, std::string_view text, bool withTime) = 0;
  virtual void SetProgress(int line, int percent) = 0;
  // picture is an int so that an out-of-range value can be reported as the
  // form does; LinePicture gives the valid ones.
  virtual void SetLineIcon(int line, int picture) = 0;
  virtual void UpdateLineControls(int line, bool startEnabled) = 0;
  virtual void ShowPortLabel(int line) = 0;
  virtual void ShowVersionTexts(int line) = 0;
  virtual void FinishJob(int line, std::string_view text, JobResult code) = 0;
};

}  // namespace lx70
