// The action log: a line's status history written to a new text file when a
// job ends through FinishJob, so that a failed update can be examined later.
//
// Threads: the job thread that calls FinishJob. Logs of different lines have
// different names; two logs of one line within the same second share a name
// and the later replaces the earlier.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace lx70 {

// Year, month, day, hour, minute, second in plain decimal, no leading zeros,
// no separators: 2010-11-08 09:05:07 gives "2010118957". Different times can
// give one stamp (2010-01-11 10:05:07 and 2010-11-01 10:05:07).
std::string ActionLogStamp(const LocalTime& time);

// "%s\Logs\ActionLog%d_%s.txt" for the start directory, line number and stamp.
std::string ActionLogPath(std::string_view startDirectory, int lineNumber, std::string_view stamp);

// Writes text (UTF-8, every line feed as CR LF, no byte-order mark) to
// "<startDirectory>\Logs\ActionLog<lineNumber>_<stamp>.txt", replacing a file
// of that name; lineNumber is 1 to 8. The logs folder is made with
// EnsureFolder first (parents are not created). No limit on the start
// directory's length; an empty one puts the logs at "\Logs" on the current
// drive. false when the file could not be created or written whole, with
// *failure saying which file and why, for the caller to report; true with
// *written set to the log's path.
struct ActionLogFailure {
  std::string path;
  FileErrorCause cause = FileErrorCause::None;
};
bool WriteActionLog(FileSystem& files, Clock& clock, std::string_view startDirectory, int lineNumber,
                    std::string_view text, ActionLogFailure* failure = nullptr, std::string* written = nullptr);

// "The action log <path> could not be written (file error N)", or German.
std::string ActionLogFailureText(const ActionLogFailure& failure, bool german);

}  // namespace lx70
