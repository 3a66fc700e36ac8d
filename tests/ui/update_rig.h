// One updater wired to the in-memory simulated stick: virtual time, an
// in-memory file system holding a small image set in the work folder, the
// recording form, boxes and dispatcher, the document and the view. Line 1 is
// prepared as start-up and the port search leave it (image paths, ports
// open, stick identified, running), so a test can run the download job on
// its own thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "firmware/embedded_files.h"
#include "firmware/image_catalogue.h"
#include "jobs/download_job.h"
#include "jobs/line_operations.h"
#include "jobs/lumard_doc.h"
#include "platform/fakes/fake_instance_lock.h"
#include "platform/fakes/fake_libraries.h"
#include "platform/fakes/fake_locale.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/fakes/memory_resources.h"
#include "platform/fakes/recording_processes.h"
#include "platform/fakes/virtual_clock.h"
#include "sim/image_set.h"
#include "sim/memory_stick_host.h"
#include "support/recording_ui.h"
#include "ui/control_ids.h"
#include "ui/lumard_view.h"

namespace lx70::testing {

inline constexpr const char* kProgramFile = "C:\\Program Files\\LX70 Updater\\lx70-updater.exe";
inline constexpr const char* kStartDirectory = "C:\\work";

// A small image set with the shapes of the delivered one: amss.mbn of 48
// full blocks and a partial one (step 2: the percentage climbs 26 to 50),
// efs.mbn of 29 blocks (step 1: 51 to 80), headers of 40 bytes, the
// download-check marker at a 4-aligned offset of amss.mbn.
inline std::map<std::string, Bytes> SmallImageSet() {
  std::uint32_t seed = 0x1234567;
  auto bytes = [&seed](std::size_t n) {
    Bytes out(n);
    for (auto& b : out) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(seed >> 16);
    }
    // Bytes that must be escaped on the wire.
    if (n > 8) {
      out[3] = 0x7E;
      out[5] = 0x7D;
    }
    return out;
  };
  std::map<std::string, Bytes> set;
  set["partition.mbn"] = bytes(464);
  set["qcsblhd_cfgdata.mbn"] = bytes(1341);
  set["qcsbl.mbn"] = bytes(4000);
  set["oemsblhd.mbn"] = bytes(40);
  set["oemsbl.mbn"] = bytes(6000);
  set["amsshd.mbn"] = bytes(40);
  Bytes amss = bytes(48 * 1024 + 100);
  for (std::size_t i = 0; i + 4 <= 4096; i += 4) {
    if (amss[i] == 0x2C && amss[i + 1] == 0x1A && amss[i + 2] == 0xBE && amss[i + 3] == 0x6E) amss[i] = 0;
  }
  const std::uint8_t marker[4] = {0x2C, 0x1A, 0xBE, 0x6E};
  std::copy(marker, marker + 4, amss.begin() + 4096);
  set["amss.mbn"] = amss;
  set["efs.mbn"] = bytes(29 * 1024);
  set["armprg.bin"] = bytes(3000);
  set["nandprghd.mbn"] = bytes(40);
  Bytes nand = set["nandprghd.mbn"];
  Bytes nandImage = bytes(5000);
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

inline StickConfig ConfigFor(const std::map<std::string, Bytes>& files) {
  StickConfig config;
  config.expectedProgrammer = files.at("armprg.bin");
  return config;
}

struct RigOptions {
  bool bitmaps = true;   // the status bitmaps and icons can be loaded
  bool folders = true;   // the program folder and the work folder with the set exist
  Clock* clock = nullptr;             // the run's clock; null: the rig's VirtualClock
  UiDispatcher* dispatcher = nullptr; // null: the rig's ImmediateDispatcher
};

struct UpdateRig {
  explicit UpdateRig(StickConfig config = {}, FaultScript faults = {},
                     std::map<std::string, Bytes> imageSet = SmallImageSet(), RigOptions options = {})
      : set(std::move(imageSet)),
        run(options.clock != nullptr ? *options.clock : clock),
        dispatcher(options.dispatcher != nullptr ? *options.dispatcher : ui),
        stick(run, WithProgrammer(std::move(config), set), std::move(faults)) {
    files.SetCurrentDirectory(kStartDirectory);
    files.SetProgramFilePath(kProgramFile);
    if (options.folders) {
      files.AddFolder(kStartDirectory);
      files.AddFolder("C:\\Program Files\\LX70 Updater");
      for (const auto& [name, bytes] : set) files.AddFile(WorkFolderPath(name), bytes);
    }
    if (options.bitmaps) {
      for (int id : {control::kBitmapReady, control::kBitmapRunning, control::kBitmapPass, control::kBitmapFail,
                     control::kIconArrow, control::kIconStop}) {
        resources.AddBitmap(id);
      }
    }
    doc = std::make_unique<CLumardDoc>(stick, run, DocumentSettings{});
    doc->NewDocument(kProgramFile);
    view = std::make_unique<CLumardView>(*doc, MakePlatform(), form, dialogs, dispatcher);
  }

  static StickConfig WithProgrammer(StickConfig config, const std::map<std::string, Bytes>& set) {
    if (config.expectedProgrammer.empty()) config.expectedProgrammer = set.at("armprg.bin");
    return config;
  }

  Platform MakePlatform() {
    Platform p;
    p.clock = &run;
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

  // Line 1's image paths as start-up sets them.
  void PrepareLineOnePaths() {
    LineRecord& r = doc->Line(0).record;
    r.SetPath(RecordPath::ImageFolder, kWorkFolder);
    const std::pair<RecordPath, std::string_view> paths[] = {
        {RecordPath::Partition, kPartitionFile},     {RecordPath::Pbl, kPblFile},
        {RecordPath::QcsblHdCfgData, kQcsblHeaderFile}, {RecordPath::Qcsbl, kQcsblFile},
        {RecordPath::OemsblHd, kOemsblHeaderFile},   {RecordPath::Oemsbl, kOemsblFile},
        {RecordPath::AmssHd, kAmssHeaderFile},       {RecordPath::Amss, kAmssFile},
        {RecordPath::Efs, kEfsFile},                 {RecordPath::Armprg, kArmprgFile},
        {RecordPath::NandPrgHd, kNandprgHeaderFile}, {RecordPath::NandPrgCombined, kNandprgFile},
        {RecordPath::NvAppIni, kNvAppFile},
    };
    for (const auto& [field, name] : paths) r.SetPath(field, WorkFolderPath(name));
  }

  // Line 1 as start-up and a successful port search leave it.
  void PrepareLineOne(bool german = false) {
    view->SetGermanUi(german);
    PrepareLineOnePaths();
    LineRecord& r = doc->Line(0).record;
    JobEnvironment& env = view->Environment();
    FindLinePorts(env);
    doc->OpenDiagPort(0, r.DiagPort(), kBaudRate);
    doc->OpenDataPort(0, r.DataPort(), kBaudRate);
    doc->IdentifyStick(0);
    // As the job start leaves the line.
    doc->Line(0).running.store(1);
    view->UpdateLineControls(0, false);
    view->SetLineIcon(0, static_cast<int>(LinePicture::Running));
  }

  // The image set as the program's embedded files, for start-up.
  void AddResources() {
    for (const EmbeddedFile& f : kEmbeddedFiles) {
      auto it = set.find(std::string(f.fileName));
      if (it != set.end()) resources.AddEmbedded(f.resourceId, it->second);
    }
  }

  int RunJob(bool german = false) {
    PrepareLineOne(german);
    return RunDownloadJob(view->Environment(), 0);
  }

  // The percentages shown on line 1's bar, in order, from the text control.
  std::vector<int> Percentages() const {
    std::vector<int> out;
    for (const std::string& t : form.TextsOf(control::kPercentLine1)) out.push_back(std::stoi(t));
    return out;
  }
  std::vector<std::string> StatusTexts() const { return form.TextsOf(control::kStatusLine1); }
  std::vector<std::string> ActionLogs() { return files.List(std::string(kStartDirectory) + "\\Logs"); }

  std::map<std::string, Bytes> set;
  VirtualClock clock;
  ImmediateDispatcher ui;
  Clock& run;
  UiDispatcher& dispatcher;
  MemoryStickHost stick;
  MemoryFileSystem files;
  MemoryResources resources;
  RecordingProcesses processes;
  FakeLibraries libraries;
  FakeInstanceLock instances;
  FakeLocale locale;
  RecordingForm form;
  RecordingDialogs dialogs;
  std::unique_ptr<CLumardDoc> doc;
  std::unique_ptr<CLumardView> view;
};

}  // namespace lx70::testing
