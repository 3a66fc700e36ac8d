#include "jobs/action_log.h"

#include "base/text.h"
#include "host/folders.h"
#include "jobs/job_texts.h"

namespace lx70 {

std::string ActionLogStamp(const LocalTime& t) {
  return Format("%d%d%d%d%d%d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string ActionLogPath(std::string_view startDirectory, int lineNumber, std::string_view stamp) {
  std::string path(startDirectory);
  path += "\\Logs\\ActionLog";
  path += std::to_string(lineNumber);
  path += '_';
  path += stamp;
  path += ".txt";
  return path;
}

std::string ActionLogFailureText(const ActionLogFailure& failure, bool german) {
  std::string text =
      FormatIn(JobText::ActionLogUnwritten, german, failure.path.c_str(), static_cast<int>(failure.cause));
  const std::string named = WriteFailureCauseText(failure.cause, german);
  if (!named.empty()) text += ". " + named.substr(0, named.size() - 1);  // the caller ends the sentence
  return text;
}

bool WriteActionLog(FileSystem& files, Clock& clock, std::string_view startDirectory, int lineNumber,
                    std::string_view text, ActionLogFailure* failure, std::string* written) {
  const std::string stamp = ActionLogStamp(clock.Now());
  EnsureFolder(files, std::string(startDirectory) + "\\Logs");
  const std::string path = ActionLogPath(startDirectory, lineNumber, stamp);
  FileErrorCause cause = FileErrorCause::Generic;
  auto fail = [&] {
    if (failure != nullptr) *failure = ActionLogFailure{path, cause};
    return false;
  };
  auto file = files.Open(path, FileAccess::Write, FileShare::DenyNone, &cause);
  if (!file) return fail();
  // Text mode: each line feed goes out as CR LF, whatever precedes it.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  cause = FileErrorCause::Generic;
  if (!out.empty() && !file->Write(out.data(), out.size(), &cause)) {
    file->Close();
    return fail();
  }
  cause = FileErrorCause::Generic;
  if (!file->Close(&cause)) return fail();
  if (written != nullptr) *written = path;
  return true;
}

}  // namespace lx70
