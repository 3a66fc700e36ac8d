// Build-time tool of the Windows program: writes the form's dialog template
// script and its pictures (see tools/form_resources.h).
//
//   lx70_make_form_resources OUTDIR
#include <cstdio>
#include <string>

#include "tools/form_resources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lx70_make_form_resources OUTDIR\n");
    return 2;
  }
  std::string error;
  if (!lx70::WriteFormResources(argv[1], &error)) {
    std::fprintf(stderr, "lx70_make_form_resources: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
