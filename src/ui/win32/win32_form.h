// The updater's form on Windows: the main frame (a top-level window without
// a sizing border, menu, tool bar or status bar, icon 128, accelerator table
// 128 holding only Ctrl+S) hosting the form, the dialog template 101, as a
// child dialog. The toolkit behind FormControls, Dialogs and UiDispatcher of
// the Windows program.
//
// Threads: the thread that constructs the form is the user-interface
// thread; it creates the windows and runs the message loop. Workers reach it
// with RunAndWait, a sent window message: they wait until the task has run,
// and tasks sent by one thread run in order. Message boxes and the save
// dialog asked for on other threads are shown by the user-interface thread
// in the same way. Texts are UTF-8 on our side and UTF-16 in every call to
// the system.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/dialogs.h"
#include "ui/form_controls.h"
#include "ui/ui_dispatcher.h"
#include "ui/win32/resource_ids.h"

namespace lx70 {

struct Win32Actions {
  std::function<void()> pressUpdate;   // the UPDATE handler of line 1
  // With several lines: the UPDATE handler of a line (index); "Update all"
  // calls it for every line that is ready.
  std::function<void(int line)> pressLine;
  std::function<bool()> closeRequest;  // the frame's close request; true: the run is over
  std::function<void()> save;          // Ctrl+S
  // A job asked the frame to close (polled; true once per request).
  std::function<bool()> closeRequested;
  // The form's private window message (the user message plus 1).
  std::function<void()> privateMessage;
};

class Win32Form final : public FormControls, public Dialogs, public UiDispatcher {
 public:
  Win32Form();
  ~Win32Form() override;
  Win32Form(const Win32Form&) = delete;
  Win32Form& operator=(const Win32Form&) = delete;

  // Creates the frame and the form, both hidden, the frame sized to the
  // form. false with *error when the windows cannot be made.
  bool Create(std::string* error);
  // Shows and activates the frame (after the view's initial update).
  void ShowFrame();
  // Several lines in use (after Create): a list of the lines under line 1's
  // panel, one row each (port, ESN, stage or status, progress, result),
  // UPDATE updating the selected line and "Update all" beside it every
  // ready line; the frame grows to hold them. One line: nothing changes.
  void SetLines(int count, bool german);
  // The message loop: returns when the frame's close request said yes and
  // the frame is gone.
  void Run(const Win32Actions& actions);

  // The windows, as HWND values (null before Create).
  void* FrameWindow() const { return frame_; }
  void* FormWindow() const { return form_; }

  // ---- FormControls (user-interface thread)
  void SetText(int control, std::string_view text) override;
  std::string GetText(int control) override;
  void SetEnabled(int control, bool enabled) override;
  void SetProgressRange(int control, int low, int high) override;
  void SetProgressPosition(int control, int position) override;
  void SetPicture(int control, int bitmapId) override;
  void Redraw() override;

  // ---- Dialogs (any thread)
  BoxAnswer ShowBox(const BoxRequest& request) override;
  void ShowFileError(FileErrorCause cause, std::string_view fileName) override;
  std::optional<std::string> AskSaveFileName(std::string_view suggested) override;

  // ---- UiDispatcher
  void RunAndWait(const std::function<void()>& task) override;
  void PumpUntil(const std::function<bool()>& done) override;
  // Ends the process at once with exitCode (worker threads may still wait
  // for the user-interface thread, so nothing is torn down).
  void EndProcess(int exitCode) override;

  bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }

 private:
  struct WindowProcs;  // the window procedures, which call the two below
  std::intptr_t OnFrameMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  std::intptr_t OnFormMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  void* Control(int control) const;
  // Sizes the frame to fit the form exactly, its top left kept.
  void FitFrameToForm();
  // Loads a picture for the current DPI into a control; false when the
  // program does not carry it (the control keeps what it shows).
  bool ShowPicture(int control, int bitmapId);

  const std::thread::id uiThread_;
  void* instance_ = nullptr;
  void* frame_ = nullptr;
  // The frame as workers see it, for their sent tasks; null once it is gone.
  std::atomic<void*> taskWindow_{nullptr};
  void* form_ = nullptr;
  void* accelerators_ = nullptr;
  void* windowFont_ = nullptr;
  unsigned closeTimer_ = 0;
  const Win32Actions* actions_ = nullptr;
  // Texts of every control id set so far, hidden controls included (the
  // form template builds only the visible ones and the status pictures).
  std::map<int, std::string> texts_;
  // Pictures shown in controls, owned here (GDI objects), by control id,
  // and the resource each shows (loaded again when the DPI changes).
  std::map<int, void*> pictures_;
  std::map<int, void*> icons_;
  std::map<int, int> pictureIds_;
  // The DPI the form is drawn at (the frame's monitor's).
  unsigned dpi_ = 96;

  // Several lines: the list, the "Update all" button, the selected line,
  // the start states of the lines' own (windowless) start buttons and their
  // status pictures.
  void RefreshLine(int line);
  void FollowSelection();
  int lines_ = 1;
  bool german_ = false;
  void* lineList_ = nullptr;
  void* updateAll_ = nullptr;
  int selected_ = 0;
  std::map<int, bool> startEnabled_;
  std::map<int, int> linePictures_;
};

}  // namespace lx70
