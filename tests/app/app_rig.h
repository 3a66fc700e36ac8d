// An updater machine in memory for the application's tests: virtual time,
// the in-memory simulated stick as serial devices and registry, an
// in-memory file system, a small image set carried as the program's
// embedded files, and fakes for the rest.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "firmware/embedded_files.h"
#include "firmware/image_catalogue.h"
#include "platform/fakes/fake_instance_lock.h"
#include "platform/fakes/fake_libraries.h"
#include "platform/fakes/fake_locale.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/fakes/memory_resources.h"
#include "platform/fakes/recording_processes.h"
#include "platform/fakes/virtual_clock.h"
#include "platform/platform.h"
#include "sim/image_set.h"
#include "sim/memory_stick_host.h"
#include "sim/stick_verdict.h"
#include "ui/control_ids.h"

namespace lx70::testing {

inline constexpr const char* kRigProgramFile = "C:\\Program Files\\LX70 Updater\\lx70-updater.exe";
inline constexpr const char* kRigStartDirectory = "C:\\work";
inline constexpr const char* kRigNvFile = "C:\\Program Files\\LX70 Updater\\\\Channel1.nvm";

// Small files with the shapes the job needs: 40-byte headers, the
// download-check marker at a 4-aligned offset of amss.mbn, bytes that the
// framing must escape.
inline std::map<std::string, Bytes> TinyImageSet() {
  std::uint32_t seed = 0x2468ACE;
  auto bytes = [&seed](std::size_t n) {
    Bytes out(n);
    for (auto& b : out) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(seed >> 16);
    }
    if (n > 8) {
      out[2] = 0x7E;
      out[6] = 0x7D;
    }
    return out;
  };
  std::map<std::string, Bytes> set;
  set["partition.mbn"] = bytes(464);
  set["qcsblhd_cfgdata.mbn"] = bytes(1341);
  set["qcsbl.mbn"] = bytes(3000);
  set["oemsblhd.mbn"] = bytes(40);
  set["oemsbl.mbn"] = bytes(5000);
  set["amsshd.mbn"] = bytes(40);
  Bytes amss = bytes(20 * 1024 + 10);
  for (std::size_t i = 0; i + 4 <= 2048; i += 4) {
    if (amss[i] == 0x2C && amss[i + 1] == 0x1A && amss[i + 2] == 0xBE && amss[i + 3] == 0x6E) amss[i] = 0;
  }
  const std::uint8_t marker[4] = {0x2C, 0x1A, 0xBE, 0x6E};
  std::copy(marker, marker + 4, amss.begin() + 2048);
  set["amss.mbn"] = amss;
  set["efs.mbn"] = bytes(12 * 1024);
  set["armprg.bin"] = bytes(2500);
  set["nandprghd.mbn"] = bytes(40);
  Bytes nand = set["nandprghd.mbn"];
  const Bytes nandImage = bytes(4000);
  nand.insert(nand.end(), nandImage.begin(), nandImage.end());
  set["nandprgcombined.mbn"] = nand;
  set["NVApp.ini"] = Bytes(474, 'n');
  set["killsvr.bat"] = Bytes{'@', 'e', 'c', 'h', 'o', ' ', 'o', 'f', 'f'};
  return set;
}

inline StickImageSet FlashOf(const std::map<std::string, Bytes>& files) {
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

inline StickConfig StickFor(const std::map<std::string, Bytes>& files, StickConfig config = {}) {
  config.expectedProgrammer = files.at("armprg.bin");
  return config;
}

struct AppRig {
  explicit AppRig(FaultScript faults = {}, std::uint16_t language = kLangEnglishUs,
                  StickConfig config = {})
      : set(TinyImageSet()), stick(clock, StickFor(set, std::move(config)), std::move(faults)),
        locale(language) {
    files.SetCurrentDirectory(kRigStartDirectory);
    files.AddFolder(kRigStartDirectory);
    files.SetProgramFilePath(kRigProgramFile);
    files.AddFolder("C:\\Program Files");
    files.AddFolder("C:\\Program Files\\LX70 Updater");
    for (const EmbeddedFile& f : kEmbeddedFiles) {
      const auto it = set.find(std::string(f.fileName));
      if (it != set.end()) resources.AddEmbedded(f.resourceId, it->second);
    }
    for (int id : {control::kBitmapReady, control::kBitmapRunning, control::kBitmapPass,
                   control::kBitmapFail, control::kIconArrow, control::kIconStop}) {
      resources.AddBitmap(id);
    }
  }

  Platform Get() {
    Platform p;
    p.clock = &clock;
    p.serial = &stick;
    p.registry = &stick;
    p.files = &files;
    p.resources = &resources;
    p.processes = &processes;
    p.libraries = &libraries;
    p.instances = &instances;
    p.locale = &locale;
    return p;
  }

  static std::string WorkFile(std::string_view name) {
    return std::string(kWorkFolder) + "\\" + std::string(name);
  }

  std::map<std::string, Bytes> set;
  VirtualClock clock;
  MemoryStickHost stick;
  MemoryFileSystem files;
  MemoryResources resources;
  RecordingProcesses processes;
  FakeLibraries libraries;
  FakeInstanceLock instances;
  FakeLocale locale;
};

// A temporary stream whose text can be read back.
class Transcript {
 public:
  Transcript() : file_(std::tmpfile()) {}
  ~Transcript() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  std::FILE* Stream() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
    std::fseek(file_, 0, SEEK_END);
    return text;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    const std::string text = Text();
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

 private:
  std::FILE* file_;
};

}  // namespace lx70::testing
