// lx70-wine-driver.exe: plays the user of LX70Updater.exe for the
// end-to-end tests under Wine, through the window messages any program may
// send (WM_GETTEXT, PBM_GETPOS, WM_COMMAND, WM_CLOSE). Prints what it sees,
// one line per change, and exits 0 when the run went as the mode expects.
//
//   lx70-wine-driver update SHOT.bmp SECONDS
//       waits for the form and for UPDATE to be enabled, presses it,
//       follows the status line and the progress bar, tries to close the
//       frame at 30 % and answers No to its warning, keeps a picture of
//       the form when the closing box appears, answers the box, and waits
//       for the updater to end: success when the warning was asked, the
//       status line read "The update was successful.", the bar reached 100
//       and the updater's exit code is 0
//   lx70-wine-driver box TEXT SECONDS
//       waits for a message box reading TEXT (of any program) and presses OK
//   lx70-wine-driver text ID TEXT SECONDS
//       waits until control ID of the form reads TEXT
//   lx70-wine-driver row INDEX TEXT SECONDS
//       waits until row INDEX of the form's list of lines (several sticks)
//       holds TEXT
//   lx70-wine-driver press ID SECONDS
//       waits until control ID of the form is enabled and presses it
//   lx70-wine-driver close SECONDS
//       asks the form's frame to close and waits until its program has ended
//       with exit code 0
//   lx70-wine-driver layout SHOT.bmp SECONDS
//       waits for the form with its texts, keeps a picture of the frame (not
//       for SHOT "-") and
//       measures every visible control's text in the form's font at the
//       screen's DPI: success when each fits its control (a push button's
//       beside its icon) and the form is drawn per-monitor DPI aware; prints
//       the DPI, the form's size and each control's extent
//   lx70-wine-driver version PROGRAM
//       prints the version resource of PROGRAM: "version FILE PRODUCT", the
//       fixed file version (four numbers) and the product version text
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/wide_text.h"

namespace {

using lx70::Narrow;
using lx70::Widen;

constexpr int kUpdateButton = 1008;
constexpr int kStatusLine = 1168;
constexpr int kProgressBar = 1024;
constexpr int kBoxText = 0xFFFF;  // the static text of a message box
constexpr DWORD kPollMs = 20;
constexpr int kCloseTryPercent = 30;
// The frame's question while an update runs (English); its comma after
// "datacard" is a full-width one.
constexpr char kBusyWarningStart[] = "Update is running, stopping the application will damage the datacard";

DWORD g_deadline = 0;

bool TimeLeft() { return static_cast<int>(g_deadline - GetTickCount()) > 0; }

void Say(const std::string& line) {
  std::printf("driver: %s\n", line.c_str());
  std::fflush(stdout);
}

std::string WindowText(HWND window) {
  wchar_t buffer[1024] = {};
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, &got)) {
    return std::string();
  }
  return Narrow(std::wstring(buffer, got));
}

struct Frame {
  HWND frame = nullptr;
  HWND form = nullptr;
  DWORD pid = 0;
};

Frame FindFrame() {
  Frame f;
  while (TimeLeft()) {
    f.frame = FindWindowW(L"LX70UpdaterFrame", nullptr);
    if (f.frame != nullptr && IsWindowVisible(f.frame)) {
      f.form = FindWindowExW(f.frame, nullptr, L"#32770", nullptr);
      if (f.form != nullptr) {
        GetWindowThreadProcessId(f.frame, &f.pid);
        Say("found the form of process " + std::to_string(f.pid) + ", title \"" + WindowText(f.frame) + "\"");
        return f;
      }
    }
    Sleep(kPollMs);
  }
  return Frame{};
}

struct BoxSearch {
  DWORD pid;  // 0: any process
  HWND found;
};

BOOL CALLBACK OneWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (lstrcmpW(name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (search->pid != 0 && pid != search->pid) return TRUE;
  if (GetDlgItem(window, kBoxText) == nullptr) return TRUE;  // not a message box
  search->found = window;
  return FALSE;
}

HWND FindBox(DWORD pid) {
  BoxSearch search{pid, nullptr};
  EnumWindows(&OneWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string BoxText(HWND box) { return WindowText(GetDlgItem(box, kBoxText)); }

void Press(HWND box, int button) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0); }

// The frame's area of the screen as a 24-bit .bmp file.
bool Screenshot(HWND frame, const std::string& path) {
  RECT r{};
  GetWindowRect(frame, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  const DWORD row = static_cast<DWORD>((width * 3 + 3) & ~3);
  std::vector<BYTE> pixels(static_cast<std::size_t>(row) * static_cast<std::size_t>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen(Widen(path).c_str(), L"wb");
  if (out == nullptr) return false;
  std::fwrite(&file, sizeof file, 1, out);
  std::fwrite(&info, sizeof info, 1, out);
  std::fwrite(pixels.data(), 1, pixels.size(), out);
  return std::fclose(out) == 0;
}

// The process of the form, opened while it runs (an ended process can no
// longer be opened by its id).
HANDLE OpenUpdater(DWORD pid) { return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid); }

// Waits for the process to end and closes the handle; its exit code, or -1
// on time-out.
int WaitForExit(HANDLE process) {
  if (process == nullptr) return -1;
  const DWORD left = static_cast<DWORD>(std::max(0, static_cast<int>(g_deadline - GetTickCount())));
  int code = -1;
  if (WaitForSingleObject(process, left) == WAIT_OBJECT_0) {
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process, &exitCode)) code = static_cast<int>(exitCode);
  }
  CloseHandle(process);
  return code;
}

int RunUpdate(const std::string& shot) {
  const Frame f = FindFrame();
  if (f.form == nullptr) {
    Say("no form appeared");
    return 1;
  }
  HANDLE process = OpenUpdater(f.pid);
  HWND button = GetDlgItem(f.form, kUpdateButton);
  HWND status = GetDlgItem(f.form, kStatusLine);
  HWND progress = GetDlgItem(f.form, kProgressBar);
  std::string lastStatus;
  auto follow = [&] {
    const std::string text = WindowText(status);
    if (text != lastStatus && !text.empty()) {
      lastStatus = text;
      Say("status \"" + text + "\"");
    }
  };
  while (TimeLeft() && !IsWindowEnabled(button)) {
    follow();
    Sleep(kPollMs);
  }
  if (!IsWindowEnabled(button)) {
    Say("UPDATE was never enabled");
    return 1;
  }
  Say("UPDATE is enabled; pressing it");
  PostMessageW(f.form, WM_COMMAND, MAKEWPARAM(kUpdateButton, BN_CLICKED), reinterpret_cast<LPARAM>(button));

  int lastPosition = -1;
  int highest = 0;
  bool answered = false;
  std::string boxText;
  // Part way through, the user tries to close: the frame asks, and No keeps
  // the update going.
  bool closeTried = false;
  bool closeRefused = false;
  while (TimeLeft()) {
    if (process != nullptr && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
    follow();
    DWORD_PTR position = 0;
    if (SendMessageTimeoutW(progress, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &position) &&
        static_cast<int>(position) != lastPosition) {
      lastPosition = static_cast<int>(position);
      highest = std::max(highest, lastPosition);
      Say("progress " + std::to_string(lastPosition));
    }
    if (!closeTried && highest >= kCloseTryPercent) {
      Say("asking the frame to close during the update");
      PostMessageW(f.frame, WM_CLOSE, 0, 0);
      closeTried = true;
    }
    if (!answered) {
      HWND box = FindBox(f.pid);
      if (box != nullptr && WindowText(box) == "Warning") {
        const std::string text = BoxText(box);
        Say("box \"Warning\": \"" + text + "\"; answering No");
        closeRefused = text.rfind(kBusyWarningStart, 0) == 0;
        Press(box, IDNO);
        // The box must be gone before the next look.
        while (TimeLeft() && IsWindow(box)) Sleep(kPollMs);
        box = nullptr;
      }
      if (box != nullptr) {
        follow();
        boxText = BoxText(box);
        Say("box \"" + WindowText(box) + "\": \"" + boxText + "\"");
        if (!shot.empty()) Say(Screenshot(f.frame, shot) ? "picture of the form in " + shot : "no picture taken");
        Press(box, IDOK);
        answered = true;
      }
    }
    Sleep(kPollMs);
  }
  const int code = WaitForExit(process);
  Say("updater ended with exit code " + std::to_string(code));
  if (!closeRefused) Say("the close during the update was not asked about as it should be");
  const bool passed = code == 0 && lastStatus == "The update was successful." &&
                      boxText == "The update was successful." && highest == 100 && closeRefused;
  if (!passed) Say("the update did not end as a successful one");
  return passed ? 0 : 1;
}

int RunBox(const std::string& text) {
  while (TimeLeft()) {
    if (HWND box = FindBox(0)) {
      const std::string seen = BoxText(box);
      Say("box \"" + WindowText(box) + "\": \"" + seen + "\"");
      if (seen == text) {
        Press(box, IDOK);
        return 0;
      }
    }
    Sleep(kPollMs);
  }
  Say("no box reading \"" + text + "\"");
  return 1;
}

int RunText(int id, const std::string& text) {
  const Frame f = FindFrame();
  if (f.form == nullptr) return 1;
  std::string seen;
  while (TimeLeft()) {
    seen = WindowText(GetDlgItem(f.form, id));
    if (seen == text) {
      Say("control " + std::to_string(id) + " reads \"" + seen + "\"");
      return 0;
    }
    Sleep(kPollMs);
  }
  Say("control " + std::to_string(id) + " reads \"" + seen + "\", not \"" + text + "\"");
  return 1;
}

constexpr int kLineList = 2050;

int RunRow(int index, const std::string& text) {
  const Frame f = FindFrame();
  if (f.form == nullptr) return 1;
  std::string seen;
  while (TimeLeft()) {
    HWND list = GetDlgItem(f.form, kLineList);
    const LRESULT length = list != nullptr ? SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0) : LB_ERR;
    if (length != LB_ERR) {
      std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(wide.data()));
      wide.resize(static_cast<std::size_t>(length));
      seen = Narrow(wide);
      if (seen.find(text) != std::string::npos) {
        Say("row " + std::to_string(index) + " reads \"" + seen + "\"");
        return 0;
      }
    }
    Sleep(kPollMs);
  }
  Say("row " + std::to_string(index) + " reads \"" + seen + "\", without \"" + text + "\"");
  return 1;
}

int RunPress(int id) {
  const Frame f = FindFrame();
  if (f.form == nullptr) return 1;
  while (TimeLeft()) {
    HWND control = GetDlgItem(f.form, id);
    if (control != nullptr && IsWindowEnabled(control)) {
      Say("pressed control " + std::to_string(id) + " \"" + WindowText(control) + "\"");
      PostMessageW(f.form, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
      return 0;
    }
    Sleep(kPollMs);
  }
  Say("control " + std::to_string(id) + " never enabled");
  return 1;
}

// Functions of user32 that older Windows lacks, or null.
template <typename Function>
Function User32Function(const char* name) {
  const FARPROC address = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
  Function function = nullptr;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

using DpiContext = HANDLE;  // DPI_AWARENESS_CONTEXT
const DpiContext kPerMonitorAwareV2 = reinterpret_cast<DpiContext>(static_cast<LONG_PTR>(-4));
constexpr int kPerMonitorAware = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE

int RunLayout(const std::string& shot) {
  // Our own coordinates in pixels, as the form's are.
  if (auto setAwareness = User32Function<BOOL(WINAPI*)(DpiContext)>("SetProcessDpiAwarenessContext")) {
    setAwareness(kPerMonitorAwareV2);
  }
  const Frame f = FindFrame();
  if (f.form == nullptr) {
    Say("no form appeared");
    return 1;
  }
  // The texts are in once the compatibility line reads something.
  constexpr int kCompatibilityLine = 1176;
  while (TimeLeft() && WindowText(GetDlgItem(f.form, kCompatibilityLine)).empty()) Sleep(kPollMs);
  // Painted afresh before the picture: the form's own process paints, and
  // has done so once no window of the frame has a region left to paint.
  RedrawWindow(f.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  auto unpainted = [&] {
    if (GetUpdateRect(f.frame, nullptr, FALSE) || GetUpdateRect(f.form, nullptr, FALSE)) return true;
    for (HWND c = GetWindow(f.form, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
      if (IsWindowVisible(c) && GetUpdateRect(c, nullptr, FALSE)) return true;
    }
    return false;
  };
  while (TimeLeft() && unpainted()) Sleep(kPollMs);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  bool passed = true;
  auto getContext = User32Function<DpiContext(WINAPI*)(HWND)>("GetWindowDpiAwarenessContext");
  auto awarenessOf = User32Function<int(WINAPI*)(DpiContext)>("GetAwarenessFromDpiAwarenessContext");
  const int awareness = getContext != nullptr && awarenessOf != nullptr ? awarenessOf(getContext(f.form)) : -1;
  RECT client{};
  GetClientRect(f.form, &client);
  Say("dpi " + std::to_string(dpi) + ", form " + std::to_string(client.right) + " x " + std::to_string(client.bottom) +
      ", awareness " + std::to_string(awareness));
  if (awareness != kPerMonitorAware) {
    Say("the form is not drawn per-monitor DPI aware");
    passed = false;
  }
  if (shot != "-") Say(Screenshot(f.frame, shot) ? "picture of the form in " + shot : "no picture taken");

  // The form's font: Tahoma, 9 points, at this DPI.
  HFONT font = CreateFontW(-MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                           L"Tahoma");
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, font);
  int measured = 0;
  for (HWND control = GetWindow(f.form, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
    if (!IsWindowVisible(control)) continue;
    wchar_t name[32] = {};
    GetClassNameW(control, name, 32);
    const std::wstring text = Widen(WindowText(control));
    if (text.empty()) continue;
    RECT box{};
    GetClientRect(control, &box);
    RECT need{0, 0, box.right, 0};
    int needWidth = 0;
    int needHeight = 0;
    if (lstrcmpiW(name, L"Button") == 0) {
      // Text and icon side by side, inside the button's edges.
      DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      const bool hasIcon = SendMessageW(control, BM_GETIMAGE, IMAGE_ICON, 0) != 0;
      const int icon = hasIcon ? MulDiv(32, dpi, 96) : 0;
      const int edges = MulDiv(hasIcon ? 12 : 8, dpi, 96);
      needWidth = need.right + icon + edges;
      needHeight = std::max<int>(need.bottom, icon) + MulDiv(4, dpi, 96);
    } else if (lstrcmpiW(name, L"Static") == 0) {
      DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
      needWidth = need.right;
      needHeight = need.bottom;
    } else {
      continue;
    }
    ++measured;
    const bool fits = needWidth <= box.right && needHeight <= box.bottom;
    Say("control " + std::to_string(GetDlgCtrlID(control)) + " needs " + std::to_string(needWidth) + " x " +
        std::to_string(needHeight) + " of " + std::to_string(box.right) + " x " + std::to_string(box.bottom) +
        (fits ? "" : ": CLIPPED \"" + Narrow(text) + "\""));
    passed = passed && fits;
  }
  SelectObject(dc, oldFont);
  DeleteDC(dc);
  DeleteObject(font);
  if (measured == 0) {
    Say("no control's text was measured");
    passed = false;
  }
  return passed ? 0 : 1;
}

int RunVersion(const std::string& program) {
  const std::wstring path = Widen(program);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<BYTE> data(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
    Say("no version resource in " + program);
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
    Say("no fixed file version in " + program);
    return 1;
  }
  wchar_t* product = nullptr;
  if (!VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", reinterpret_cast<void**>(&product),
                      &length) ||
      product == nullptr) {
    Say("no product version text in " + program);
    return 1;
  }
  std::printf("version %u.%u.%u.%u %s\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), Narrow(product).c_str());
  return 0;
}

int RunClose() {
  const Frame f = FindFrame();
  if (f.form == nullptr) return 1;
  HANDLE process = OpenUpdater(f.pid);
  PostMessageW(f.frame, WM_CLOSE, 0, 0);
  const int code = WaitForExit(process);
  Say("closed; exit code " + std::to_string(code));
  return code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto seconds = [&](std::size_t i) { return i < args.size() ? std::atoi(args[i].c_str()) : 0; };
  if (args.empty()) return 2;
  const std::string& mode = args[0];
  int limit = 0;
  if (mode == "update" && args.size() == 3) limit = seconds(2);
  if (mode == "box" && args.size() == 3) limit = seconds(2);
  if (mode == "text" && args.size() == 4) limit = seconds(3);
  if (mode == "close" && args.size() == 2) limit = seconds(1);
  if (mode == "row" && args.size() == 4) limit = seconds(3);
  if (mode == "press" && args.size() == 3) limit = seconds(2);
  if (mode == "layout" && args.size() == 3) limit = seconds(2);
  if (mode == "version" && args.size() == 2) return RunVersion(args[1]);
  if (limit <= 0) {
    std::fprintf(stderr, "usage: see the head of tests/win32/e2e/wine_driver.cpp\n");
    return 2;
  }
  g_deadline = GetTickCount() + static_cast<DWORD>(limit) * 1000;
  if (mode == "update") return RunUpdate(args[1]);
  if (mode == "box") return RunBox(args[1]);
  if (mode == "text") return RunText(std::atoi(args[1].c_str()), args[2]);
  if (mode == "layout") return RunLayout(args[1]);
  if (mode == "row") return RunRow(std::atoi(args[1].c_str()), args[2]);
  if (mode == "press") return RunPress(std::atoi(args[1].c_str()));
  return RunClose();
}
