// Image sets for tests that run the updater on the in-memory stick: the
// files by name, generated with the shapes of the delivered set (40-byte
// headers, the download-check marker at a 4-aligned offset of amss.mbn,
// bytes that the framing must escape), and the flash such a set must leave.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "base/bytes.h"
#include "sim/image_set.h"

namespace lx70::testing {

// What varies between the generated sets; the other files have fixed sizes.
struct ImageSetShape {
  std::uint32_t seed;
  std::size_t escapeFlagAt;    // where each generated file holds 0x7E
  std::size_t escapeEscapeAt;  // and 0x7D
  std::size_t lxsbl;
  std::size_t oemsbl;
  std::size_t amss;
  std::size_t amssMarkerAt;  // the download-check marker; none before it
  std::size_t efs;
  std::size_t armprg;
  std::size_t nandprgImage;  // nandprgcombined.mbn is its header and this
};

inline std::map<std::string, Bytes> MakeImageSet(const ImageSetShape& shape) {
  std::uint32_t seed = shape.seed;
  auto bytes = [&seed, &shape](std::size_t n) {
    Bytes out(n);
    for (auto& b : out) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(seed >> 16);
    }
    if (n > 8) {
      out[shape.escapeFlagAt] = 0x7E;
      out[shape.escapeEscapeAt] = 0x7D;
    }
    return out;
  };
  std::map<std::string, Bytes> set;
  set["partition.mbn"] = bytes(464);
  set["lxsblhd_cfgdata.mbn"] = bytes(1341);
  set["lxsbl.mbn"] = bytes(shape.lxsbl);
  set["oemsblhd.mbn"] = bytes(40);
  set["oemsbl.mbn"] = bytes(shape.oemsbl);
  set["amsshd.mbn"] = bytes(40);
  Bytes amss = bytes(shape.amss);
  for (std::size_t i = 0; i + 4 <= shape.amssMarkerAt; i += 4) {
    if (amss[i] == 0x2C && amss[i + 1] == 0x1A && amss[i + 2] == 0xBE && amss[i + 3] == 0x6E) amss[i] = 0;
  }
  const std::uint8_t marker[4] = {0x2C, 0x1A, 0xBE, 0x6E};
  std::copy(marker, marker + 4, amss.begin() + static_cast<std::ptrdiff_t>(shape.amssMarkerAt));
  set["amss.mbn"] = amss;
  set["efs.mbn"] = bytes(shape.efs);
  set["armprg.bin"] = bytes(shape.armprg);
  set["nandprghd.mbn"] = bytes(40);
  Bytes nand = set["nandprghd.mbn"];
  const Bytes nandImage = bytes(shape.nandprgImage);
  nand.insert(nand.end(), nandImage.begin(), nandImage.end());
  set["nandprgcombined.mbn"] = nand;
  set["NVApp.ini"] = Bytes(474, 'n');
  return set;
}

// What the flash must hold after an update with files.
inline StickImageSet ExpectedFlash(const std::map<std::string, Bytes>& files) {
  StickImageSet set;
  set.partition = files.at("partition.mbn");
  for (const StickImageFiles& f : StickImageSetFiles()) {
    StickImage image;
    if (f.header != nullptr) image.header = files.at(f.header);
    image.data = files.at(f.data);
    set.images[f.type] = image;
  }
  set.programmer = files.at("armprg.bin");
  return set;
}

}  // namespace lx70::testing
