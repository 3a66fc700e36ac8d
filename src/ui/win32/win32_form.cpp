#include "ui/win32/win32_form.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "platform/win32/wide_text.h"
#include "ui/control_ids.h"
#include "ui/form_layout.h"
#include "ui/main_frame.h"
#include "ui/ui_texts.h"

namespace lx70 {
namespace {

constexpr wchar_t kFrameClass[] = L"LX70UpdaterFrame";
// A task sent by a worker: lParam points at the std::function to run.
constexpr UINT kRunTaskMessage = WM_APP + 7;
// The private message of the form (the user message plus 1).
constexpr UINT kPrivateMessage = WM_USER + 1;
constexpr UINT_PTR kCloseRequestTimer = 1;
// How often the frame looks for a close that a job asked for.
constexpr UINT kCloseRequestPollMs = 100;
// Bound of one wait in PumpUntil: the predicate is a plain flag that a
// worker sets without a message.
constexpr DWORD kPumpSliceMs = 5;
// Red of the warning texts.
constexpr COLORREF kWarningRed = RGB(255, 40, 0);

HWND Hwnd(void* window) { return static_cast<HWND>(window); }

// WM_DPICHANGED: the frame moved to a monitor of another DPI (or the DPI
// was changed); Windows 8.1 on.
constexpr UINT kDpiChangedMessage = 0x02E0;
constexpr unsigned kBaseDpi = 96;
// The button icons' and status pictures' sizes at 96 DPI.
constexpr int kButtonIconPixels = 32;
constexpr int kStatusPicturePixels = 16;

// A function of user32 that older Windows lacks, or null.
template <typename Function>
Function User32Function(const char* name) {
  const FARPROC address = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
  Function function = nullptr;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// The DPI a window is drawn at: its monitor's where the system tells it
// (Windows 10), else the system's.
unsigned WindowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

int ForDpi(int pixelsAt96, unsigned dpi) { return MulDiv(pixelsAt96, static_cast<int>(dpi), kBaseDpi); }

bool IsWarningText(int id) {
  return id == control::kWarning1 || id == control::kWarning2 || id == control::kWarning3 ||
         id == control::kWarningHidden;
}

bool IsButton(HWND control) {
  // A class name too long for the buffer is cut to 15 characters and so cannot match. Window class
  // names ignore case, hence the comparison that does too.
  wchar_t name[16] = {};
  GetClassNameW(control, name, 16);
  return lstrcmpiW(name, L"Button") == 0;
}

UINT BoxFlags(const BoxRequest& request) {
  // No is the default of every question (stopping a running update, going
  // on without an NV backup): Enter alone never says Yes.
  UINT flags = request.buttons == BoxButtons::YesNo ? MB_YESNO | MB_DEFBUTTON2 : MB_OK;
  switch (request.icon) {
    case BoxIcon::None: break;
    case BoxIcon::Exclamation: flags |= MB_ICONEXCLAMATION; break;
    case BoxIcon::Error: flags |= MB_ICONERROR; break;
    case BoxIcon::Information: flags |= MB_ICONINFORMATION; break;
    case BoxIcon::Stop: flags |= MB_ICONSTOP; break;
  }
  return flags;
}

}  // namespace

// Nested in the class, so that these callbacks, which Windows needs as plain functions, can reach
// its private members.
struct Win32Form::WindowProcs {
  static LRESULT CALLBACK Frame(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Carries the pointer passed as the last argument of CreateWindowExW. frame_ is set here
    // because OnFrameMessage needs it for the messages that arrive before CreateWindowExW returns.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      auto* form = static_cast<Win32Form*>(create->lpCreateParams);
      form->frame_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Windows sends some messages, such as WM_GETMINMAXINFO, before WM_NCCREATE, when no object is
    // attached yet.
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->OnFrameMessage(message, wParam, lParam);
  }
  static INT_PTR CALLBACK Form(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is the object given to CreateDialogParamW. Messages before this one find no object
    // and get FALSE, the dialog's default handling. TRUE lets Windows set the first focus.
    if (message == WM_INITDIALOG) {
      reinterpret_cast<Win32Form*>(lParam)->form_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
      return TRUE;
    }
    auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return FALSE;
    return self->OnFormMessage(message, wParam, lParam);
  }
};

// The constructing thread is recorded as the user-interface thread. Windows belong to the thread
// that creates them, so Create and Run have to be called on it too.
Win32Form::Win32Form() : uiThread_(std::this_thread::get_id()) {}

Win32Form::~Win32Form() {
  // The windows go first, so no control still uses a picture, icon or font when it is deleted
  // below. WM_NCDESTROY clears frame_, so a frame the user has closed is not destroyed twice.
  if (frame_ != nullptr && IsWindow(Hwnd(frame_))) DestroyWindow(Hwnd(frame_));
  for (auto& [id, picture] : pictures_) DeleteObject(static_cast<HGDIOBJ>(picture));
  for (auto& [id, icon] : icons_) DestroyIcon(static_cast<HICON>(icon));
  if (windowFont_ != nullptr) DeleteObject(static_cast<HGDIOBJ>(windowFont_));
}

bool Win32Form::Create(std::string* error) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  instance_ = instance;

  INITCOMMONCONTROLSEX common{};
  common.dwSize = sizeof common;
  common.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&common);

  WNDCLASSEXW frameClass{};
  frameClass.cbSize = sizeof frameClass;
  frameClass.lpfnWndProc = &WindowProcs::Frame;
  frameClass.hInstance = instance;
  frameClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(win32_resource::kFrame));
  frameClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(win32_resource::kFrame), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON),
                                                     GetSystemMetrics(SM_CYSMICON), 0));
  frameClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
  frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  frameClass.lpszClassName = kFrameClass;
  if (RegisterClassExW(&frameClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    *error = "cannot register the frame's window class";
    return false;
  }

  // The framework's frame style without the sizing border (and without
  // scroll bars); minimise and maximise boxes stay. No menu.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                      WS_CLIPCHILDREN;
  const std::wstring title = Widen(kUpdaterTitle);
  HWND frame = CreateWindowExW(0, kFrameClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (frame == nullptr) {
    *error = "cannot create the main frame";
    return false;
  }
  taskWindow_.store(frame);

  HWND form = CreateDialogParamW(instance, MAKEINTRESOURCEW(win32_resource::kFormDialog), frame,
                                 &WindowProcs::Form, reinterpret_cast<LPARAM>(this));
  if (form == nullptr) {
    *error = "cannot create the form (dialog template 101)";
    return false;
  }
  form_ = form;
  accelerators_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(win32_resource::kFrame));

  // The frame fits the form exactly (it starts at the system's default
  // size, so this only shrinks it on any usual screen). The form is laid
  // out in dialog units, so its size follows the DPI.
  dpi_ = WindowDpi(frame);
  FitFrameToForm();
  SetWindowPos(form, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  // The window font of the main window: Tahoma, 15 units, heavy. The frame
  // shows no text of its own but its caption, so this changes no control.
  windowFont_ = CreateFontW(15, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  if (windowFont_ != nullptr) SendMessageW(frame, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_), TRUE);

  for (const FormControl& entry : VisibleFormControls()) {
    if (!entry.firstText.empty()) texts_[entry.id] = std::string(entry.firstText);
  }
  return true;
}

void Win32Form::FitFrameToForm() {
  // By the frame's own border and caption as they are now, which follow
  // its DPI; a second pass catches a caption that changed with the size.
  HWND frame = Hwnd(frame_);
  for (int pass = 0; pass < 2; ++pass) {
    RECT formRect{};
    GetWindowRect(Hwnd(form_), &formRect);
    RECT outer{};
    RECT client{};
    GetWindowRect(frame, &outer);
    GetClientRect(frame, &client);
    const int dx = (formRect.right - formRect.left) - client.right;
    const int dy = (formRect.bottom - formRect.top) - client.bottom;
    if (dx == 0 && dy == 0) return;
    SetWindowPos(frame, nullptr, 0, 0, outer.right - outer.left + dx, outer.bottom - outer.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

namespace {

constexpr int kLineListId = 2050;
constexpr int kUpdateAllId = 2051;

}  // namespace

void Win32Form::SetLines(int count, bool german) {
  lines_ = count;
  german_ = german;
  if (count <= 1 || form_ == nullptr || lineList_ != nullptr) return;
  HWND form = Hwnd(form_);
  HINSTANCE instance = static_cast<HINSTANCE>(instance_);
  RECT client{};
  GetClientRect(form, &client);
  RECT update{};
  GetWindowRect(GetDlgItem(form, control::kUpdateButton), &update);
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&update), 2);
  const int margin = ForDpi(8, dpi_);
  const int rowHeight = ForDpi(16, dpi_);
  const int listHeight = rowHeight * count + ForDpi(6, dpi_);
  const int buttonHeight = update.bottom - update.top;
  const int buttonWidth = update.right - update.left;
  const int top = client.bottom;
  HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                              margin, top, client.right - 3 * margin - buttonWidth, listHeight, form,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLineListId)), instance, nullptr);
  const std::wstring all = Widen(InLanguage(UiText::UpdateAll, german));
  HWND button = CreateWindowExW(0, L"BUTTON", all.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                client.right - margin - buttonWidth, top, buttonWidth, buttonHeight, form,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kUpdateAllId)), instance, nullptr);
  lineList_ = list;
  updateAll_ = button;
  const WPARAM font = static_cast<WPARAM>(SendMessageW(form, WM_GETFONT, 0, 0));
  for (HWND window : {list, button}) {
    if (window != nullptr) SendMessageW(window, WM_SETFONT, font, TRUE);
  }
  for (int line = 0; line < count; ++line) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L""));
    RefreshLine(line);
  }
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  SetWindowPos(form, nullptr, 0, 0, client.right, top + std::max(listHeight, buttonHeight) + margin,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  FitFrameToForm();
  FollowSelection();
}

void Win32Form::RefreshLine(int line) {
  HWND list = Hwnd(lineList_);
  if (list == nullptr || line < 0 || line >= lines_) return;
  auto text = [this](int id) {
    const auto found = texts_.find(id);
    return found == texts_.end() ? std::string() : found->second;
  };
  std::string port = text(line == 0 ? control::kPortLine1 : control::PortLabelEdit(line));
  if (port.empty() || port == "NULL") port = "-";
  std::string esn = text(control::EsnText(line));
  if (esn.empty()) esn = "-";
  const std::string stage = text(control::StageText(line));
  const auto picture = linePictures_.find(control::StatusPicture(line));
  const int shown = picture == linePictures_.end() ? 0 : picture->second;
  std::string row = Format("%s %d    %s    %s    %s", TextIn(UiText::LineWord, german_).c_str(), line + 1, port.c_str(),
                           esn.c_str(), (stage.empty() ? text(control::StatusText(line)) : stage).c_str());
  if (shown == control::kBitmapRunning) row += "    " + text(control::PercentText(line));
  if (shown == control::kBitmapPass) row += "    " + TextIn(UiText::ResultPassed, german_);
  if (shown == control::kBitmapFail) row += "    " + TextIn(UiText::ResultFailed, german_);
  const std::wstring wide = Widen(row);
  const LRESULT selection = SendMessageW(list, LB_GETCURSEL, 0, 0);
  SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(line), 0);
  SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(wide.c_str()));
  if (selection != LB_ERR) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// UPDATE follows the selected line: enabled while that line's stick is ready.
void Win32Form::FollowSelection() {
  if (lines_ <= 1) return;
  const auto found = startEnabled_.find(control::StartButton(selected_));
  const bool enabled = found != startEnabled_.end() && found->second;
  if (HWND update = Hwnd(Control(control::kUpdateButton))) EnableWindow(update, enabled ? TRUE : FALSE);
}

void Win32Form::ShowFrame() {
  ShowWindow(Hwnd(frame_), SW_SHOW);
  SetForegroundWindow(Hwnd(frame_));
  UpdateWindow(Hwnd(frame_));
}

void Win32Form::Run(const Win32Actions& actions) {
  actions_ = &actions;
  closeTimer_ = static_cast<unsigned>(SetTimer(Hwnd(frame_), kCloseRequestTimer, kCloseRequestPollMs, nullptr));
  MSG message{};
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the loop
  // on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Accelerators come before IsDialogMessageW, so Ctrl+S becomes the save command before the
    // dialog's keyboard handling sees the key. A message that either of them handled must not be
    // dispatched again.
    if (accelerators_ != nullptr &&
        TranslateAcceleratorW(Hwnd(frame_), static_cast<HACCEL>(accelerators_), &message) != 0) {
      continue;
    }
    if (form_ != nullptr && IsDialogMessageW(Hwnd(form_), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  actions_ = nullptr;
}

std::intptr_t Win32Form::OnFrameMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  HWND frame = Hwnd(frame_);
  switch (message) {
    case kRunTaskMessage:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == win32_resource::kSaveCommand) {
        if (actions_ != nullptr && actions_->save) actions_->save();
        return 0;
      }
      break;
    case WM_TIMER:
      if (wParam == kCloseRequestTimer && actions_ != nullptr && actions_->closeRequested &&
          actions_->closeRequested()) {
        PostMessageW(frame, WM_CLOSE, 0, 0);
      }
      return 0;
    case kDpiChangedMessage: {
      // With per-monitor awareness version 2 (Windows 10) the system has
      // scaled the form, a dialog, to the new DPI already; under version 1
      // (Windows 8.1) it keeps its size. Either way the frame takes the
      // place the system suggests, fitted to the form, and the pictures
      // are loaded for the new DPI.
      dpi_ = HIWORD(wParam);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(frame, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      FitFrameToForm();
      const std::map<int, int> shown = pictureIds_;
      for (const auto& [control, bitmapId] : shown) ShowPicture(control, bitmapId);
      return 0;
    }
    case WM_CLOSE:
      // The close box, the system menu's Close, Alt+F4, or a job's request.
      if (actions_ == nullptr || !actions_->closeRequest || actions_->closeRequest()) {
        DestroyWindow(frame);
      }
      return 0;
    case WM_DESTROY:
      if (closeTimer_ != 0) KillTimer(frame, kCloseRequestTimer);
      taskWindow_.store(nullptr);
      form_ = nullptr;
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      frame_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(frame, message, wParam, lParam);
}

std::intptr_t Win32Form::OnFormMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == control::kUpdateButton && HIWORD(wParam) == BN_CLICKED) {
        if (lines_ > 1) {
          if (actions_ != nullptr && actions_->pressLine) actions_->pressLine(selected_);
        } else if (actions_ != nullptr && actions_->pressUpdate) {
          actions_->pressUpdate();
        }
        return TRUE;
      }
      if (LOWORD(wParam) == kUpdateAllId && HIWORD(wParam) == BN_CLICKED) {
        for (int line = 0; line < lines_ && actions_ != nullptr && actions_->pressLine; ++line) {
          const auto found = startEnabled_.find(control::StartButton(line));
          if (found != startEnabled_.end() && found->second) actions_->pressLine(line);
        }
        return TRUE;
      }
      if (LOWORD(wParam) == kLineListId && HIWORD(wParam) == LBN_SELCHANGE) {
        const LRESULT selection = SendMessageW(Hwnd(lineList_), LB_GETCURSEL, 0, 0);
        if (selection != LB_ERR) selected_ = static_cast<int>(selection);
        FollowSelection();
        return TRUE;
      }
      return FALSE;
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      if (!IsWarningText(id)) return FALSE;
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, kWarningRed);
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case kPrivateMessage:
      // Whoever sends it; nothing in this program does.
      if (actions_ != nullptr && actions_->privateMessage) actions_->privateMessage();
      return TRUE;
    default:
      return FALSE;
  }
}

// Null before the form exists, after WM_DESTROY and for an id the form does not have; the callers
// test for it.
void* Win32Form::Control(int control) const {
  if (form_ == nullptr) return nullptr;
  return GetDlgItem(Hwnd(form_), control);
}

void Win32Form::SetText(int control, std::string_view text) {
  texts_[control] = std::string(text);
  if (HWND window = Hwnd(Control(control))) {
    const std::wstring wide = Widen(text);
    SetWindowTextW(window, wide.c_str());
  }
  for (int line = 0; line < lines_ && lineList_ != nullptr; ++line) {
    if (control == control::StatusText(line) || control == control::PercentText(line) ||
        control == control::StageText(line) || control == control::EsnText(line) ||
        control == (line == 0 ? control::kPortLine1 : control::PortLabelEdit(line))) {
      RefreshLine(line);
    }
  }
}

std::string Win32Form::GetText(int control) {
  if (HWND window = Hwnd(Control(control))) {
    const int length = GetWindowTextLengthW(window);
    // One more than the length, for the closing zero that GetWindowTextW writes. The text "Update"
    // needs 7 characters and returns 6, and the resize drops the zero again.
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, wide.data(), length + 1);
    wide.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return Narrow(wide);
  }
  const auto found = texts_.find(control);
  return found == texts_.end() ? std::string() : found->second;
}

void Win32Form::SetEnabled(int control, bool enabled) {
  startEnabled_[control] = enabled;
  if (lines_ > 1 && control == control::kUpdateButton) {
    // Line 1's start state; UPDATE itself follows the selected line.
    FollowSelection();
    return;
  }
  if (HWND window = Hwnd(Control(control))) EnableWindow(window, enabled ? TRUE : FALSE);
  if (lines_ > 1 && control == control::StartButton(selected_)) FollowSelection();
}

void Win32Form::SetProgressRange(int control, int low, int high) {
  // The 32-bit message takes the limits as two full integers; the older PBM_SETRANGE packs both
  // into 16 bits each.
  if (HWND window = Hwnd(Control(control))) SendMessageW(window, PBM_SETRANGE32, low, high);
}

void Win32Form::SetProgressPosition(int control, int position) {
  if (HWND window = Hwnd(Control(control))) SendMessageW(window, PBM_SETPOS, position, 0);
}

void Win32Form::SetPicture(int control, int bitmapId) {
  linePictures_[control] = bitmapId;
  if (ShowPicture(control, bitmapId)) pictureIds_[control] = bitmapId;
  for (int line = 0; line < lines_ && lineList_ != nullptr; ++line) {
    if (control == control::StatusPicture(line)) RefreshLine(line);
  }
}

bool Win32Form::ShowPicture(int control, int bitmapId) {
  HWND window = Hwnd(Control(control));
  if (window == nullptr) return false;
  HINSTANCE instance = static_cast<HINSTANCE>(instance_);
  if (IsButton(window)) {
    // A push button shows the icon beside its text (common controls 6), in
    // the size that the icon resource holds for this DPI.
    const int size = ForDpi(kButtonIconPixels, dpi_);
    HICON icon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(bitmapId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (icon == nullptr) return false;
    SendMessageW(window, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    auto& slot = icons_[control];
    if (slot != nullptr) DestroyIcon(static_cast<HICON>(slot));
    slot = icon;
    return true;
  }
  // The status pictures are plain bitmaps, scaled to the DPI.
  const int size = dpi_ == kBaseDpi ? 0 : ForDpi(kStatusPicturePixels, dpi_);
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageW(instance, MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, size, size, LR_DEFAULTCOLOR));
  if (bitmap == nullptr) return false;
  SendMessageW(window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  auto& slot = pictures_[control];
  if (slot != nullptr) DeleteObject(static_cast<HGDIOBJ>(slot));
  slot = bitmap;
  return true;
}

void Win32Form::Redraw() {
  if (form_ == nullptr) return;
  // Only marks the form and its controls as needing paint; the painting follows when the message
  // loop gets to it.
  RedrawWindow(Hwnd(form_), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

BoxAnswer Win32Form::ShowBox(const BoxRequest& request) {
  if (!OnUiThread()) {
    BoxAnswer answer = BoxAnswer::Ok;
    // If the frame is already gone, RunAndWait returns without running the task and the answer
    // stays Ok, which a caller testing for Yes does not take as consent.
    RunAndWait([&] { answer = ShowBox(request); });
    return answer;
  }
  // Every box is modal to the frame (the plain box too, as the framework's
  // own box is), so the form cannot be used while one is open.
  HWND owner = request.owner == BoxOwner::Form ? Hwnd(form_) : Hwnd(frame_);
  const std::wstring text = Widen(request.text);
  const std::wstring caption = Widen(request.caption);
  const int pressed = MessageBoxW(owner, text.c_str(), caption.c_str(), BoxFlags(request));
  // Only IDYES counts as Yes, so a box that could not be shown, which returns 0, is a No.
  if (request.buttons == BoxButtons::YesNo) return pressed == IDYES ? BoxAnswer::Yes : BoxAnswer::No;
  return BoxAnswer::Ok;
}

void Win32Form::ShowFileError(FileErrorCause cause, std::string_view fileName) {
  ShowBox({BoxOwner::MainFrame, std::string(kProgramName), FileErrorText(cause, fileName), BoxButtons::Ok,
           BoxIcon::Exclamation});
}

std::optional<std::string> Win32Form::AskSaveFileName(std::string_view suggested) {
  if (!OnUiThread()) {
    std::optional<std::string> name;
    RunAndWait([&] { name = AskSaveFileName(suggested); });
    return name;
  }
  // Serves both ways: it holds the suggested name when the dialog opens and the chosen path when
  // it closes.
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring initial = Widen(suggested);
  // Copies at most 32767 characters, so the last one stays zero and the name is always terminated.
  initial.copy(file.data(), std::min(initial.size(), file.size() - 1));
  // Pairs of label and pattern, each ended by a zero. The list needs a second zero at its end,
  // which the literal's own terminator supplies.
  static constexpr wchar_t kFilter[] = L"All Files (*.*)\0*.*\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Hwnd(frame_);
  dialog.lpstrFilter = kFilter;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER;
  // False for a cancelled dialog and also for one that failed; both mean no name.
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  return Narrow(file.data());
}

void Win32Form::RunAndWait(const std::function<void()>& task) {
  if (OnUiThread()) {
    task();
    return;
  }
  // A sent message is served by the user-interface thread in its message
  // loop and in every modal loop (boxes, the save dialog), and the sender
  // waits for it. Once the frame is gone there is no one to run it.
  HWND frame = Hwnd(taskWindow_.load());
  if (frame == nullptr) return;
  SendMessageW(frame, kRunTaskMessage, 0, reinterpret_cast<LPARAM>(&task));
}

void Win32Form::PumpUntil(const std::function<bool()>& done) {
  // Only sent messages (the workers' tasks) and painting are served here:
  // the user's input waits, so no second UPDATE or close can start inside
  // the wait.
  while (!done()) {
    MSG message{};
    // Sent messages run inside PeekMessageW itself and are not returned by it; what comes out to
    // be dispatched is painting or WM_QUIT.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE | PM_QS_PAINT)) {
      // WM_QUIT comes through whatever the filter says. It is posted again so the loop in Run sees
      // it and ends. The caller gets control back although done() may still be false.
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      DispatchMessageW(&message);
      // Tested after each message, so a steady flow of them cannot hold up the return.
      if (done()) return;
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, kPumpSliceMs, QS_SENDMESSAGE | QS_PAINT, 0);
  }
}

void Win32Form::EndProcess(int exitCode) {
  // _Exit neither flushes streams nor runs destructors, so buffered output would be lost without
  // these calls. Windows removes the windows and handles with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(exitCode);
}

}  // namespace lx70
