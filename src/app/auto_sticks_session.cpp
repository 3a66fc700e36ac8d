// AutoSession's run of several sticks (--auto --sticks N).
#include <algorithm>
#include <chrono>
#include <set>
#include <string>

#include "app/app_texts.h"
#include "app/auto_session.h"
#include "base/text.h"
#include "ui/main_frame.h"
#include "ui/ui_texts.h"

namespace lx70 {
namespace {

constexpr std::chrono::milliseconds kServeBound{20};

// A line is ready once its stick is identified, or found in its downloader
// or programmer (a resumed update).
bool LineReady(const LineContext& line) {
  return line.State() == LineState::Identified || line.LeftIn() != StickLeftIn::None;
}

// A record without an end never passes, whatever its code; end() then reports that line as having
// started no update.
bool Passed(const JobEndRecord& end) {
  return end.ended && (end.code == JobResult::PassedKeep || end.code == JobResult::PassedRelease);
}

}  // namespace

void AutoSession::SetSticks(int count) {
  // A count of 0 becomes 1, and with 1 Run keeps to its single-stick path.
  sticks_ = std::clamp(count, 1, kLineCount);
  app_.SetLinesInUse(sticks_);
  if (sticks_ > 1) {
    // Status lines may arrive while InitInstance is still at work, so the history is empty until
    // the application has started.
    form_.FollowLines(sticks_, [this](int line) { return app_.Started() ? app_.View().StatusHistory(line) : std::string(); });
  }
}

// Run hands over to this loop, whose two phases are told apart by pressed: first it waits until
// every line is ready, then until no line has a job. No job starts early: with 2 of 3 lines ready,
// all three keep waiting.
int AutoSession::RunSticks(std::string_view documentPath) {
  const AppStartResult started = app_.InitInstance(documentPath, {});
  if (!started.run) return started.secondCopy ? kExitBusy : started.exitCode;
  CLumardDoc& doc = app_.Doc();
  CLumardView& view = app_.View();
  Clock& clock = doc.LineClock();
  const bool german = doc.German();
  const std::uint32_t searchStart = clock.TickCount();
  bool pressed = false;
  std::set<std::string> saidWaiting;
  auto anyInJob = [&] {
    for (int i = 0; i < sticks_; ++i) {
      if (view.JobThreadRunning(i) || doc.Line(i).Running()) return true;
    }
    return false;
  };
  // Closes the application before it reads the job records. One failure is enough for
  // kExitJobFailed: with 2 of 3 passed the closing note counts 2 of 3 and the run fails.
  auto end = [&] {
    app_.Close();
    int passed = 0;
    for (int i = 0; i < sticks_; ++i) {
      const JobEndRecord record = view.LastJobEnd(i);
      if (Passed(record)) {
        ++passed;
        form_.LineNote(i, TextIn(UiText::ResultPassed, german));
      } else {
        const std::string why = record.ended ? record.text : TextIn(AppText::NoUpdateStarted, german);
        form_.LineNote(i, TextIn(UiText::ResultFailed, german) + ": " + why);
      }
    }
    form_.Note(FormatIn(AppText::SticksUpdated, german, passed, sticks_));
    return passed == sticks_ ? kExitSuccess : kExitJobFailed;
  };

  while (true) {
    loop_.Serve(kServeBound);
    // Set by the constructor's exit handler when there is no endProcess to call.
    if (ended_) return *ended_;
    if (interrupts_.setJobRunning) {
      const bool inJob = pressed && anyInJob();
      // Renewed each turn, so that once the last job is over a signal ends the process by itself
      // again. Signals counted while no job runs are taken and dropped.
      interrupts_.setJobRunning(inJob);
      if (const unsigned count = interrupts_.take ? interrupts_.take() : 0; count > 0 && inJob) OnInterrupts(count);
    }
    if (app_.TakeFrameCloseRequest() && app_.Close()) return pressed ? end() : kExitJobFailed;
    if (pressed) {
      if (!anyInJob()) return end();
      continue;
    }
    // A stick for which no line is free is said to wait, once.
    for (const std::string& place : doc.Places().Waiting()) {
      if (!saidWaiting.insert(place).second) continue;
      form_.Note(FormatIn(AppText::AnotherStickWaits, german, place.c_str()));
    }
    int ready = 0;
    for (int i = 0; i < sticks_; ++i) ready += LineReady(doc.Line(i)) ? 1 : 0;
    if (ready == sticks_) {
      pressed = true;
      // Deferred before the jobs' threads exist (see AutoSession::Run).
      if (interrupts_.setJobRunning) interrupts_.setJobRunning(true);
      for (int i = 0; i < sticks_; ++i) {
        form_.LineNote(i, "press UPDATE");
        view.StartJob(i);
      }
      continue;
    }
    // Tested after readiness, so sticks that become ready in the last turn still start. The
    // unsigned difference survives a wrap of the tick count: from 4294967000 to 704 it is 1000 ms.
    if (searchBoundMs_ && clock.TickCount() - searchStart >= *searchBoundMs_) {
      form_.Note(ready == 0 ? TextIn(AppText::NoStickFound, german)
                            : FormatIn(AppText::OnlySomeSticksFound, german, ready, sticks_));
      app_.Close();
      RunEnding ending;
      ending.outcome = RunOutcome::NoStick;
      ending.exitCode = kExitNoStick;
      return End(std::move(ending));
    }
  }
}

}  // namespace lx70
