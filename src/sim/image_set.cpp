/*
 * Loads the firmware image set through a file reader callback, so the same assembly code serves a
 * host folder or any other source. One table, in streaming order, gives the file names; the loader
 * walks it after reading the partition table. LoadStickImageSet supplies a disk reader and
 * rewrites the error to show the full path.
 */
#include "sim/image_set.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace lx70 {
namespace {

bool ReadFile(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// With the system's separator (the sim's tests also run on Windows).
std::string Join(const std::string& folder, const char* name) {
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace

const std::vector<StickImageFiles>& StickImageSetFiles() {
  static const std::vector<StickImageFiles> files = {
      {2, nullptr, "lxsblhd_cfgdata.mbn"},
      {3, nullptr, "lxsbl.mbn"},
      {4, "oemsblhd.mbn", "oemsbl.mbn"},
      {5, "amsshd.mbn", "amss.mbn"},
      {10, "nandprghd.mbn", "nandprgcombined.mbn"},
      {9, nullptr, "efs.mbn"},
  };
  return files;
}

std::string_view StickImageFileName(int type) {
  for (const StickImageFiles& f : StickImageSetFiles()) {
    if (f.type == type) return f.data;
  }
  return {};
}

bool BuildStickImageSet(const StickFileReader& read, StickImageSet* set, std::string* error) {
  // Filled locally and moved out at the end, so a failed load leaves *set as it was.
  StickImageSet loaded;
  auto need = [&](const char* name, Bytes* out) {
    if (read(name, out)) return true;
    *error = std::string("cannot read ") + name;
    return false;
  };
  if (!need(kStickPartitionFile, &loaded.partition)) return false;
  for (const StickImageFiles& f : StickImageSetFiles()) {
    StickImage& image = loaded.images[f.type];
    if (f.header != nullptr && !need(f.header, &image.header)) return false;
    if (!need(f.data, &image.data)) return false;
  }
  // The result is ignored because this file is optional.
  read(kStickProgrammerFile, &loaded.programmer);
  *set = std::move(loaded);
  return true;
}

bool LoadStickImageSet(const std::string& folder, StickImageSet* set, std::string* error) {
  const bool loaded = BuildStickImageSet(
      [&folder](const char* name, Bytes* out) { return ReadFile(Join(folder, name), out); }, set, error);
  // The prefix is 12 characters long, so substr(12) leaves the bare name: "cannot read amss.mbn"
  // for folder "fw" ends in the joined path of fw and amss.mbn.
  if (!loaded && error->rfind("cannot read ", 0) == 0) *error = "cannot read " + Join(folder, error->substr(12).c_str());
  return loaded;
}

}  // namespace lx70
