// The text fields of a line's stored record, in record order. The image set
// names the field that points at each of its files, so the names live here,
// below the line record that lays them out.
#pragma once

namespace lx70 {

// Text fields of the record, in record order.
enum class RecordPath : int {
  Partition,        // partition.mbn
  Pbl,              // pbl.mbn (set, never opened)
  LxsblHdCfgData,   // lxsblhd_cfgdata.mbn
  Lxsbl,            // lxsbl.mbn
  OemsblHd,         // oemsblhd.mbn
  Oemsbl,           // oemsbl.mbn
  AmssHd,           // amsshd.mbn
  Amss,             // amss.mbn
  ImageFolder,
  Efs,              // efs.mbn
  NandPrgHd,        // nandprghd.mbn
  NandPrgCombined,  // nandprgcombined.mbn
  NvAppIni,         // NVApp.ini
  Reserved,         // not a path; never used
  NvFolder,
  UpgradeFile,
  BootFile,
  Armprg,           // armprg.bin
  NvFile,
  DefaultNvFile,
  MediaFolder,
};
inline constexpr int kRecordPathCount = 21;

}  // namespace lx70
