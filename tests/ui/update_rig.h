// One updater wired to the in-memory simulated stick: virtual time, an
// in-memory file system holding a small image set in the work folder, the
// recording form, boxes and dispatcher, the document, the view and the
// application's start-up and close sequence. Line 1 is
// prepared as start-up and the port search leave it (image paths, ports
// open, stick identified, running), so a test can run the download job on
// its own thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/updater_session.h"
#include "firmware/image_catalogue.h"
#include "jobs/download_job.h"
#include "jobs/line_operations.h"
#include "jobs/lumard_doc.h"
#include "support/fake_machine.h"
#include "support/image_set_files.h"
#include "support/recording_ui.h"
#include "ui/control_ids.h"
#include "ui/lumard_view.h"

namespace lx70::testing {

// A small image set with the shapes of the delivered one: amss.mbn of 48
// full blocks and a partial one (step 2: the percentage climbs 26 to 50),
// efs.mbn of 29 blocks (step 1: 51 to 80), headers of 40 bytes, the
// download-check marker at a 4-aligned offset of amss.mbn.
inline std::map<std::string, Bytes> SmallImageSet() {
  return MakeImageSet({0x1234567, 3, 5, 4000, 6000, 48 * 1024 + 100, 4096, 29 * 1024, 3000, 5000});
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
  JobGuards* guards = nullptr;        // the platform's job guards; null: none
};

struct UpdateRig : FakeMachine {
  explicit UpdateRig(StickConfig config = {}, FaultScript faults = {},
                     std::map<std::string, Bytes> imageSet = SmallImageSet(), RigOptions options = {})
      : FakeMachine(std::move(imageSet), options.clock, std::move(config), std::move(faults)),
        dispatcher(options.dispatcher != nullptr ? *options.dispatcher : ui) {
    files.SetCurrentDirectory(kStartDirectory);
    files.SetProgramFilePath(kProgramFile);
    if (options.folders) {
      files.AddFolder(kStartDirectory);
      files.AddFolder("C:\\Program Files\\LX70 Updater");
      for (const auto& [name, bytes] : set) files.AddFile(WorkFolderPath(name), bytes);
    }
    if (options.bitmaps) AddBitmaps();
    guards = options.guards;
    doc = std::make_unique<CLumardDoc>(stick, run, DocumentSettings{});
    doc->NewDocument(kProgramFile);
    view = std::make_unique<CLumardView>(*doc, MakePlatform(), form, dialogs, dispatcher);
    session = std::make_unique<UpdaterSession>(MakePlatform(), form, dialogs, dispatcher);
  }

  // The application's start-up and close sequence over the view.
  ViewStart Start() { return session->Start(*view); }
  void Close() { session->Close(*view); }

  // Line 1's image paths as start-up sets them.
  void PrepareLineOnePaths() { SetWorkFolderImagePaths(doc->Line(0).record); }

  // Line 1 as start-up and a successful port search leave it.
  void PrepareLineOne(bool german = false) {
    view->SetGermanUi(german);
    PrepareLineOnePaths();
    LineRecord& r = doc->Line(0).record;
    JobEnvironment& env = view->Environment();
    FindLinePorts(env, 0);
    doc->OpenDiagPort(0, r.DiagPort(), kBaudRate);
    doc->OpenDataPort(0, r.DataPort(), kBaudRate);
    doc->IdentifyStick(0);
    // As the job start leaves the line.
    doc->Line(0).running.store(1);
    view->UpdateLineControls(0, false);
    view->SetLineIcon(0, static_cast<int>(LinePicture::Running));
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

  ImmediateDispatcher ui;
  UiDispatcher& dispatcher;
  RecordingForm form;
  RecordingDialogs dialogs;
  std::unique_ptr<CLumardDoc> doc;
  std::unique_ptr<UpdaterSession> session;
  std::unique_ptr<CLumardView> view;
};

}  // namespace lx70::testing
