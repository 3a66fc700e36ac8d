#include "app/run_summary.h"

#include "app/lumard_app.h"
#include "base/json_line.h"
#include "base/text.h"
#include "jobs/line_record.h"
#include "ui/lumard_view.h"
#include "ui/user_texts.h"

namespace lx70 {
namespace {

struct Words {
  bool german;
  std::string operator()(std::string_view english, std::string_view germanText) const {
    return std::string(german ? germanText : english);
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
      return w("The update was successful.", "Das Update wurde erfolgreich durchgeführt.");
    case RunOutcome::Stopped:
      return w("The update was stopped", "Das Update wurde angehalten") + (e.reason.empty() ? "." : ": " + e.reason);
    case RunOutcome::NoStick:
      return w("No stick found.", "Kein Gerät gefunden.");
    case RunOutcome::Busy:
      return w("The stick is busy: ", "Das Gerät ist belegt: ") + e.busyPort +
             (e.busyHolder.empty() ? w(" is held by another program.", " wird von einem anderen Programm benutzt.")
                                   : w(" is held by ", " wird benutzt von ") + e.busyHolder + ".");
    case RunOutcome::Failed:
      break;
  }
  return w("The update failed", "Das Update ist fehlgeschlagen") + (e.reason.empty() ? "." : ": " + e.reason);
}

std::string StickLine(const RunEnding& e, const Words& w) {
  switch (e.stick) {
    case StickPlace::Unknown:
      return {};
    case StickPlace::Firmware:
      if (FlashWritten(e.stage) && Unfinished(e)) {
        return w("in its normal firmware; the new firmware is written.",
                 "in seiner normalen Firmware; die neue Firmware ist geschrieben.");
      }
      if (e.resumedWithoutBackup) {
        return w("in its normal firmware; the new firmware is written.",
                 "in seiner normalen Firmware; die neue Firmware ist geschrieben.");
      }
      return w("in its normal firmware; its firmware was not changed.",
               "in seiner normalen Firmware; seine Firmware wurde nicht verändert.");
    case StickPlace::Downloader: {
      std::string text = e.stickReset ? w("restarted from its downloader", "aus seinem Downloader neu gestartet")
                                      : w("in its downloader", "in seinem Downloader");
      if (!FlashStarted(e.stage)) {
        text += w("; its firmware was not changed.", "; seine Firmware wurde nicht verändert.");
      } else {
        text += w("; its firmware may be only partly written.", "; seine Firmware ist womöglich nur teilweise geschrieben.");
      }
      return text;
    }
    case StickPlace::Programmer:
      return w("in its flash programmer (or unplugged there); its firmware may be only partly written.",
               "in seinem Flash-Programmierer (oder dort abgezogen); seine Firmware ist womöglich nur teilweise "
               "geschrieben.");
  }
  return {};
}

std::string NvLine(const RunEnding& e, const Words& w) {
  const std::string kept = e.backupPath + (e.backupTime.empty() ? "" : w(" (taken ", " (vom ") + e.backupTime + ")");
  if (e.journal == JournalState::Broken) {
    return w("their backup ", "ihre Sicherung ") + e.backupPath +
           w(" stays as it is; its journal cannot be read: ", " bleibt wie sie ist; ihr Journal ist nicht lesbar: ") +
           e.journalProblem + ".";
  }
  if (Unfinished(e)) {
    if (FlashStarted(e.stage)) {
      return w("not restored yet; their backup is kept in ", "noch nicht zurückgeschrieben; ihre Sicherung liegt in ") +
             kept + ".";
    }
    return w("unchanged in the stick; their backup is kept in ", "im Gerät unverändert; ihre Sicherung liegt in ") +
           kept + ".";
  }
  if (e.resumedWithoutBackup) {
    return w("not restored: no backup of them is known.",
             "nicht zurückgeschrieben: keine Sicherung von ihnen ist bekannt.");
  }
  if (e.stick == StickPlace::Programmer || (e.stick == StickPlace::Downloader && FlashStarted(e.stage))) {
    return w("no backup of them is known; they cannot be restored.",
             "keine Sicherung von ihnen ist bekannt; sie können nicht zurückgeschrieben werden.");
  }
  std::string text = w("unchanged in the stick.", "im Gerät unverändert.");
  if (e.journal == JournalState::Read && !e.backupPath.empty()) {
    text += w(" The last finished backup is ", " Die letzte abgeschlossene Sicherung ist ") + kept + ".";
  }
  return text;
}

std::string NextLine(const RunEnding& e, const Words& w) {
  if (e.journal == JournalState::Broken) {
    return w("check the backup and its journal; the updater does not start an update while the journal cannot be "
             "read.",
             "Sicherung und Journal prüfen; solange das Journal nicht lesbar ist, beginnt der Updater kein Update.");
  }
  if (Unfinished(e)) return w("run lx70-updater again to finish the update.",
                              "lx70-updater erneut starten, um das Update abzuschließen.");
  if (e.resumedWithoutBackup) {
    return w("write the NV items back from a backup of your own with lx70-updater nv-restore FILE.",
             "die NV-Einträge aus einer eigenen Sicherung mit lx70-updater nv-restore DATEI zurückschreiben.");
  }
  if (e.stick == StickPlace::Programmer || (e.stick == StickPlace::Downloader && !e.stickReset)) {
    return w("run lx70-updater again to write the firmware (with --auto: --auto --resume); the NV items cannot be "
             "restored.",
             "lx70-updater erneut starten, um die Firmware zu schreiben (mit --auto: --auto --resume); die "
             "NV-Einträge können nicht zurückgeschrieben werden.");
  }
  if (e.outcome == RunOutcome::Stopped) {
    return w("run lx70-updater again to update the stick.", "lx70-updater erneut starten, um das Gerät zu aktualisieren.");
  }
  // Point to the action log only when one was written.
  if (e.logPath.empty()) {
    return w("run lx70-updater again to try once more.",
             "lx70-updater erneut starten, um es noch einmal zu versuchen.");
  }
  return w("see the action log; then run lx70-updater again to try once more.",
           "das Aktionsprotokoll ansehen; dann lx70-updater erneut starten, um es noch einmal zu versuchen.");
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
  // Short lines: they end up on an 80-column terminal, indented.
  return {
      w("Looked for a USB device of vendor 2F3C with serial ports. Check:",
        "Gesucht: ein USB-Gerät des Herstellers 2F3C mit seriellen Schnittstellen."),
      w("- the cable: is the stick plugged in, does lsusb list 2f3c?",
        "- das Kabel: steckt das Gerät, zeigt lsusb 2f3c?"),
      w("- the udev rule 70-lx70-updater.rules: is the package installed?",
        "- die udev-Regel 70-lx70-updater.rules: ist das Paket installiert?"),
      w("  (sudo udevadm control --reload, then plug the stick in again)",
        "  (sudo udevadm control --reload, dann das Gerät neu einstecken)"),
      w("- the group dialout: are you in it (id -nG), or logged in here?",
        "- die Gruppe dialout: sind Sie darin (id -nG) oder hier angemeldet?"),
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
    add(w("Next: ", "Nächster Schritt: "),
        w("end that program (or wait until it lets go of the port), then run lx70-updater again.",
          "das Programm beenden (oder warten, bis es die Schnittstelle freigibt), dann lx70-updater erneut "
          "starten."));
    return lines;
  }
  if (e.outcome == RunOutcome::Succeeded) return lines;
  if (!e.cause.empty() && e.cause != e.reason) add(w("Last status: ", "Letzter Status: "), e.cause);
  add(w("The stick: ", "Das Gerät: "), StickLine(e, w));
  add(w("NV items: ", "NV-Einträge: "), NvLine(e, w));
  add(w("Action log: ", "Aktionsprotokoll: "),
      e.logPath.empty() ? w("none was written.", "keines wurde geschrieben.") : e.logPath);
  add(w("Next: ", "Nächster Schritt: "), NextLine(e, w));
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
