// The Windows program's form resources, made at build time: the dialog
// template 101 written from the form's layout table (so the Win32 form and
// the terminal form show the same controls at the same places), and the
// program icon, the button icons and the status pictures, drawn here as
// .ico and .bmp files for the resource compiler.
//
// Threads: pure functions; run on the build host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lx70 {

// A square picture, rows top to bottom, pixels as 0xAARRGGBB.
struct Picture {
  int size = 0;
  std::vector<std::uint32_t> pixels;
};

enum class FormPicture { Program, Arrow, Stop, Ready, Running, Pass, Fail };

Picture DrawFormPicture(FormPicture which, int size);

// An .ico of one image per picture (32-bit colour with its transparency
// mask), so that the system picks the size drawn for the screen's DPI.
std::vector<std::uint8_t> EncodeIcon(const std::vector<Picture>& pictures);

// The sizes each icon is drawn in: 32 pixels at 96 DPI, up to 200 %; the
// small ones for captions and lists.
inline constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 64};
// A 24-bit .bmp; transparent pixels become the dialog face colour.
std::vector<std::uint8_t> EncodeBitmap(const Picture& picture);

// The DIALOGEX statement of the form (resource 101): every visible control
// of the layout table, the status pictures of the eight lines (hidden), in
// Tahoma 9 point. false with *error when a first text cannot be written
// into a resource script (only printable ASCII is used there).
bool FormDialogScript(std::string* script, std::string* error);

// Writes form_dialog.rc, the pictures (program.ico, arrow.ico, stop.ico,
// ready.bmp, running.bmp, pass.bmp, fail.bmp) and form_pictures.rc, which
// names each picture under its resource id, into folder.
bool WriteFormResources(const std::filesystem::path& folder, std::string* error);

}  // namespace lx70
