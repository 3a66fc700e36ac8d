// The firmware image set as the flash must hold it after an update: the
// partition table and each streaming image type with its header, loaded
// from a host folder by the set's file names.
//
// Plain data; LoadStickImageSet reads files with the standard library.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace lx70 {

struct StickImage {
  Bytes header;  // empty for the types sent without one
  Bytes data;
};

struct StickImageSet {
  Bytes partition;                     // partition.mbn
  std::map<int, StickImage> images;  // by image type
  Bytes programmer;                    // armprg.bin; empty when not in the folder
};

// One image type and the files it is streamed from.
struct StickImageFiles {
  int type;
  const char* header;  // null: no header
  const char* data;
};

// The six types in streaming order: 2 lxsblhd_cfgdata.mbn, 3 lxsbl.mbn,
// 4 oemsblhd.mbn + oemsbl.mbn, 5 amsshd.mbn + amss.mbn,
// 10 nandprghd.mbn + nandprgcombined.mbn, 9 efs.mbn.
const std::vector<StickImageFiles>& StickImageSetFiles();
inline constexpr const char* kStickPartitionFile = "partition.mbn";
inline constexpr const char* kStickProgrammerFile = "armprg.bin";

// The file name an image type is known by (its data file); "" when unknown.
std::string_view StickImageFileName(int type);

// Reads a file of the set by its name; false when it is not there.
using StickFileReader = std::function<bool(const char* name, Bytes* out)>;
// The set from read; false with the missing file in *error ("cannot read
// partition.mbn"); armprg.bin is optional.
bool BuildStickImageSet(const StickFileReader& read, StickImageSet* set, std::string* error);

// Reads the set from folder (a host path). false with the missing or
// unreadable file in *error; armprg.bin is optional.
bool LoadStickImageSet(const std::string& folder, StickImageSet* set, std::string* error);

}  // namespace lx70
