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
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "firmware/record_paths.h"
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

// Resources of type "SOURCEMBN": the embedded files by id.
inline constexpr int kAmssResourceId = 164;
inline constexpr int kPartitionResourceId = 169;
inline constexpr int kLxsblHeaderResourceId = 171;
inline constexpr int kLxsblResourceId = 172;
inline constexpr int kOemsblHeaderResourceId = 167;
inline constexpr int kOemsblResourceId = 168;
inline constexpr int kAmssHeaderResourceId = 163;
inline constexpr int kEfsResourceId = 166;
inline constexpr int kArmprgResourceId = 165;
inline constexpr int kNandprgHeaderResourceId = 179;
inline constexpr int kNandprgResourceId = 180;
inline constexpr int kNvAppResourceId = 181;
inline constexpr int kStopScriptResourceId = 185;
inline constexpr int kResetUsbResourceId = 173;

// What a file is to the stage of the streaming download that sends it.
enum class ImagePart : std::uint8_t {
  None,    // not sent by a stage (the partition table, the programmer, support files)
  Header,  // sent within the stage's open
  Data,    // written in blocks once the stage is open
};

// One file of the set, with everything the program knows of it.
struct ImageFile {
  std::string_view fileName;
  std::uint8_t stageType;           // the image type of the stage that sends it; 0: none
  ImagePart part;
  int resourceId;                   // 0: not carried by the program
  std::uint64_t deliveredSize;      // its size in the delivered set
  std::string_view writeFailure;    // the plain box when start-up cannot write it
  std::optional<RecordPath> recordField;  // the line record's path field pointing at it; none: no field
  int checkOrder;                   // 1 to 7: the image set check asks for two bytes or more, in this order
                                    // (efs.mbn only when its check is on); 0: not asked
  int deleteOrder;                  // 1 to 9: removed after a successful download in this order; 0: stays
};

// In start-up order: the embedded files are written in this order. pbl.mbn
// is a path field only: set by start-up, never opened, not embedded.
inline constexpr std::array<ImageFile, 15> kImageSet = {{
    {kAmssFile, 5, ImagePart::Data, kAmssResourceId, 14779808, "read amss.mbn fail!", RecordPath::Amss, 6, 1},
    {kPartitionFile, 0, ImagePart::None, kPartitionResourceId, 464, "read partition.mbn fail!", RecordPath::Partition, 0, 3},
    {kLxsblHeaderFile, 2, ImagePart::Data, kLxsblHeaderResourceId, 1341, "read lxsblhd_cfgdata.mbn fail!", RecordPath::LxsblHdCfgData, 1, 4},
    {kLxsblFile, 3, ImagePart::Data, kLxsblResourceId, 45751, "read lxsbl.mbn fail!", RecordPath::Lxsbl, 2, 5},
    {kOemsblHeaderFile, 4, ImagePart::Header, kOemsblHeaderResourceId, 40, "read oemsblhd.mbn fail!", RecordPath::OemsblHd, 3, 6},
    {kOemsblFile, 4, ImagePart::Data, kOemsblResourceId, 241128, "read oemsbl.mbn fail!", RecordPath::Oemsbl, 4, 7},
    {kAmssHeaderFile, 5, ImagePart::Header, kAmssHeaderResourceId, 40, "read amsshd.mbn fail!", RecordPath::AmssHd, 5, 8},
    {kEfsFile, 9, ImagePart::Data, kEfsResourceId, 6875648, "read efs.mbn fail!", RecordPath::Efs, 7, 9},
    {kArmprgFile, 0, ImagePart::None, kArmprgResourceId, 102716, "read armprg.bin fail!", RecordPath::Armprg, 0, 2},
    {kNandprgHeaderFile, 10, ImagePart::Header, kNandprgHeaderResourceId, 40, "read nandprghd.mbn fail!", RecordPath::NandPrgHd, 0, 0},
    {kNandprgFile, 10, ImagePart::Data, kNandprgResourceId, 102708, "read nandprgcombined.mbn fail!", RecordPath::NandPrgCombined, 0, 0},
    {kNvAppFile, 0, ImagePart::None, kNvAppResourceId, 474, "read NVApp.ini fail!", RecordPath::NvAppIni, 0, 0},
    {kStopScriptFile, 0, ImagePart::None, kStopScriptResourceId, 415, "read killsvr.bat fail!", std::nullopt, 0, 0},
    {kResetUsbFile, 0, ImagePart::None, kResetUsbResourceId, 61440, "read ResetUSB.dll fail!", std::nullopt, 0, 0},
    {kPblFile, 0, ImagePart::None, 0, 0, "", RecordPath::Pbl, 0, 0},
}};

// How many rows of kImageSet pass keep.
template <typename Keep>
constexpr std::size_t CountImageFiles(Keep keep) {
  std::size_t count = 0;
  for (const ImageFile& file : kImageSet) count += keep(file) ? 1 : 0;
  return count;
}

// True when every place of an ordered list was filled: no order number of
// kImageSet taken twice or left out.
template <std::size_t N>
constexpr bool EveryPlaceNamed(const std::array<std::string_view, N>& names) {
  for (std::string_view name : names) {
    if (name.empty()) return false;
  }
  return true;
}

// The files of kImageSet whose order field (deleteOrder, checkOrder) is set,
// each in the place it gives (1 first).
template <int ImageFile::*Order>
constexpr auto OrderedImageFiles() {
  constexpr std::size_t kCount = CountImageFiles([](const ImageFile& f) { return f.*Order != 0; });
  std::array<std::string_view, kCount> names{};
  for (const ImageFile& file : kImageSet) {
    if (file.*Order != 0) names[static_cast<std::size_t>(file.*Order - 1)] = file.fileName;
  }
  return names;
}

// The files DeleteImageFiles removes, in its order. nandprghd.mbn,
// nandprgcombined.mbn, NVApp.ini and the scripts stay behind.
inline constexpr auto kDeletedImageFiles = OrderedImageFiles<&ImageFile::deleteOrder>();
static_assert(kDeletedImageFiles.size() == 9 && EveryPlaceNamed(kDeletedImageFiles));

// The files the image set check asks for after partition.mbn, in its order.
inline constexpr auto kCheckedImageFiles = OrderedImageFiles<&ImageFile::checkOrder>();
static_assert(kCheckedImageFiles.size() == 7 && EveryPlaceNamed(kCheckedImageFiles));

// The row of kImageSet that is the given part of the stage of image type
// stageType; -1 when the stage has no such part.
constexpr int StageFileRow(std::uint8_t stageType, ImagePart part) {
  for (std::size_t row = 0; row < kImageSet.size(); ++row) {
    if (kImageSet[row].stageType == stageType && kImageSet[row].part == part) return static_cast<int>(row);
  }
  return -1;
}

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
