#include "app/auto_session.h"

#include <chrono>

#include "app/app_texts.h"
#include "platform/clock.h"

namespace lx70 {
namespace {

// How long the loop waits for a worker's task before it looks at the state
// again; the state it looks at only changes through those tasks.
constexpr std::chrono::milliseconds kServeBound{20};

}  // namespace

AutoSession::AutoSession(const Platform& platform, std::string serviceCode, std::FILE* out,
                         std::function<void(int)> endProcess, bool resume, InterruptHooks interrupts,
                         AutoOutput output)
    : clock_(*platform.clock),
      interrupts_(std::move(interrupts)),
      form_(loop_, out, output),
      app_(platform, form_, form_, loop_, std::move(serviceCode)) {
  form_.AnswerYes(resume);
  if (output.verbose) {
    app_.SetExchangeObserver([this](int line, const ExchangeRecord& record) {
      if (line == 0) form_.Exchange(record.name, record.ms, record.ok);
    });
  }
  // The job ends the process after its success box: the transcript's end
  // comes first.
  loop_.SetExitHandler([this, endProcess = std::move(endProcess)](int code) {
    if (code == kExitSuccess && app_.Started()) {
      const LineContext& line = app_.Doc().Line(0);
      form_.Updated(line.FirmwareVersion(), line.VersionSlot(kSlotWindows), line.VersionSlot(kSlotMac));
      // The job's own record, for where its backup and log are kept.
      RunEnding ending = EndingOfJob(app_, false, resumedJob_, userPath_);
      ending.reason.clear();
      ending.cause.clear();
      ending.outcome = RunOutcome::Succeeded;
      ending.exitCode = kExitSuccess;
      ending.stick = StickPlace::Firmware;
      Report(ending);
    }
    if (endProcess) {
      endProcess(code);
    } else {
      ended_ = code;
    }
  });
}

void AutoSession::Report(const RunEnding& ending) {
  const bool german = app_.Doc().German();
  form_.Result(RunEndingJson(ending, german));
  // The summary is for people: after a failure always, after a success only
  // when the transcript said nothing (-q).
  if (summaryOut_ != nullptr && (ending.outcome != RunOutcome::Succeeded || form_.Output().quiet)) {
    const std::string text = RunSummaryText(ending, german);
    std::fwrite(text.data(), 1, text.size(), summaryOut_);
    std::fflush(summaryOut_);
  }
}

void AutoSession::OnInterrupts(unsigned count) {
  const bool german = app_.Doc().German();
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t now = clock_.TickCount();
    if (stopRequested_) {
      form_.Note(TextIn(AppText::StopsAtNextSafePoint, german));
    } else if (warned_ && now - warnedAt_ <= kSecondSignalWindowMs) {
      stopRequested_ = true;
      // The same stop request as a confirmed close; the status says so.
      for (int line = 0; line < sticks_; ++line) app_.View().RequestJobStop(line);
    } else {
      warned_ = true;
      warnedAt_ = now;
      form_.Note(TextIn(AppText::SecondSignalStops, german));
    }
  }
}

int AutoSession::End(RunEnding ending) {
  Report(ending);
  const int code = ending.exitCode;
  ending_ = std::move(ending);
  return code;
}

int AutoSession::EndOfJob() {
  app_.Close();
  return End(EndingOfJob(app_, stopRequested_, resumedJob_, userPath_));
}

int AutoSession::Run(std::string_view documentPath) {
  if (sticks_ > 1) return RunSticks(documentPath);
  // Status lines can arrive during the initial update already (the port
  // search starts there).
  form_.SetStatusHistorySource(
      [this] { return app_.Started() ? app_.View().StatusHistory(0) : std::string(); });
  const AppStartResult started = app_.InitInstance(documentPath, {});
  // A script must never take a refused second copy for a success.
  if (!started.run) return started.secondCopy ? kExitBusy : started.exitCode;

  bool pressed = false;
  Clock& clock = app_.Doc().LineClock();
  const std::uint32_t searchStart = clock.TickCount();
  while (true) {
    loop_.Serve(kServeBound);
    if (ended_) return *ended_;
    if (interrupts_.setJobRunning) {
      const bool inJob = pressed && (app_.View().JobThreadRunning(0) || app_.Doc().Line(0).Running());
      interrupts_.setJobRunning(inJob);
      if (const unsigned count = interrupts_.take ? interrupts_.take() : 0; count > 0 && inJob) OnInterrupts(count);
    }
    if (app_.TakeFrameCloseRequest() && app_.Close()) return pressed ? EndOfJob() : kExitJobFailed;
    if (!pressed) {
      if (searchBoundMs_ && !form_.UpdateEnabled() && clock.TickCount() - searchStart >= *searchBoundMs_) {
        form_.Note(TextIn(AppText::NoStickFound, app_.Doc().German()));
        app_.Close();
        RunEnding ending;
        ending.outcome = RunOutcome::NoStick;
        ending.exitCode = kExitNoStick;
        return End(std::move(ending));
      }
      if (form_.UpdateEnabled()) {
        pressed = true;
        const LineContext& line = app_.Doc().Line(0);
        const auto orNull = [](std::string text) { return text.empty() ? std::string(kNoVersion) : text; };
        form_.Found("COM" + std::to_string(line.record.DiagPort()), orNull(line.FirmwareVersion()),
                    orNull(line.VersionSlot(kSlotWindows)), orNull(line.VersionSlot(kSlotMac)));
        form_.Note("press UPDATE");
        resumedJob_ = app_.Doc().Line(0).LeftIn() != StickLeftIn::None;
        // Deferred before the job's thread exists: a signal must never end
        // the process under a job that has begun talking to the stick.
        if (interrupts_.setJobRunning) interrupts_.setJobRunning(true);
        app_.View().StartJob(0);
      }
      continue;
    }
    // A successful job ends the run itself (above); a job that is over
    // without that ended in failure, as did an UPDATE that started none.
    if (!app_.View().JobThreadRunning(0) && !app_.Doc().Line(0).Running()) {
      if (ended_) return *ended_;
      return EndOfJob();
    }
  }
}

}  // namespace lx70
