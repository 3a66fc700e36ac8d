// Build-time tool: writes the synthetic image set, or the packing sources
// that embed an image set folder into the program.
//
//   lx70_make_image_set generate OUTDIR [--reset-usb FILE]
//   lx70_make_image_set pack SETDIR PREFIX [--reset-usb FILE]
//
// generate writes the fourteen files and then OUTDIR/.complete; pack writes
// PREFIX.S, PREFIX_table.cpp and PREFIX.rc.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/image_set_generator.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: lx70_make_image_set generate OUTDIR [--reset-usb FILE]\n"
               "       lx70_make_image_set pack SETDIR PREFIX [--reset-usb FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string resetUsb;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--reset-usb") {
      if (i + 1 >= args.size()) return Usage();
      resetUsb = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      break;
    }
  }
  std::string error;
  if (args.size() == 2 && args[0] == "generate") {
    std::vector<std::uint8_t> library;
    if (!resetUsb.empty()) {
      std::ifstream in(resetUsb, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "lx70_make_image_set: cannot read %s\n", resetUsb.c_str());
        return 1;
      }
      library.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::filesystem::path folder(args[1]);
    if (!lx70::WriteImageSet(folder, lx70::GenerateImageSet(library), &error)) {
      std::fprintf(stderr, "lx70_make_image_set: %s\n", error.c_str());
      return 1;
    }
    std::ofstream(folder / ".complete") << "generated\n";
    return 0;
  }
  if (args.size() == 3 && args[0] == "pack") {
    if (!lx70::WritePackingSources(args[1], resetUsb, args[2], &error)) {
      std::fprintf(stderr, "lx70_make_image_set: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return Usage();
}
