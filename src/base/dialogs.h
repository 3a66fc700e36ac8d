// Message boxes, the file-error box and the save dialog, as the updater's
// logic asks for them. Each front end (terminal, --auto, Win32, the recording
// fake of the tests) implements this interface.
//
// Threads: any thread may call; the call returns only when the user (or the
// front end on the user's behalf) has answered, as a modal box would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lx70 {

// Caption of the updater's own boxes and the main window title.
inline constexpr std::string_view kUpdaterTitle = "LX70 Updater";
// Caption of the plain box: the program's name.
inline constexpr std::string_view kProgramName = "LX70Updater";

enum class BoxIcon { None, Exclamation, Error, Information, Stop };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

// Who owns the box: the main frame (the updater's own boxes), the form view,
// or nobody in particular (the plain box).
enum class BoxOwner { MainFrame, Form, Plain };

struct BoxRequest {
  BoxOwner owner = BoxOwner::Plain;
  std::string caption;
  std::string text;
  BoxButtons buttons = BoxButtons::Ok;
  BoxIcon icon = BoxIcon::Exclamation;
};

// The causes of a file error, numbered as the framework's file-error box
// knows them (0 none ... 14 end of file).
enum class FileErrorCause : int {
  None = 0,
  Generic = 1,
  FileNotFound = 2,
  BadPath = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidFile = 6,
  RemoveCurrentDir = 7,
  DirectoryFull = 8,
  BadSeek = 9,
  HardIo = 10,
  SharingViolation = 11,
  LockViolation = 12,
  DiskFull = 13,
  EndOfFile = 14,
  ReadOnlyDisk = 15,  // the file system is mounted read-only (write-protected)
};

// A sentence that names a cause the user can act on, a full or a read-only
// disk, in the user's language; empty for every other cause, whose texts
// stay as they were.
std::string WriteFailureCauseText(FileErrorCause cause, bool german);

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual BoxAnswer ShowBox(const BoxRequest& request) = 0;

  // The framework's standard file-error box for a failed open, read or write
  // of fileName.
  virtual void ShowFileError(FileErrorCause cause, std::string_view fileName) = 0;

  // The save dialog: the chosen file name, or nothing when cancelled.
  virtual std::optional<std::string> AskSaveFileName(std::string_view suggested) = 0;

  // The plain box: program's name as caption, OK, exclamation icon.
  void PlainBox(std::string_view text) {
    ShowBox({BoxOwner::Plain, std::string(kProgramName), std::string(text), BoxButtons::Ok,
             BoxIcon::Exclamation});
  }
  // The updater's own box, owned by the main frame.
  BoxAnswer OwnBox(std::string_view caption, std::string_view text, BoxIcon icon,
                   BoxButtons buttons = BoxButtons::Ok) {
    return ShowBox({BoxOwner::MainFrame, std::string(caption), std::string(text), buttons, icon});
  }
};

}  // namespace lx70
