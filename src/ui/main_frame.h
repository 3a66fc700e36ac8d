// The main frame's own logic, free of any toolkit: the close request with
// its confirmation while an update runs, and the one accelerator it offers
// (Ctrl+S saves the document). The toolkit hosts the form and calls these.
//
// Threads: the user-interface thread only. The running flags it reads are
// written by job threads; a job that ends while the confirmation is open does
// not change the answer already being asked for.
#pragma once

#include <string>
#include <string_view>

#include "base/dialogs.h"
#include "jobs/lumard_doc.h"
#include "platform/file_system.h"

namespace lx70 {

// The name the save dialog suggests for a document never saved before.
inline constexpr std::string_view kUntitledDocument = "Untitled";

// What a close request decided.
enum class CloseAnswer {
  Now,        // nothing runs: close at once
  Stay,       // the user said No: everything goes on
  StopFirst,  // the user said Yes during an update: stop it, then close
};

class CMainFrame {
 public:
  CMainFrame(CLumardDoc& doc, Dialogs& dialogs, FileSystem& files)
      : doc_(doc), dialogs_(dialogs), files_(files) {}

  // Busy: the running flag of at least one line equals 1 (any other value
  // does not count).
  bool Busy() const;

  // The close request (close box, q, Ctrl+C, a closed terminal). Busy, it
  // asks Yes/No with the stop icon in the document's language (No is the
  // default button); No keeps everything as it is, Yes asks for the running
  // jobs to be stopped at a safe point before the frame closes, since
  // closing in the middle of a flash would leave the stick unusable.
  CloseAnswer CloseRequest();

  // Ctrl+S: the document's save. The first time (no document path yet) the
  // save dialog asks for a file name; cancelling it saves nothing. Later
  // saves go to the same file. true when the file was written.
  bool SaveDocument();

 private:
  CLumardDoc& doc_;
  Dialogs& dialogs_;
  FileSystem& files_;
};

// The framework's file-error text for a failed access to fileName.
std::string FileErrorText(FileErrorCause cause, std::string_view fileName);

}  // namespace lx70
