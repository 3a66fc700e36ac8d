// The worker threads of every line: one port search per line, one job
// thread per running line, and the one USB re-plug thread, each owned here
// and joined before it is replaced or at the end. The view starts and asks
// them; nothing else keeps a thread.
//
// Jobs on several lines run at once, each on its own stick (LinePlaces):
// the job guards are taken on each job's thread with its stick's place, so
// the platform holds sleep off while any job runs and each stick while its
// own job does.
//
// Threads: the calls come from the user-interface thread. A wait for a
// worker (a pause taking effect, the end of every worker) serves that thread
// through the pump given, because the worker may be reporting to it. The
// state accessors may be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "jobs/job_host.h"
#include "jobs/line_record.h"

namespace lx70 {

// The line of the calling thread when it is a line's job or port search;
// -1 on any other thread.
int CurrentWorkerLine();

class LineWorkers {
 public:
  // Serves the user-interface thread until done() says so.
  using Pump = std::function<void(const std::function<bool()>& done)>;

  // env must outlive the workers; its platform's guards may be null.
  LineWorkers(JobEnvironment& env, Pump pump);
  // StopAll.
  ~LineWorkers();
  LineWorkers(const LineWorkers&) = delete;
  LineWorkers& operator=(const LineWorkers&) = delete;

  // ---- the USB re-plug thread
  void StartReplug();
  // Paused for good (the first job start).
  void PauseReplug();
  // Ends it and joins it; the library is unloaded once this returns.
  void StopReplug();

  // ---- port searches
  // Starts the line's search; an earlier search of the line stays paused
  // for good and is ended at StopAll.
  void StartPortSearch(int line);
  // Returns once the search has stopped at its checkpoint (or has none).
  void PausePortSearchAndWait(int line);
  void ResumePortSearch(int line);
  // The line has a search that is not paused.
  bool PortSearchActive(int line) const;

  // ---- jobs
  // Runs the download job of the line on a new thread; a line whose job
  // thread still runs starts nothing (false).
  bool StartJob(int line);
  // The line's job thread exists and has not returned.
  bool JobThreadRunning(int line) const;
  bool AnyJobThreadRunning() const;
  int JobThreadsRunning() const;

  // Quits every worker, serves them until all have returned, joins them.
  // The document's workers must have been told to stop (their waits pass).
  void StopAll();

 private:
  struct SearchSlot;
  struct JobSlot;

  JobEnvironment& env_;
  Pump pump_;
  mutable std::mutex mutex_;  // the slots below
  std::unique_ptr<SearchGate> replugGate_;
  std::thread replugThread_;
  std::array<std::unique_ptr<SearchSlot>, kLineCount> searches_;
  std::vector<std::unique_ptr<SearchSlot>> retiredSearches_;
  std::array<std::unique_ptr<JobSlot>, kLineCount> jobs_;
};

}  // namespace lx70
