#include "app/lumard_app.h"

#include "firmware/image_catalogue.h"
#include "host/folders.h"
#include "platform/file_system.h"
#include "platform/locale.h"

namespace lx70 {

CLumardApp::CLumardApp(const Platform& platform, FormControls& form, Dialogs& dialogs,
                       UiDispatcher& ui, std::string serviceCode)
    : platform_(platform), form_(form), dialogs_(dialogs), ui_(ui), serviceCode_(std::move(serviceCode)) {}

CLumardApp::~CLumardApp() {
  // The view goes first: its threads use the document.
  view_.reset();
  frame_.reset();
  doc_.reset();
}

AppStartResult CLumardApp::InitInstance(std::string_view documentPath,
                                        const std::function<void()>& showFrame) {
  // The framework's ActiveX hosting, control look and profile settings serve
  // none of the updater's functions and are left out.
  DocumentSettings settings;
  settings.languageId = platform_.locale->SystemDefaultLanguage();
  settings.serviceCode = serviceCode_;
  doc_ = std::make_unique<CLumardDoc>(*platform_.serial, *platform_.clock, settings);
  frame_ = std::make_unique<CMainFrame>(*doc_, dialogs_, *platform_.files);

  if (documentPath.empty()) {
    doc_->NewDocument(platform_.files->ProgramFilePath());
  } else if (!doc_->OpenDocumentFile(*platform_.files, dialogs_, documentPath)) {
    return {false, kExitRefused};
  }

  view_ = std::make_unique<CLumardView>(*doc_, platform_, form_, dialogs_, ui_);
  view_->SetFrameCloseHandler([this] { closeRequested_.store(true); });
  const ViewStartResult started = view_->OnInitialUpdate();
  if (!started.run) {
    // The view ends a second copy and a broken folder chain alike with its
    // code; only the second copy finds the work folder there (its first copy
    // made it), and only it keeps the updater's old "success" code.
    const bool secondCopy = FolderExists(*platform_.files, kWorkFolder) == 1;
    return {false, secondCopy ? started.exitCode : kExitRefused};
  }
  if (showFrame) showFrame();
  return {true, kExitSuccess};
}

bool CLumardApp::Close() {
  if (closed_) return true;
  if (!frame_->CloseRequest()) return false;
  if (view_) view_->OnDestroy();
  closed_ = true;
  return true;
}

}  // namespace lx70
