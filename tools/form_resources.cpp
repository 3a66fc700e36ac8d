#include "tools/form_resources.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "ui/control_ids.h"
#include "ui/form_layout.h"
#include "ui/win32/resource_ids.h"

namespace lx70 {
namespace {

// Alpha 0 is what the encoders test for: EncodeIcon sets a mask bit for such a pixel, and
// EncodeBitmap replaces it with kFace.
constexpr std::uint32_t kClear = 0x00000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
// The dialog face colour (COLOR_BTNFACE of the classic scheme), behind the
// status pictures, which are plain bitmaps.
constexpr std::uint32_t kFace = 0xFFF0F0F0;

// A square of pixels stored row by row from the top, all transparent at first. Fill overwrites
// without blending, so shapes have to be painted from back to front.
struct Canvas {
  explicit Canvas(int n) : size(n), pixels(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), kClear) {}
  // Paints every pixel whose centre, in units of the picture (0..1), lies
  // inside.
  template <typename Inside>
  void Fill(std::uint32_t colour, Inside inside) {
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // The half moves from the pixel's corner to its centre: at size 32 the values run from
        // 0.015625 to 0.984375 and never touch 0 or 1.
        const double u = (x + 0.5) / size;
        const double v = (y + 0.5) / size;
        if (inside(u, v)) pixels[static_cast<std::size_t>(y * size + x)] = colour;
      }
    }
  }
  int size;
  std::vector<std::uint32_t> pixels;
};

// Compares squares, which saves the root; a point exactly on the rim counts as inside.
bool InCircle(double u, double v, double cx, double cy, double r) {
  return (u - cx) * (u - cx) + (v - cy) * (v - cy) <= r * r;
}

// Distance of (u, v) from the segment a-b.
double FromSegment(double u, double v, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  // The position of the nearest point along the segment, 0 at a and 1 at b. The two ends must
  // differ, or this divides by zero. For (0.5, 0.3) and the segment (0.3, 0.3) to (0.7, 0.7) it is
  // 0.08 / 0.32 = 0.25, so the nearest point is (0.4, 0.4) and the distance about 0.14.
  double t = ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy);
  // Beyond an end, the distance is taken to that end, which gives drawn strokes round caps.
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const double px = ax + t * dx - u;
  const double py = ay + t * dy - v;
  return std::sqrt(px * px + py * py);
}

// The Put helpers append the low byte first whatever the host's byte order: Put32 of 0x11223344
// gives 44 33 22 11.
void Put8(std::vector<std::uint8_t>& out, std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put8(out, v & 0xFF);
  Put8(out, (v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The 40-byte BITMAPINFOHEADER. A positive height means that rows are stored bottom up, which both
// encoders follow. An image size of 0 is allowed for uncompressed data, and EncodeIcon uses that.
void PutInfoHeader(std::vector<std::uint8_t>& out, int width, int height, int bits, std::uint32_t imageSize) {
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(bits));
  Put32(out, 0);  // no compression
  Put32(out, imageSize);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
}

// A resource-script string of printable ASCII ("" stands for a quote).
bool ScriptString(std::string_view text, std::string* out) {
  *out = "\"";
  // Bytes of 0x80 and above are refused whether char is signed or not: they are either negative,
  // so below 0x20, or above 0x7E. After a refusal, out holds an unfinished string.
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
  return true;
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::string* error) {
  // Without binary mode, Windows would write two bytes for each 0x0A in a picture.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

// The shapes are given in fractions of the side, so the same drawing serves any size. Later fills
// cover earlier ones, so their order matters.
Picture DrawFormPicture(FormPicture which, int size) {
  Canvas c(size);
  switch (which) {
    case FormPicture::Program:
      // A blue tile with a white arrow pointing down into a bar: download.
      c.Fill(0xFF1E5AA8, [](double u, double v) { return u > 0.06 && u < 0.94 && v > 0.06 && v < 0.94; });
      c.Fill(kWhite, [](double u, double v) { return u > 0.42 && u < 0.58 && v > 0.18 && v < 0.52; });
      // The arrow head: its half width is 0.2 at v = 0.52, where the shaft ends, 0.1 at v = 0.62,
      // and nothing at the tip.
      c.Fill(kWhite, [](double u, double v) { return v >= 0.52 && v < 0.72 && std::abs(u - 0.5) < (0.72 - v); });
      c.Fill(kWhite, [](double u, double v) { return u > 0.2 && u < 0.8 && v > 0.78 && v < 0.86; });
      break;
    case FormPicture::Arrow:
      // A green arrow pointing right.
      c.Fill(0xFF1F9D3A, [](double u, double v) { return u > 0.12 && u < 0.55 && v > 0.38 && v < 0.62; });
      // The head starts at 0.5, inside the shaft that runs to 0.55, so no gap can open between
      // them at small sizes.
      c.Fill(0xFF1F9D3A, [](double u, double v) { return u >= 0.5 && u < 0.9 && std::abs(v - 0.5) < (0.9 - u); });
      break;
    case FormPicture::Stop:
      // A red disc with a white bar.
      c.Fill(0xFFD0281E, [](double u, double v) { return InCircle(u, v, 0.5, 0.5, 0.44); });
      c.Fill(kWhite, [](double u, double v) { return u > 0.24 && u < 0.76 && v > 0.43 && v < 0.57; });
      break;
    case FormPicture::Ready:
    case FormPicture::Running:
    case FormPicture::Pass:
    case FormPicture::Fail: {
      const std::uint32_t disc = which == FormPicture::Ready     ? 0xFF2F6FD0
                                 : which == FormPicture::Running ? 0xFFF0A020
                                 : which == FormPicture::Pass    ? 0xFF1F9D3A
                                                                 : 0xFFD0281E;
      // Covers the whole square first, so these four pictures have no transparent pixels.
      c.Fill(kFace, [](double, double) { return true; });
      c.Fill(disc, [](double u, double v) { return InCircle(u, v, 0.5, 0.5, 0.45); });
      if (which == FormPicture::Pass) {
        c.Fill(kWhite, [](double u, double v) {
          // Two strokes that share the point (0.43, 0.68); each reaches 0.07 to either side of its
          // line.
          return FromSegment(u, v, 0.27, 0.52, 0.43, 0.68) < 0.07 || FromSegment(u, v, 0.43, 0.68, 0.73, 0.34) < 0.07;
        });
      } else if (which == FormPicture::Fail) {
        c.Fill(kWhite, [](double u, double v) {
          return FromSegment(u, v, 0.3, 0.3, 0.7, 0.7) < 0.07 || FromSegment(u, v, 0.7, 0.3, 0.3, 0.7) < 0.07;
        });
      } else if (which == FormPicture::Running) {
        // Three dots: work in progress.
        c.Fill(kWhite, [](double u, double v) {
          return InCircle(u, v, 0.3, 0.5, 0.07) || InCircle(u, v, 0.5, 0.5, 0.07) || InCircle(u, v, 0.7, 0.5, 0.07);
        });
      } else {
        c.Fill(kWhite, [](double u, double v) { return InCircle(u, v, 0.5, 0.5, 0.14); });
      }
      break;
    }
  }
  return {c.size, std::move(c.pixels)};
}

std::vector<std::uint8_t> EncodeIcon(const std::vector<Picture>& pictures) {
  auto imageSize = [](int n) {
    const std::uint32_t maskRow = static_cast<std::uint32_t>(((n + 31) / 32) * 4);
    return static_cast<std::uint32_t>(40 + n * n * 4) + maskRow * static_cast<std::uint32_t>(n);
  };
  std::vector<std::uint8_t> out;
  // ICONDIR and one entry per image.
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(pictures.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
  for (const Picture& picture : pictures) {
    const int n = picture.size;
    Put8(out, static_cast<std::uint32_t>(n & 0xFF));  // 256 is written as 0
    Put8(out, static_cast<std::uint32_t>(n & 0xFF));
    Put8(out, 0);
    Put8(out, 0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, imageSize(n));
    Put32(out, offset);
    offset += imageSize(n);
  }
  for (const Picture& picture : pictures) {
    const int n = picture.size;
    const std::uint32_t maskRow = static_cast<std::uint32_t>(((n + 31) / 32) * 4);
    // The image: a bitmap of twice the height (colour, then the AND mask),
    // rows bottom up.
    PutInfoHeader(out, n, 2 * n, 32, 0);
    for (int y = n - 1; y >= 0; --y) {
      for (int x = 0; x < n; ++x) {
        const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y * n + x)];
        Put32(out, p);  // B, G, R, A in memory order
      }
    }
    for (int y = n - 1; y >= 0; --y) {
      std::vector<std::uint8_t> row(maskRow, 0);
      for (int x = 0; x < n; ++x) {
        if ((picture.pixels[static_cast<std::size_t>(y * n + x)] >> 24) == 0) {
          row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
      }
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  return out;
}

std::vector<std::uint8_t> EncodeBitmap(const Picture& picture) {
  const int n = picture.size;
  // Rows are padded to a multiple of four bytes: 16 pixels take exactly 48, while 17 pixels take
  // 51 and are stored as 52.
  const std::uint32_t rowBytes = static_cast<std::uint32_t>(((n * 3 + 3) / 4) * 4);
  const std::uint32_t imageSize = rowBytes * static_cast<std::uint32_t>(n);
  std::vector<std::uint8_t> out;
  Put8(out, 'B');
  Put8(out, 'M');
  // The size of the whole file; for a side of 16 it is 14 + 40 + 768 = 822.
  Put32(out, 14 + 40 + imageSize);
  Put32(out, 0);
  Put32(out, 14 + 40);
  PutInfoHeader(out, n, n, 24, imageSize);
  for (int y = n - 1; y >= 0; --y) {
    std::uint32_t written = 0;
    for (int x = 0; x < n; ++x) {
      std::uint32_t p = picture.pixels[static_cast<std::size_t>(y * n + x)];
      if ((p >> 24) == 0) p = kFace;
      Put8(out, p & 0xFF);
      Put8(out, (p >> 8) & 0xFF);
      Put8(out, (p >> 16) & 0xFF);
      written += 3;
    }
    for (; written < rowBytes; ++written) Put8(out, 0);
  }
  return out;
}

// The text is collected in a stream and handed over at the end, so *script is untouched when a
// first text is refused.
bool FormDialogScript(std::string* script, std::string* error) {
  std::ostringstream rc;
  rc << "// The main form (generated from the form's layout table).\n"
     << win32_resource::kFormDialog << " DIALOGEX 0, 0, " << kFormWidthUnits << ", " << kFormHeightUnits << "\n"
     << "STYLE DS_CONTROL | DS_SETFONT | WS_CHILD | WS_VISIBLE\n"
     << "FONT 9, \"Tahoma\", 0, 0, 0x0\n"
     << "BEGIN\n";
  for (const FormControl& entry : VisibleFormControls()) {
    std::string text;
    if (!ScriptString(entry.firstText, &text)) {
      *error = "first text of control " + std::to_string(entry.id) + " is not printable ASCII";
      return false;
    }
    const std::string place = std::to_string(entry.x) + ", " + std::to_string(entry.y) + ", " +
                              std::to_string(entry.width) + ", " + std::to_string(entry.height);
    switch (entry.kind) {
      case ControlKind::Text:
      case ControlKind::Label:
      case ControlKind::Value:
        // SS_NOPREFIX makes an ampersand in the text show as itself instead of underlining the
        // next letter.
        rc << "  LTEXT " << text << ", " << entry.id << ", " << place << ", SS_NOPREFIX\n";
        break;
      case ControlKind::Percent:
        rc << "  CTEXT " << text << ", " << entry.id << ", " << place << ", SS_NOPREFIX\n";
        break;
      case ControlKind::Button:
        rc << "  PUSHBUTTON " << text << ", " << entry.id << ", " << place << ", WS_TABSTOP\n";
        break;
      case ControlKind::ProgressBar:
        // The general CONTROL statement takes class and style before the rectangle, so place comes
        // last here. The bar gets no text, though its first text was still checked above.
        rc << "  CONTROL \"\", " << entry.id << ", \"msctls_progress32\", WS_BORDER, " << place << "\n";
        break;
    }
  }
  // The status pictures of the eight lines exist but stay hidden; the
  // notifications keep them current.
  for (int line = 0; line < 8; ++line) {
    // All eight share one rectangle, which does no harm while they are hidden. NOT takes away the
    // visible style that the resource compiler gives controls by default.
    rc << "  CONTROL \"\", " << control::StatusPicture(line)
       << ", \"Static\", SS_BITMAP | NOT WS_VISIBLE, 372, 222, 12, 12\n";
  }
  rc << "END\n";
  *script = rc.str();
  return true;
}

bool WriteFormResources(const std::filesystem::path& folder, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    *error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  std::string script;
  if (!FormDialogScript(&script, error)) return false;
  if (!WriteBytes(folder / "form_dialog.rc", std::vector<std::uint8_t>(script.begin(), script.end()), error)) {
    return false;
  }
  // Each picture under its resource id; form_pictures.rc names them all.
  struct Icon {
    int id;
    const char* name;
    FormPicture picture;
  };
  std::ostringstream pictures;
  for (const Icon& icon : {Icon{win32_resource::kFrame, "program.ico", FormPicture::Program},
                           Icon{control::kIconArrow, "arrow.ico", FormPicture::Arrow},
                           Icon{control::kIconStop, "stop.ico", FormPicture::Stop}}) {
    std::vector<Picture> sizes;
    for (const int size : kIconSizes) sizes.push_back(DrawFormPicture(icon.picture, size));
    if (!WriteBytes(folder / icon.name, EncodeIcon(sizes), error)) return false;
    pictures << icon.id << " ICON \"" << icon.name << "\"\n";
  }
  for (const Icon& bitmap : {Icon{control::kBitmapFail, "fail.bmp", FormPicture::Fail},
                             Icon{control::kBitmapPass, "pass.bmp", FormPicture::Pass},
                             Icon{control::kBitmapReady, "ready.bmp", FormPicture::Ready},
                             Icon{control::kBitmapRunning, "running.bmp", FormPicture::Running}}) {
    if (!WriteBytes(folder / bitmap.name, EncodeBitmap(DrawFormPicture(bitmap.picture, 16)), error)) return false;
    pictures << bitmap.id << " BITMAP \"" << bitmap.name << "\"\n";
  }
  const std::string text = pictures.str();
  return WriteBytes(folder / "form_pictures.rc", std::vector<std::uint8_t>(text.begin(), text.end()), error);
}

}  // namespace lx70
