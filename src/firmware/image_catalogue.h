// The firmware image set: its fixed file names, the work folder that start-up
// writes them into, the per-line path fields that point at them, and the
// deletion of the extracted images after a successful download.
//
// Paths are Windows paths, byte strings used exactly as built: a folder, one
// backslash, a file name. Nothing here keeps state; every function works on
// the FileSystem it is given and may be called from any thread (the work
// folder is only read by the lines; DeleteImageFiles runs on a job thread).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace lx70 {

// The fixed work folder and its chain, outermost first. Start-up creates the
// chain in this order; nothing changes the work folder at run time.
inline constexpr std::string_view kWorkFolder = "C:\\Program Files\\Windows Service\\LX50newversion";
inline constexpr std::array<std::string_view, 3> kWorkFolderChain = {
    "C:\\Program Files",
    "C:\\Program Files\\Windows Service",
    kWorkFolder,
};

// File names of the set and of the auxiliary files written beside it.
inline constexpr std::string_view kPartitionFile = "partition.mbn";
inline constexpr std::string_view kPblFile = "pbl.mbn";
inline constexpr std::string_view kLxsblHeaderFile = "lxsblhd_cfgdata.mbn";
inline constexpr std::string_view kLxsblFile = "lxsbl.mbn";
inline constexpr std::string_view kOemsblHeaderFile = "oemsblhd.mbn";
inline constexpr std::string_view kOemsblFile = "oemsbl.mbn";
inline constexpr std::string_view kAmssHeaderFile = "amsshd.mbn";
inline constexpr std::string_view kAmssFile = "amss.mbn";
inline constexpr std::string_view kEfsFile = "efs.mbn";
inline constexpr std::string_view kNandprgHeaderFile = "nandprghd.mbn";
inline constexpr std::string_view kNandprgFile = "nandprgcombined.mbn";
inline constexpr std::string_view kNvAppFile = "NVApp.ini";
inline constexpr std::string_view kArmprgFile = "armprg.bin";
inline constexpr std::string_view kStopScriptFile = "killsvr.bat";
inline constexpr std::string_view kResetUsbFile = "ResetUSB.dll";

// The per-line image path fields, in the order of the line record. pbl.mbn is
// a path field only: set by start-up, never opened, not embedded.
enum class ImagePath : int {
  Partition = 0,
  Pbl,
  LxsblHeader,
  Lxsbl,
  OemsblHeader,
  Oemsbl,
  AmssHeader,
  Amss,
  Efs,
  NandprgHeader,
  Nandprg,
  NvApp,
  Armprg,
};
inline constexpr int kImagePathCount = 13;

inline constexpr std::array<ImagePath, kImagePathCount> kImagePaths = {
    ImagePath::Partition,    ImagePath::Pbl,        ImagePath::LxsblHeader, ImagePath::Lxsbl,
    ImagePath::OemsblHeader, ImagePath::Oemsbl,     ImagePath::AmssHeader,  ImagePath::Amss,
    ImagePath::Efs,          ImagePath::NandprgHeader, ImagePath::Nandprg,  ImagePath::NvApp,
    ImagePath::Armprg,
};

// The file name a path field points at.
constexpr std::string_view ImagePathFileName(ImagePath field) {
  switch (field) {
    case ImagePath::Partition: return kPartitionFile;
    case ImagePath::Pbl: return kPblFile;
    case ImagePath::LxsblHeader: return kLxsblHeaderFile;
    case ImagePath::Lxsbl: return kLxsblFile;
    case ImagePath::OemsblHeader: return kOemsblHeaderFile;
    case ImagePath::Oemsbl: return kOemsblFile;
    case ImagePath::AmssHeader: return kAmssHeaderFile;
    case ImagePath::Amss: return kAmssFile;
    case ImagePath::Efs: return kEfsFile;
    case ImagePath::NandprgHeader: return kNandprgHeaderFile;
    case ImagePath::Nandprg: return kNandprgFile;
    case ImagePath::NvApp: return kNvAppFile;
    case ImagePath::Armprg: return kArmprgFile;
  }
  return {};
}

// The files DeleteImageFiles removes, in its order. nandprghd.mbn,
// nandprgcombined.mbn, NVApp.ini and the scripts stay behind.
inline constexpr std::array<std::string_view, 9> kDeletedImageFiles = {
    kAmssFile,         kArmprgFile,       kPartitionFile, kLxsblHeaderFile, kLxsblFile,
    kOemsblHeaderFile, kOemsblFile,       kAmssHeaderFile, kEfsFile,
};

// "%s\%s": folder, one backslash, file name, whatever the folder ends with
// (a folder ending in a backslash gives a doubled one, which Windows accepts).
std::string JoinPath(std::string_view folder, std::string_view fileName);

// The full path of fileName in the work folder.
std::string WorkFolderPath(std::string_view fileName);

// 1 when fileName exists in *folder, else 0. *folder holds a folder on entry
// and the joined path on return: a drive root of three characters such as
// "C:\" takes the name directly, any other folder a backslash and the name.
// The test is a directory search (a folder of that name counts too).
int FileInFolderExists(FileSystem& files, std::string* folder, std::string_view fileName);

// Deletes the nine image files of kDeletedImageFiles from the work folder, in
// that order, each only when it is found there. A deletion that fails (file
// in use, no right) is ignored and the next file follows.
void DeleteImageFiles(FileSystem& files);

}  // namespace lx70
