#include "ui/main_frame.h"

#include "base/text.h"
#include "ui/ui_texts.h"

namespace lx70 {

bool CMainFrame::Busy() const {
  for (int line = 0; line < kLineCount; ++line) {
    if (doc_.Line(line).running.load() == 1) return true;
  }
  return false;
}

CloseAnswer CMainFrame::CloseRequest() {
  if (!Busy()) return CloseAnswer::Now;
  const bool german = doc_.German();
  const BoxAnswer answer =
      dialogs_.OwnBox(InLanguage(UiText::ExitCaption, german), InLanguage(UiText::ExitWarning, german), BoxIcon::Stop,
                      BoxButtons::YesNo);
  return answer == BoxAnswer::Yes ? CloseAnswer::StopFirst : CloseAnswer::Stay;
}

bool CMainFrame::SaveDocument() {
  std::string path = doc_.DocumentPath();
  if (path.empty()) {
    std::optional<std::string> chosen = dialogs_.AskSaveFileName(kUntitledDocument);
    // An empty name is treated like a cancelled dialog, so the document is never asked to save to
    // an empty path.
    if (!chosen || chosen->empty()) return false;
    path = *chosen;
  }
  return doc_.SaveDocumentFile(files_, dialogs_, path);
}

std::string FileErrorText(FileErrorCause cause, std::string_view fileName) {
  const std::string name(fileName);
  switch (cause) {
    case FileErrorCause::None:
    case FileErrorCause::Generic:
      return Format("An unknown error occurred while accessing %s.", name.c_str());
    case FileErrorCause::FileNotFound:
      return Format("%s was not found.", name.c_str());
    case FileErrorCause::BadPath:
      return Format("%s contains an invalid path.", name.c_str());
    case FileErrorCause::TooManyOpenFiles:
      return Format("%s could not be opened because there are too many open files.", name.c_str());
    case FileErrorCause::AccessDenied:
      return Format("Access to %s was denied.", name.c_str());
    case FileErrorCause::InvalidFile:
      return Format("An invalid file handle was associated with %s.", name.c_str());
    case FileErrorCause::RemoveCurrentDir:
      return Format("%s could not be removed because it is the current directory.", name.c_str());
    case FileErrorCause::DirectoryFull:
      return Format("%s could not be created because the directory is full.", name.c_str());
    case FileErrorCause::BadSeek:
      return Format("Seek failed on %s.", name.c_str());
    case FileErrorCause::HardIo:
      return Format("A hardware I/O error was reported while accessing %s.", name.c_str());
    case FileErrorCause::SharingViolation:
      return Format("A sharing violation occurred while accessing %s.", name.c_str());
    case FileErrorCause::LockViolation:
      return Format("A locking violation occurred while accessing %s.", name.c_str());
    case FileErrorCause::DiskFull:
      return Format("Disk full while accessing %s.", name.c_str());
    case FileErrorCause::EndOfFile:
      return Format("An attempt was made to access %s past its end.", name.c_str());
    case FileErrorCause::ReadOnlyDisk:
      return Format("%s could not be written because the disk is read-only.", name.c_str());
  }
  return Format("An unknown error occurred while accessing %s.", name.c_str());
}

}  // namespace lx70
