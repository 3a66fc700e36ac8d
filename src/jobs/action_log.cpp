#include "jobs/action_log.h"

#include "base/text.h"
#include "host/folders.h"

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

void WriteActionLog(FileSystem& files, Clock& clock, std::string_view startDirectory, int lineNumber,
                    std::string_view text) {
  const std::string stamp = ActionLogStamp(clock.Now());
  EnsureFolder(files, std::string(startDirectory) + "\\Logs");
  auto file = files.Open(ActionLogPath(startDirectory, lineNumber, stamp), FileAccess::Write, FileShare::DenyNone);
  if (!file) return;
  // Text mode: each line feed goes out as CR LF, whatever precedes it.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  if (!out.empty()) file->Write(out.data(), out.size());
  file->Close();
}

}  // namespace lx70
