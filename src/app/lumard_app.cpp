#include "app/lumard_app.h"

#include "platform/file_system.h"
#include "platform/locale.h"

namespace lx70 {

CLumardApp::CLumardApp(const Platform& platform, FormControls& form, Dialogs& dialogs,
                       UiDispatcher& ui, std::string serviceCode)
    : platform_(platform),
      form_(form),
      dialogs_(dialogs),
      ui_(ui),
      serviceCode_(std::move(serviceCode)) {}

CLumardApp::~CLumardApp() {
  // The view goes first: its threads use the document.
  reportView_.store(nullptr);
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
  // Every port the document opens says once why it cannot be opened.
  portReports_ = std::make_unique<PortOpenReports>(
      *platform_.serial, settings.languageId == kLangGermanGermany, [this](int, const std::string& text) {
        if (portReportEcho_ != nullptr) {
          std::fprintf(portReportEcho_, "lx70-updater: %s\n", text.c_str());
          std::fflush(portReportEcho_);
        }
        if (CLumardView* view = reportView_.load()) view->AppendStatus(0, text, true);
      });
  platform_.serial = portReports_.get();
  doc_ = std::make_unique<CLumardDoc>(*platform_.serial, *platform_.clock, settings);
  frame_ = std::make_unique<CMainFrame>(*doc_, dialogs_, *platform_.files);
  // Before any worker exchanges anything.
  if (exchangeObserver_) {
    for (int line = 0; line < kLineCount; ++line) {
      doc_->Line(line).engine.SetExchangeObserver([observer = exchangeObserver_, line](const ExchangeRecord& record) {
        observer(line, record);
      });
    }
  }

  if (documentPath.empty()) {
    doc_->NewDocument(platform_.files->ProgramFilePath());
  } else if (!doc_->OpenDocumentFile(*platform_.files, dialogs_, documentPath)) {
    return {false, kExitRefused};
  }

  view_ = std::make_unique<CLumardView>(*doc_, platform_, form_, dialogs_, ui_);
  view_->SetFrameCloseHandler([this] { closeRequested_.store(true); });
  view_->SetLinesInUse(linesInUse_);
  reportView_.store(view_.get());
  session_ = std::make_unique<UpdaterSession>(platform_, form_, dialogs_, ui_);
  switch (session_->Start(*view_)) {
    case ViewStart::Run:
      break;
    case ViewStart::SecondCopy:
      // The updater's old "success" code for a second copy; scripted runs
      // tell it apart by secondCopy.
      return {false, kExitSuccess, true};
    case ViewStart::NoWorkFolderChain:
      return {false, kExitRefused};
  }
  if (showFrame) showFrame();
  return {true, kExitSuccess};
}

bool CLumardApp::Close() {
  if (closed_) return true;
  if (!closeAfterStop_) {
    switch (frame_->CloseRequest()) {
      case CloseAnswer::Stay:
        return false;
      case CloseAnswer::StopFirst:
        for (int line = 0; line < kLineCount; ++line) view_->RequestJobStop(line);
        closeAfterStop_ = true;
        break;
      case CloseAnswer::Now:
        break;
    }
  }
  // A job thread that is still ending (its flag already cleared) is waited
  // for while the form stays in use: the images go only after it.
  if (view_ && view_->AnyJobThreadRunning()) {
    closeAfterStop_ = true;
    return false;
  }
  if (view_) session_->Close(*view_);
  closed_ = true;
  return true;
}

bool CLumardApp::ReadyToClose() const {
  return closeAfterStop_ && !closed_ && !(view_ && view_->AnyJobThreadRunning());
}

}  // namespace lx70
