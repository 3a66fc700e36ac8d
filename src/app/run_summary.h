// The closing summary of a run that did not end in success: what happened,
// where the stick was left, what became of its NV items and their backup,
// where the action log is, and what to do next. The front ends print it on
// standard error when they end (the form after it is closed, --auto at its
// end).
//
// RunEnding is plain data, so the words can be checked for any ending;
// EndingOfJob reads it from an application whose job is over.
//
// Threads: the user-interface thread, once the line's job has ended.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nv/nv_journal.h"

namespace lx70 {

class CLumardApp;

enum class RunOutcome {
  Succeeded,
  Failed,   // the job ended without success
  Stopped,  // the user stopped the job
  NoStick,  // no stick within the wait
  Busy,     // a stick was found, but another program holds its port
};

// Where the stick was when the run ended, as far as the updater knows.
enum class StickPlace { Unknown, Firmware, Downloader, Programmer };

enum class JournalState { Missing, Read, Broken };

struct RunEnding {
  RunOutcome outcome = RunOutcome::Failed;
  int exitCode = 1;
  std::string reason;  // the job's own failure text
  std::string cause;   // the status line shown just before it, when it says more
  StickPlace stick = StickPlace::Unknown;
  bool stickReset = false;       // the job's end restarted the stick
  bool resumedWithoutBackup = false;  // the job resumed an update of a stick no backup is known of
  JournalState journal = JournalState::Missing;
  NvStage stage = NvStage::Done;  // the journal's, when read
  std::string journalProblem;     // why it could not be read
  std::string backupPath;         // as the user names it
  std::string backupTime;
  std::string logPath;            // as the user names it; empty when none was written
  std::string busyPort;           // Busy: "COM7 (/dev/ttyUSB2)"
  std::string busyHolder;         // Busy: "ModemManager (pid 812)", when known
};

// The summary, one text per line, in English or German. The first line says
// what happened; the others are indented.
std::vector<std::string> RunSummaryLines(const RunEnding& ending, bool german);

// The summary as one text, each line ending in a line feed.
std::string RunSummaryText(const RunEnding& ending, bool german);

// The ending as the last event of a --json transcript:
//   {"event":"result","exit":1,"outcome":"failed","reason":"...",
//    "stick":"programmer","nv":"not-restored","backup":"...",
//    "backup_time":"...","log":"...","run_again_finishes":true,
//    "summary":["...", ...]}
// outcome: succeeded, failed, stopped, no-stick, busy; stick: firmware,
// downloader, programmer, unknown; nv: restored, not-restored, unchanged,
// journal-unreadable, unknown.
std::string RunEndingJson(const RunEnding& ending, bool german);

// What to check when no stick is found (info, the service commands and the
// updater's --wait share it).
std::vector<std::string> NoStickHints(bool german);

// Maps the updater's Windows paths to the names the user sees (the host's
// paths on Linux); identity when empty.
using UserPathMapper = std::function<std::string(std::string_view windowsPath)>;

// The ending of line 1's job as the application left it: the job's last
// FinishJob, the engine's protocol at that moment, the journal beside the
// line's NV backup. stopRequested: the user asked the job to stop.
// resumedJob: the job went on with an update the stick was left in (it was
// found in its downloader or programmer when UPDATE was pressed).
RunEnding EndingOfJob(CLumardApp& app, bool stopRequested, bool resumedJob, const UserPathMapper& userPath);

}  // namespace lx70
