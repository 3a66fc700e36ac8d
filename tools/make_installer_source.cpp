// Build-time tool of the Windows installer: writes its WiX source (see
// tools/installer_source.h).
//
//   lx70_make_installer_source OUTPUT.wxs VERSION PROGRAM.exe PROGRAM.ico
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/installer_source.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: lx70_make_installer_source OUTPUT.wxs VERSION PROGRAM.exe PROGRAM.ico\n");
    return 2;
  }
  std::string wxs;
  std::string error;
  if (!lx70::InstallerSource({argv[2], argv[3], argv[4]}, &wxs, &error)) {
    std::fprintf(stderr, "lx70_make_installer_source: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << wxs;
  out.close();
  if (!out) {
    std::fprintf(stderr, "lx70_make_installer_source: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
