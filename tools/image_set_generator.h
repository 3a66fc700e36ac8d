// The synthetic firmware image set that a build embeds when no real set is
// given, and the packing of an image set folder into sources the build
// compiles in. Runs on the build host (tool main) and in the firmware tests.
//
// The set has exactly the delivered file names and sizes. Its contents are
// pseudo-random from a fixed seed (so every build gets the same bytes, and
// 0x7E and 0x7D occur for the framing to escape) with the structure the
// updater and the simulated stick rely on: consistent 40-byte image headers,
// a ten-entry partition table, the download-check marker at a 4-aligned
// offset of amss.mbn, an INI text and the exact stop script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace lx70 {

struct GeneratedFile {
  std::string name;  // file name in the work folder, e.g. "amss.mbn"
  int resourceId;
  std::vector<std::uint8_t> bytes;
};

inline constexpr std::uint64_t kImageSetSeed = 0x4C58373055706474ull;

// Offset of the download-check marker in the generated amss.mbn; no earlier
// 4-aligned word of the file equals the marker.
inline constexpr std::size_t kGeneratedMarkerOffset = 0x3040;

// The partition table of the generated set.
inline constexpr std::uint32_t kPartitionMagic1 = 0x4C585054;
inline constexpr std::uint32_t kPartitionMagic2 = 0x37304E44;
inline constexpr std::uint32_t kPartitionVersion = 3;
inline constexpr std::uint32_t kPartitionCount = 10;
inline constexpr std::size_t kPartitionEntrySize = 28;
inline constexpr std::size_t kPartitionNameSize = 16;

// Fields of the 40-byte image header, byte offsets of ten little-endian words.
inline constexpr std::size_t kImageHeaderSize = 40;
inline constexpr std::size_t kHeaderImageId = 0;
inline constexpr std::size_t kHeaderVersion = 4;
inline constexpr std::size_t kHeaderImageSize = 16;

// The fourteen embedded files in start-up order. resetUsb is the content of
// ResetUSB.dll (empty until the real library is built).
std::vector<GeneratedFile> GenerateImageSet(std::span<const std::uint8_t> resetUsb = {});

// killsvr.bat: its twenty lines, CR LF between them, none after the last.
std::string StopScriptText();

// Writes the files into folder (created when missing). false with *error.
bool WriteImageSet(const std::filesystem::path& folder, const std::vector<GeneratedFile>& files,
                   std::string* error);

// The packing sources for an image set folder holding the fourteen files
// (ResetUSB.dll taken from resetUsb instead when that is not empty):
//   assembly: one aligned .incbin per file in a read-only section, with the
//             symbols lx70_embedded_<id>_data and lx70_embedded_<id>_size;
//   table:    C++ defining lx70::EmbeddedResourceTable() over those symbols;
//   rc:       "<id> SOURCEMBN "<path>"" lines for the Win32 resource compiler.
struct PackingSources {
  std::string assembly;
  std::string table;
  std::string rc;
};
PackingSources MakePackingSources(const std::filesystem::path& setFolder,
                                  const std::filesystem::path& resetUsb = {});

// Writes <prefix>.S, <prefix>_table.cpp and <prefix>.rc. false with *error,
// also when a file of the set is missing.
bool WritePackingSources(const std::filesystem::path& setFolder, const std::filesystem::path& resetUsb,
                         const std::filesystem::path& prefix, std::string* error);

}  // namespace lx70
