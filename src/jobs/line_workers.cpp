#include "jobs/line_workers.h"

#include "jobs/download_job.h"
#include "jobs/port_search.h"
#include "jobs/usb_replug.h"
#include "platform/job_guards.h"

namespace lx70 {
namespace {

thread_local int tWorkerLine = -1;

}  // namespace

int CurrentWorkerLine() { return tWorkerLine; }

struct LineWorkers::SearchSlot {
  SearchGate gate;
  std::thread thread;
};

struct LineWorkers::JobSlot {
  std::atomic<bool> done{false};
  std::thread thread;
};

LineWorkers::LineWorkers(JobEnvironment& env, Pump pump)
    : env_(env), pump_(std::move(pump)), replugGate_(std::make_unique<SearchGate>()) {}

LineWorkers::~LineWorkers() { StopAll(); }

void LineWorkers::StartReplug() {
  std::lock_guard lock(mutex_);
  if (replugThread_.joinable()) return;
  SearchGate* gate = replugGate_.get();
  replugThread_ = std::thread([this, gate] {
    RunUsbReplug(env_, *gate);
    gate->MarkFinished();
  });
}

void LineWorkers::PauseReplug() { replugGate_->RequestPause(); }

void LineWorkers::StopReplug() {
  replugGate_->Quit();
  SearchGate* gate = replugGate_.get();
  pump_([this, gate] {
    std::lock_guard lock(mutex_);
    return !replugThread_.joinable() || gate->Finished();
  });
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    thread = std::move(replugThread_);
  }
  if (thread.joinable()) thread.join();
}

void LineWorkers::StartPortSearch(int line) {
  std::unique_ptr<SearchSlot> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(searches_[static_cast<std::size_t>(line)]);
  }
  if (old) {
    old->gate.RequestPause();
    SearchGate* gate = &old->gate;
    pump_([gate] { return gate->Paused(); });
    std::lock_guard lock(mutex_);
    retiredSearches_.push_back(std::move(old));
  }
  auto slot = std::make_unique<SearchSlot>();
  SearchGate* gate = &slot->gate;
  slot->thread = std::thread([this, line, gate] {
    tWorkerLine = line;
    RunPortSearch(env_, line, *gate);
    gate->MarkFinished();
  });
  std::lock_guard lock(mutex_);
  searches_[static_cast<std::size_t>(line)] = std::move(slot);
}

void LineWorkers::PausePortSearchAndWait(int line) {
  SearchGate* gate = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (SearchSlot* slot = searches_[static_cast<std::size_t>(line)].get()) gate = &slot->gate;
  }
  if (gate == nullptr) return;
  gate->RequestPause();
  pump_([gate] { return gate->Paused(); });
}

void LineWorkers::ResumePortSearch(int line) {
  std::lock_guard lock(mutex_);
  if (SearchSlot* slot = searches_[static_cast<std::size_t>(line)].get()) slot->gate.Resume();
}

bool LineWorkers::PortSearchActive(int line) const {
  std::lock_guard lock(mutex_);
  const SearchSlot* slot = searches_[static_cast<std::size_t>(line)].get();
  return slot != nullptr && !slot->gate.Paused();
}

bool LineWorkers::StartJob(int line) {
  if (JobThreadRunning(line)) return false;
  std::unique_ptr<JobSlot> previous;
  auto slot = std::make_unique<JobSlot>();
  JobSlot* raw = slot.get();
  {
    std::lock_guard lock(mutex_);
    previous = std::move(jobs_[static_cast<std::size_t>(line)]);
  }
  if (previous && previous->thread.joinable()) previous->thread.join();  // it has returned
  const std::string place = env_.doc.Places().PlaceOf(line).value_or("");
  raw->thread = std::thread([this, line, raw, place] {
    tWorkerLine = line;
    {
      // Sleep and other claimants of this stick are held off while it runs.
      JobGuardScope guards(env_.platform.guards, place);
      RunDownloadJob(env_, line);
    }
    raw->done.store(true);
  });
  std::lock_guard lock(mutex_);
  jobs_[static_cast<std::size_t>(line)] = std::move(slot);
  return true;
}

bool LineWorkers::JobThreadRunning(int line) const {
  std::lock_guard lock(mutex_);
  const JobSlot* slot = jobs_[static_cast<std::size_t>(line)].get();
  return slot != nullptr && !slot->done.load();
}

bool LineWorkers::AnyJobThreadRunning() const { return JobThreadsRunning() > 0; }

int LineWorkers::JobThreadsRunning() const {
  std::lock_guard lock(mutex_);
  int running = 0;
  for (const auto& slot : jobs_) {
    if (slot && !slot->done.load()) ++running;
  }
  return running;
}

void LineWorkers::StopAll() {
  replugGate_->Quit();
  std::vector<SearchSlot*> searches;
  std::vector<JobSlot*> jobs;
  {
    std::lock_guard lock(mutex_);
    for (auto& s : searches_) {
      if (s) searches.push_back(s.get());
    }
    for (auto& s : retiredSearches_) searches.push_back(s.get());
    for (auto& j : jobs_) {
      if (j) jobs.push_back(j.get());
    }
  }
  for (SearchSlot* s : searches) s->gate.Quit();
  SearchGate* replug = replugGate_.get();
  pump_([&] {
    {
      std::lock_guard lock(mutex_);
      if (replugThread_.joinable() && !replug->Finished()) return false;
    }
    for (SearchSlot* s : searches) {
      if (s->thread.joinable() && !s->gate.Finished()) return false;
    }
    for (JobSlot* j : jobs) {
      if (j->thread.joinable() && !j->done.load()) return false;
    }
    return true;
  });
  std::thread replugThread;
  {
    std::lock_guard lock(mutex_);
    replugThread = std::move(replugThread_);
  }
  if (replugThread.joinable()) replugThread.join();
  for (SearchSlot* s : searches) {
    if (s->thread.joinable()) s->thread.join();
  }
  for (JobSlot* j : jobs) {
    if (j->thread.joinable()) j->thread.join();
  }
}

}  // namespace lx70
