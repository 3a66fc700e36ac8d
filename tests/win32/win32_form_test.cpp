// The Win32 form: the dialog template against the form's layout table, the
// frame's style, texts in UTF-8, the red warnings, the controls the
// notifications drive, and the dispatcher's sent tasks.
#include "ui/win32/win32_form.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ui/control_ids.h"
#include "ui/form_layout.h"

namespace lx70 {
namespace {

HWND Form(Win32Form& form) { return static_cast<HWND>(form.FormWindow()); }
// Null when the template has no control of that id; the tests rely on this for ids that are meant
// to be absent.
HWND Control(Win32Form& form, int id) { return GetDlgItem(Form(form), id); }

// Gives each test a form of its own. A failed assertion in SetUp keeps the test body from running,
// so the tests need not check for a missing window.
class Win32FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(form_.Create(&error)) << error;
  }
  Win32Form form_;
};

TEST_F(Win32FormTest, TheTemplatePlacesEveryVisibleControlAsTheTableSays) {
  HWND dialog = Form(form_);
  for (const FormControl& entry : VisibleFormControls()) {
    SCOPED_TRACE(entry.id);
    HWND control = Control(form_, entry.id);
    ASSERT_NE(control, nullptr);
    // Reads the style bit of the control itself; IsWindowVisible would also depend on whether its
    // parents are shown.
    EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
    // Position and size convert separately, as the dialog manager does.
    RECT expected{entry.x, entry.y, entry.width, entry.height};
    // The right and bottom fields hold width and height here, so they are rounded apart from the
    // position. With a base width of 7, x 3 and width 3 become 5 and 5 pixels, while a right edge
    // given as 6 would become 11 instead of 10.
    MapDialogRect(dialog, &expected);
    RECT actual{};
    GetWindowRect(control, &actual);
    // A null source window stands for the screen, and the count of 2 converts the rectangle as its
    // two corner points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right - actual.left, expected.right);
    EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
    if (!entry.firstText.empty()) {
      EXPECT_EQ(form_.GetText(entry.id), entry.firstText);
    }
  }
  // The status pictures exist and stay hidden.
  ASSERT_NE(Control(form_, control::StatusPicture(0)), nullptr);
  EXPECT_FALSE(GetWindowLongW(Control(form_, control::StatusPicture(0)), GWL_STYLE) & WS_VISIBLE);
}

TEST_F(Win32FormTest, TheFrameHasNoSizingBorderNoMenuAndFitsTheForm) {
  HWND frame = static_cast<HWND>(form_.FrameWindow());
  const LONG style = GetWindowLongW(frame, GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & (WS_HSCROLL | WS_VSCROLL));
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  EXPECT_EQ(GetMenu(frame), nullptr);
  RECT client{};
  GetClientRect(frame, &client);
  RECT dialog{};
  GetWindowRect(Form(form_), &dialog);
  // A client rectangle starts at 0, 0, so its right and bottom are its size; the dialog's
  // rectangle is in screen coordinates and has to be subtracted.
  EXPECT_EQ(client.right, dialog.right - dialog.left);
  EXPECT_EQ(client.bottom, dialog.bottom - dialog.top);
  RECT units{0, 0, kFormWidthUnits, kFormHeightUnits};
  // The conversion depends on the dialog's font, so it is asked of the form and not of the frame.
  MapDialogRect(Form(form_), &units);
  EXPECT_EQ(client.right, units.right);
  EXPECT_EQ(client.bottom, units.bottom);
}

TEST_F(Win32FormTest, TextsGoToTheSystemAsUtf16AndHiddenIdsKeepTheirs) {
  // A Chinese status text and a German one: neither fits code page 1252.
  const std::string text = "\xE7\xAC\xAC\xE4\xB8\x80\xE6\xAD\xA5 Pr\xC3\xBC" "fung";
  // The literal above is split before "fung" because f is a hex digit and would be read as part of
  // the \xBC escape.
  form_.SetText(control::kStatusLine1, text);
  wchar_t shown[64] = {};
  GetWindowTextW(Control(form_, control::kStatusLine1), shown, 64);
  EXPECT_EQ(std::wstring(shown), L"\u7b2c\u4e00\u6b65 Pr\u00fcfung");
  EXPECT_EQ(form_.GetText(control::kStatusLine1), text);
  // The hidden firmware display of line 1 is not in the template.
  ASSERT_EQ(Control(form_, control::FirmwareDisplayEdit(0)), nullptr);
  // There is no window to hold this text, so the form has to keep it for GetText by itself.
  form_.SetText(control::FirmwareDisplayEdit(0), "BD_VLMK481A3V0.9.0B01");
  EXPECT_EQ(form_.GetText(control::FirmwareDisplayEdit(0)), "BD_VLMK481A3V0.9.0B01");
}

TEST_F(Win32FormTest, TheWarningsAreDrawnRedOnTheFormsOwnBackground) {
  // Sends the message that a static control sends its parent before it draws, with a device
  // context the test can read afterwards.
  HDC dc = GetDC(Form(form_));
  for (int id : {control::kWarning1, control::kWarning2, control::kWarning3}) {
    // Back to black on each round, or the red left by the warning before would pass for this
    // one's.
    SetTextColor(dc, RGB(0, 0, 0));
    const LRESULT brush = SendMessageW(Form(form_), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(Control(form_, id)));
    EXPECT_NE(brush, 0);
    EXPECT_EQ(GetTextColor(dc), RGB(255, 40, 0)) << id;
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  }
  // The counterpart: a label that is no warning must leave the black set here alone.
  SetTextColor(dc, RGB(0, 0, 0));
  SendMessageW(Form(form_), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(Control(form_, control::kCompatibility)));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  ReleaseDC(Form(form_), dc);
}

TEST_F(Win32FormTest, ProgressEnabledStateAndPictures) {
  form_.SetProgressRange(control::kProgressLine1, 0, 100);
  form_.SetProgressPosition(control::kProgressLine1, 42);
  // Asks the control and not the form, so a value that was merely remembered would not pass.
  EXPECT_EQ(SendMessageW(Control(form_, control::kProgressLine1), PBM_GETPOS, 0, 0), 42);
  form_.SetEnabled(control::kUpdateButton, false);
  EXPECT_FALSE(IsWindowEnabled(Control(form_, control::kUpdateButton)));
  form_.SetEnabled(control::kUpdateButton, true);
  EXPECT_TRUE(IsWindowEnabled(Control(form_, control::kUpdateButton)));

  form_.SetPicture(control::kUpdateButton, control::kIconArrow);
  EXPECT_NE(SendMessageW(Control(form_, control::kUpdateButton), BM_GETIMAGE, IMAGE_ICON, 0), 0);
  form_.SetPicture(control::StatusPicture(0), control::kBitmapReady);
  // The handle is kept to show below that a failed change leaves the very same bitmap in place.
  const LRESULT first = SendMessageW(Control(form_, control::StatusPicture(0)), STM_GETIMAGE, IMAGE_BITMAP, 0);
  EXPECT_NE(first, 0);
  // A picture the program does not carry leaves the one shown.
  form_.SetPicture(control::StatusPicture(0), control::kBitmapFail);
  EXPECT_EQ(SendMessageW(Control(form_, control::StatusPicture(0)), STM_GETIMAGE, IMAGE_BITMAP, 0), first);
}

// The width of a shown icon or bitmap, in pixels.
int IconWidth(HWND button) {
  HICON icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
  BITMAP bits{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bits, &bits);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return bits.bmWidth;
}
int BitmapWidth(HWND picture) {
  HBITMAP bitmap = reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
  BITMAP bits{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof bits, &bits) == 0) return 0;
  return bits.bmWidth;
}

TEST_F(Win32FormTest, PicturesAreLoadedForTheDpiAndAgainWhenItChanges) {
  HWND frame = static_cast<HWND>(form_.FrameWindow());
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  form_.SetPicture(control::kUpdateButton, control::kIconArrow);
  form_.SetPicture(control::StatusPicture(0), control::kBitmapReady);
  EXPECT_EQ(IconWidth(Control(form_, control::kUpdateButton)), MulDiv(32, dpi, 96));
  EXPECT_EQ(BitmapWidth(Control(form_, control::StatusPicture(0))), MulDiv(16, dpi, 96));

  // Moved to a monitor at 150 %: the system's suggestion for the frame's
  // place, the icon drawn for 48 pixels, the bitmap scaled, the frame still
  // fitting the form.
  RECT suggested{40, 30, 900, 700};
  SendMessageW(frame, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(IconWidth(Control(form_, control::kUpdateButton)), 48);
  EXPECT_EQ(BitmapWidth(Control(form_, control::StatusPicture(0))), 24);
  RECT place{};
  GetWindowRect(frame, &place);
  EXPECT_EQ(place.left, 40);
  EXPECT_EQ(place.top, 30);
  RECT client{};
  GetClientRect(frame, &client);
  RECT dialog{};
  GetWindowRect(Form(form_), &dialog);
  EXPECT_EQ(client.right, dialog.right - dialog.left);
  EXPECT_EQ(client.bottom, dialog.bottom - dialog.top);
}

TEST_F(Win32FormTest, WorkersTasksRunOnTheUserInterfaceThreadInOrder) {
  // The fixture created the form on this thread, so this is the thread that the tasks must run on.
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> allOnUi{true};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      // The loop counter is captured by value and the rest by reference. The vector has no lock,
      // as it is meant to be touched by the interface thread alone, which allOnUi checks.
      form_.RunAndWait([&, i] {
        if (std::this_thread::get_id() != ui) allOnUi = false;
        order.push_back(i);
      });
    }
    done = true;
  });
  // Must come before join: a thread blocked in join pumps nothing, and the worker would wait for
  // its first task without end.
  form_.PumpUntil([&] { return done.load(); });
  worker.join();
  // Fatal, so that the loop below does not index past the end when tasks were lost.
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(allOnUi);
}

// Enter in a question presses its default button, which is No: stopping an
// update is never the answer of a key pressed by habit.
TEST_F(Win32FormTest, EnterInAQuestionAnswersNo) {
  form_.ShowFrame();
  std::atomic<bool> stop{false};
  std::thread user([&] {
    // Enter, once the question is there.
    while (!stop.load()) {
      if (HWND box = FindWindowW(L"#32770", L"Question")) {
        PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageW(box, WM_KEYUP, VK_RETURN, 0);
        return;
      }
      Sleep(20);
    }
  });
  const BoxAnswer answer =
      form_.ShowBox({BoxOwner::MainFrame, "Question", "Stop the update?", BoxButtons::YesNo, BoxIcon::Stop});
  stop = true;
  user.join();
  EXPECT_EQ(answer, BoxAnswer::No);
}

}  // namespace
}  // namespace lx70
