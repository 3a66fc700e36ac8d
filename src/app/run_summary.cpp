#include "app/run_summary.h"

#include "app/app_texts.h"
#include "app/lumard_app.h"
#include "base/json_line.h"
#include "base/text.h"
#include "jobs/job_texts.h"
#include "jobs/line_record.h"
#include "platform/stick_identity.h"
#include "ui/lumard_view.h"
#include "ui/user_texts.h"

namespace lx70 {
namespace {

// The summary's texts in its language; values fill a text's placeholders.
struct Words {
  bool german;
  template <typename... Args>
  std::string operator()(AppText id, Args... args) const {
    if constexpr (sizeof...(Args) == 0) {
      return TextIn(id, german);
    } else {
      return FormatIn(id, german, args...);
    }
  }
};

bool FlashStarted(NvStage stage) {
  return stage == NvStage::Programmer || stage == NvStage::Restart || stage == NvStage::Restore;
}
bool FlashWritten(NvStage stage) { return stage == NvStage::Restart || stage == NvStage::Restore; }

bool Unfinished(const RunEnding& e) { return e.journal == JournalState::Read && e.stage != NvStage::Done; }

std::string Headline(const RunEnding& e, const Words& w) {
  switch (e.outcome) {
    case RunOutcome::Succeeded:
      return TextIn(JobText::Succeeded, w.german);
    case RunOutcome::Stopped:
      return w(AppText::SummaryStopped) + (e.reason.empty() ? "." : ": " + e.reason);
    case RunOutcome::NoStick:
      return w(AppText::SummaryNoStick);
    case RunOutcome::Busy:
      return e.busyHolder.empty() ? w(AppText::SummaryBusyHeld, e.busyPort.c_str())
                                  : w(AppText::SummaryBusyHeldBy, e.busyPort.c_str(), e.busyHolder.c_str());
    case RunOutcome::Failed:
      break;
  }
  return w(AppText::SummaryFailed) + (e.reason.empty() ? "." : ": " + e.reason);
}

std::string StickLine(const RunEnding& e, const Words& w) {
  switch (e.stick) {
    case StickPlace::Unknown:
      return {};
    case StickPlace::Firmware:
      if ((FlashWritten(e.stage) && Unfinished(e)) || e.resumedWithoutBackup) return w(AppText::StickFirmwareWritten);
      return w(AppText::StickFirmwareUnchanged);
    case StickPlace::Downloader: {
      std::string text = e.stickReset ? w(AppText::StickRestartedFromDownloader) : w(AppText::StickInDownloader);
      text += FlashStarted(e.stage) ? w(AppText::StickPartlyWritten) : w(AppText::StickNotChanged);
      return text;
    }
    case StickPlace::Programmer:
      return w(AppText::StickInProgrammer);
  }
  return {};
}

std::string NvLine(const RunEnding& e, const Words& w) {
  const std::string kept = e.backupPath + (e.backupTime.empty() ? "" : w(AppText::BackupTaken, e.backupTime.c_str()));
  if (e.journal == JournalState::Broken) {
    return w(AppText::NvJournalUnreadable, e.backupPath.c_str(), e.journalProblem.c_str());
  }
  if (Unfinished(e)) {
    return w(FlashStarted(e.stage) ? AppText::NvNotRestoredYet : AppText::NvUnchangedKept, kept.c_str());
  }
  if (e.resumedWithoutBackup) return w(AppText::NvNotRestoredNoBackup);
  if (e.stick == StickPlace::Programmer || (e.stick == StickPlace::Downloader && FlashStarted(e.stage))) {
    return w(AppText::NvNoBackupKnown);
  }
  std::string text = w(AppText::NvUnchanged);
  if (e.journal == JournalState::Read && !e.backupPath.empty()) text += w(AppText::NvLastBackup, kept.c_str());
  return text;
}

std::string NextLine(const RunEnding& e, const Words& w) {
  if (e.journal == JournalState::Broken) return w(AppText::NextCheckJournal);
  if (Unfinished(e)) return w(AppText::NextFinishUpdate);
  if (e.resumedWithoutBackup) return w(AppText::NextRestoreOwnBackup);
  if (e.stick == StickPlace::Programmer || (e.stick == StickPlace::Downloader && !e.stickReset)) {
    return w(AppText::NextWriteFirmware);
  }
  if (e.outcome == RunOutcome::Stopped) return w(AppText::NextUpdateStick);
  // Point to the action log only when one was written.
  if (e.logPath.empty()) return w(AppText::NextTryAgain);
  return w(AppText::NextSeeLogAndTryAgain);
}

StickPlace PlaceOf(ProtocolMode mode) {
  switch (mode) {
    case ProtocolMode::DmssDownload:
      return StickPlace::Downloader;
    case ProtocolMode::Streaming:
      return StickPlace::Programmer;
    default:
      return StickPlace::Firmware;
  }
}

}  // namespace

std::vector<std::string> NoStickHints(bool german) {
  const Words w{german};
  return {
      w(AppText::HintLookedFor, unsigned{kStickVendorId}),
      w(AppText::HintCable, unsigned{kStickVendorId}),
      w(AppText::HintUdevRule),
      w(AppText::HintUdevReload),
      w(AppText::HintDialout),
  };
}

std::vector<std::string> RunSummaryLines(const RunEnding& ending, bool german) {
  const Words w{german};
  // The updater's Chinese texts in the user's language.
  RunEnding e = ending;
  e.reason = UserMeaning(ending.reason, german);
  e.cause = UserMeaning(ending.cause, german);
  std::vector<std::string> lines;
  lines.push_back("lx70-updater: " + Headline(e, w));
  const auto add = [&](std::string_view label, const std::string& text) {
    if (!text.empty()) lines.push_back("  " + std::string(label) + text);
  };
  if (e.outcome == RunOutcome::NoStick) {
    for (const std::string& hint : NoStickHints(german)) lines.push_back("  " + hint);
    return lines;
  }
  if (e.outcome == RunOutcome::Busy) {
    add(w(AppText::LabelNext), w(AppText::NextEndThatProgram));
    return lines;
  }
  if (e.outcome == RunOutcome::Succeeded) return lines;
  if (!e.cause.empty() && e.cause != e.reason) add(w(AppText::LabelLastStatus), e.cause);
  add(w(AppText::LabelStick), StickLine(e, w));
  add(w(AppText::LabelNvItems), NvLine(e, w));
  add(w(AppText::LabelActionLog), e.logPath.empty() ? w(AppText::NoActionLog) : e.logPath);
  add(w(AppText::LabelNext), NextLine(e, w));
  return lines;
}

std::string RunEndingJson(const RunEnding& e, bool german) {
  std::string_view outcome = "failed";
  switch (e.outcome) {
    case RunOutcome::Succeeded: outcome = "succeeded"; break;
    case RunOutcome::Failed: outcome = "failed"; break;
    case RunOutcome::Stopped: outcome = "stopped"; break;
    case RunOutcome::NoStick: outcome = "no-stick"; break;
    case RunOutcome::Busy: outcome = "busy"; break;
  }
  std::string_view stick = "unknown";
  switch (e.stick) {
    case StickPlace::Unknown: stick = "unknown"; break;
    case StickPlace::Firmware: stick = "firmware"; break;
    case StickPlace::Downloader: stick = "downloader"; break;
    case StickPlace::Programmer: stick = "programmer"; break;
  }
  std::string_view nv = "unknown";
  if (e.outcome == RunOutcome::Succeeded) {
    nv = "restored";
  } else if (e.outcome == RunOutcome::Failed || e.outcome == RunOutcome::Stopped) {
    if (e.journal == JournalState::Broken) {
      nv = "journal-unreadable";
    } else if ((Unfinished(e) && FlashStarted(e.stage)) || e.resumedWithoutBackup ||
               (!Unfinished(e) && (e.stick == StickPlace::Programmer ||
                                   (e.stick == StickPlace::Downloader && FlashStarted(e.stage))))) {
      nv = "not-restored";
    } else {
      nv = "unchanged";
    }
  }
  JsonLine json("result");
  json.Number("exit", e.exitCode).Text("outcome", outcome).Text("reason", e.reason).Text("stick", stick).Text("nv", nv);
  if (e.backupPath.empty()) {
    json.Null("backup");
  } else {
    json.Text("backup", e.backupPath);
  }
  if (e.backupTime.empty()) {
    json.Null("backup_time");
  } else {
    json.Text("backup_time", e.backupTime);
  }
  if (e.logPath.empty()) {
    json.Null("log");
  } else {
    json.Text("log", e.logPath);
  }
  json.Bool("run_again_finishes", Unfinished(e) && e.outcome != RunOutcome::Succeeded);
  if (e.outcome == RunOutcome::Busy) json.Text("port", e.busyPort).Text("holder", e.busyHolder);
  return json.Texts("summary", RunSummaryLines(e, german)).Done();
}

std::string RunSummaryText(const RunEnding& ending, bool german) {
  std::string text;
  for (const std::string& line : RunSummaryLines(ending, german)) {
    text += line;
    text += '\n';
  }
  return text;
}

RunEnding EndingOfJob(CLumardApp& app, bool stopRequested, bool resumedJob, const UserPathMapper& userPath) {
  const auto toUser = [&](const std::string& path) { return userPath ? userPath(path) : path; };
  RunEnding e;
  CLumardView& view = app.View();
  const JobEndRecord end = view.LastJobEnd(0);
  const LineContext& line = app.Doc().Line(0);
  e.outcome = stopRequested || end.code == JobResult::Stopped ? RunOutcome::Stopped : RunOutcome::Failed;
  e.exitCode = 1;
  e.reason = end.text;
  // The line before the job's verdict often says what the stick answered;
  // the job's own opening status says nothing more.
  if (end.lastStatus != end.text && end.lastStatus != "Downloading..." &&
      end.lastStatus != "Gerät wird aktualisiert...") {
    e.cause = end.lastStatus;
  }
  // Without a FinishJob (the job was stopped at shut-down) the engine's
  // protocol is where the job left the stick.
  e.stick = PlaceOf(end.ended ? end.mode : line.engine.Mode());
  if (end.ended) {
    e.stickReset = end.code == JobResult::PassedRelease || end.code == JobResult::Stopped ||
                   end.code == JobResult::Failed;
    if (!end.logPath.empty()) e.logPath = toUser(end.logPath);
  }
  // A search since then knows better where the stick is.
  if (line.LeftIn() == StickLeftIn::Downloader) e.stick = StickPlace::Downloader;
  if (line.LeftIn() == StickLeftIn::Programmer) e.stick = StickPlace::Programmer;

  const std::string nvFile = line.record.Path(RecordPath::NvFile);
  e.backupPath = toUser(nvFile);
  NvJournal journal;
  std::string why;
  switch (ReadNvJournal(*view.Environment().platform.files, nvFile, &journal, &why)) {
    case NvJournalState::Missing:
      e.journal = JournalState::Missing;
      break;
    case NvJournalState::Read:
      e.journal = JournalState::Read;
      e.stage = journal.stage;
      e.backupTime = journal.time;
      break;
    case NvJournalState::Broken:
      e.journal = JournalState::Broken;
      e.journalProblem = why;
      break;
  }
  e.resumedWithoutBackup = resumedJob && !Unfinished(e) && e.journal != JournalState::Broken;
  return e;
}

}  // namespace lx70
