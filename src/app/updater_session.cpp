#include "app/updater_session.h"

#include <string>
#include <string_view>

#include "firmware/embedded_files.h"
#include "firmware/image_catalogue.h"
#include "host/connection_manager.h"
#include "host/folders.h"
#include "jobs/line_workers.h"
#include "jobs/lumard_doc.h"
#include "platform/file_system.h"
#include "platform/locale.h"
#include "ui/control_ids.h"
#include "ui/ui_texts.h"
#include "ui/user_texts.h"

namespace lx70 {

UpdaterSession::UpdaterSession(const Platform& platform, FormControls& form, Dialogs& dialogs, UiDispatcher& ui)
    : platform_(platform), form_(form), dialogs_(dialogs), ui_(ui) {}

ViewStart UpdaterSession::Start(CLumardView& view) {
  FileSystem& files = *platform_.files;
  CLumardDoc& doc = view.Document();

  // The form's texts in the system's language.
  view.SetGermanUi(platform_.locale->SystemDefaultLanguage() == kLangGermanGermany);
  if (view.GermanUi()) {
    view.ApplyGermanTexts();
  } else {
    view.ApplyEnglishTexts();
  }

  // One copy at a time.
  bool existed = false;
  instance_ = platform_.instances->Create(kInstanceMutexName, &existed);
  if (existed) {
    dialogs_.OwnBox(kUpdaterTitle, InLanguage(UiText::SecondCopy, view.GermanUi()), BoxIcon::Exclamation);
    instance_.reset();
    return ViewStart::SecondCopy;
  }

  // Line 1's option paths into their hidden fields.
  {
    const LineRecord& r = doc.Line(0).record;
    const std::string upgrade = r.Path(RecordPath::UpgradeFile);
    const std::string boot = r.Path(RecordPath::BootFile);
    const std::string defaultNv = r.Path(RecordPath::DefaultNvFile);
    const std::string nvFolder = r.Path(RecordPath::NvFolder);
    const std::string imageFolder = r.Path(RecordPath::ImageFolder);
    ui_.RunAndWait([&] {
      form_.SetText(control::kUpgradeFileEdit, upgrade);
      form_.SetText(control::kBootFileEdit, boot);
      form_.SetText(control::kDefaultNvFileEdit, defaultNv);
      form_.SetText(control::kNvFolderEdit, nvFolder);
      form_.SetText(control::kImageFolderEdit, imageFolder);
    });
  }

  // The start directory, without a length limit.
  view.SetStartDirectory(files.CurrentDirectory());

  // The folder chain up to the work folder.
  for (std::string_view folder : kWorkFolderChain) {
    if (!EnsureFolder(files, folder)) {
      dialogs_.PlainBox("source file path error!");
      instance_.reset();
      return ViewStart::NoWorkFolderChain;
    }
  }

  // The image set of every line in use is the work folder.
  for (int i = 0; i < view.LinesInUse(); ++i) SetWorkFolderImagePaths(doc.Line(i).record);

  // The embedded files, the connection manager stopped before the last.
  ConnectionManager& connectionManager = view.Connections();
  for (const EmbeddedFile& file : kEmbeddedFiles) {
    if (file.resourceId == kStopScriptResourceId) {
      connectionManager.WriteStopScript(view.GermanUi());
      connectionManager.FindConnectionManager();
      connectionManager.RunStopScript();
      continue;
    }
    view.WriteEmbeddedFile(file.resourceId, file.fileName);
  }

  // The choices a run starts with.
  doc.nvPolicy.store(static_cast<std::int32_t>(NvPolicy::RestoreRfAndImei));
  for (int i = 0; i < kLineCount; ++i) doc.Line(i).operationMode = static_cast<std::int32_t>(OperationMode::Download);

  // Icons of the start and stop buttons.
  ui_.RunAndWait([this] {
    form_.SetEnabled(control::kEraseBoot, false);
    for (int i = 0; i < kLineCount; ++i) {
      form_.SetPicture(control::StartButton(i), control::kIconArrow);
      form_.SetPicture(control::StopButton(i), control::kIconStop);
    }
  });

  // Each line's panel.
  for (int i = 0; i < kLineCount; ++i) {
    view.ShowPortLabel(i);
    view.ShowVersionTexts(i);
    view.UpdateLineControls(i, true);
  }

  // The panels' texts into the controls; UPDATE waits for the search.
  ui_.RunAndWait([this, &view] {
    for (int i = 0; i < kLineCount; ++i) {
      form_.SetText(control::PortLabelEdit(i), view.PortLabel(i));
      form_.SetText(control::FirmwareDisplayEdit(i), view.FirmwareDisplayText(i));
    }
    form_.SetEnabled(control::kUpdateButton, false);
  });

  // The re-plug thread.
  view.Workers().StartReplug();

  // A port search for every line with a DIAG port, and for every line
  // in use when there are several.
  for (int i = 0; i < kLineCount; ++i) {
    const bool inUse = view.LinesInUse() > 1 && i < view.LinesInUse();
    if (!inUse && doc.Line(i).record.DiagPort() == 0) {
      doc.Line(i).SetFirmwareVersion(kNoVersion);
      view.ShowVersionTexts(i);
    } else {
      view.StartPortSearch(i);
    }
  }
  return ViewStart::Run;
}

void UpdaterSession::Close(CLumardView& view) {
  if (closed_) return;
  closed_ = true;
  FileSystem& files = *platform_.files;

  // A job still streaming reads the images: it is stopped at its next safe
  // point and has ended before they go.
  for (int line = 0; line < kLineCount; ++line) view.RequestJobStop(line);
  ui_.PumpUntil([&view] { return !view.AnyJobThreadRunning(); });
  view.DeleteImageFiles();

  // The re-plug thread unloads the library when it returns.
  view.Workers().StopReplug();
  std::string library(kWorkFolder);
  if (FileInFolderExists(files, &library, kResetUsbFile)) files.Delete(library);

  view.RestartConnectionManagerIfFound();
  view.StopThreads();
  instance_.reset();
}

}  // namespace lx70
