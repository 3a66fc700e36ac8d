// LX70Updater.exe: the updater on Windows, in its Win32 form.
//
//   LX70Updater.exe [--sticks N] [DOCUMENT]   DOCUMENT: a document file of line
//                                            records; --sticks N: N lines at once
//
// Settings from the environment, as on Linux: LX70_SPC (the service
// programming code; never shown) and LX70_TIME_SCALE (tests and demos).
// The process ends with 0 after a successful update (from the job's own
// thread) or a refused second copy; a refused start ends with 2.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/lumard_app.h"
#include "app/service_code.h"
#include "platform/host.h"
#include "platform/win32/resources_win.h"
#include "platform/win32/wide_text.h"
#include "ui/win32/win32_form.h"

namespace {

using namespace lx70;

struct CommandLine {
  std::string document;  // the document named on the command line, or empty
  int sticks = 1;        // --sticks N: lines in use, 1 to 8
};

CommandLine ParseCommandLine() {
  CommandLine line;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return line;
  for (int i = 1; i < count; ++i) {
    const std::string word = Narrow(arguments[i]);
    if (word == "--sticks" && i + 1 < count) {
      line.sticks = std::clamp(std::atoi(Narrow(arguments[++i]).c_str()), 1, kLineCount);
    } else if (line.document.empty()) {
      line.document = word;
    }
  }
  LocalFree(arguments);
  return line;
}

void StartFailure(Dialogs& dialogs, const std::string& text) { dialogs.PlainBox(text); }

}  // namespace

int main() {
  Win32Form form;
  std::string error;
  if (!form.Create(&error)) {
    const std::wstring text = Widen(error);
    MessageBoxW(nullptr, text.c_str(), L"LX70Updater", MB_OK | MB_ICONERROR);
    return kExitRefused;
  }

  std::string serviceCode;
  if (!ChooseServiceCode(nullptr, std::getenv("LX70_SPC"), &serviceCode)) {
    StartFailure(form, std::string(kServiceCodeRefusal));
    return kExitRefused;
  }

  Win32Resources resources;
  HostOptions options;
  if (!TimeScaleFromEnvironment(&options.timeScale, &error)) {
    StartFailure(form, error);
    return kExitRefused;
  }
  options.resources = &resources;
  std::unique_ptr<HostPlatform> host = MakeHostPlatform(options, &error);
  if (!host) {
    StartFailure(form, error);
    return kExitRefused;
  }

  const CommandLine commandLine = ParseCommandLine();
  CLumardApp app(host->Get(), form, form, form, serviceCode);
  app.SetLinesInUse(commandLine.sticks);
  const AppStartResult started = app.InitInstance(commandLine.document, [&] { form.ShowFrame(); });
  if (!started.run) return started.exitCode;
  form.SetLines(commandLine.sticks, app.Doc().German());

  Win32Actions actions;
  actions.pressUpdate = [&] { app.View().StartJob(0); };
  actions.pressLine = [&](int line) {
    if (!app.View().JobThreadRunning(line) && !app.Doc().Line(line).Running()) app.View().StartJob(line);
  };
  actions.closeRequest = [&] { return app.Close(); };
  actions.save = [&] { app.Save(); };
  // A job's own request, or a confirmed close whose jobs have stopped.
  actions.closeRequested = [&] { return app.TakeFrameCloseRequest() || app.ReadyToClose(); };
  actions.privateMessage = [&] { app.View().OnPrivateMessage(); };
  form.Run(actions);
  return kExitSuccess;
}
