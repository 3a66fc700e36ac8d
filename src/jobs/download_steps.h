// The download job's steps as data: every fixed pause, every retry table and
// the rules of the six image stages, in named tables. The job reads them; the
// pauses it takes are entered in the environment's pause ledger, from which
// the update benchmarks take their floor.
//
// Pure constants; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/base_texts.h"
#include "base/line_notifications.h"
#include "firmware/image_catalogue.h"
#include "jobs/line_record.h"
#include "protocol/protocol_engine.h"

namespace lx70 {

// What a retry does before its next try: wait, reopen a port, wait again.
enum class Reopen { None, Diag, Modem };
struct Pause {
  std::uint32_t before = 0;
  Reopen reopen = Reopen::None;
  std::uint32_t after = 0;
};
// The pauses between the tries of one step (at most five): the step is tried
// once, then once more after each pause in turn.
struct Pauses {
  constexpr Pauses() = default;
  constexpr Pauses(std::initializer_list<Pause> list) {
    for (const Pause& p : list) items[count++] = p;
  }
  constexpr const Pause* begin() const { return items.data(); }
  constexpr const Pause* end() const { return items.data() + count; }
  std::array<Pause, 5> items{};
  std::size_t count = 0;
};
// Up to tries tries, with waitMs after every failed one.
struct Tries {
  int tries = 0;
  std::uint32_t waitMs = 0;
};

inline constexpr Pause kReopenDiagAfter2000{.reopen = Reopen::Diag, .after = 2000};
inline constexpr Pause kReopenModemAfter2000{.reopen = Reopen::Modem, .after = 2000};

struct JobSteps {
  // Quieting the stick in its normal firmware.
  Tries quietOffline;
  Tries quietFlag;
  std::uint32_t afterFlagMs;
  Tries quietAutorun;
  Tries quietReset;
  std::uint32_t afterRebootMs;  // after AT+WRST
  // The job's waits for the stick's ports: the pause after each look.
  std::uint32_t portLookPauseMs;
  int reinsertBoxAfterMisses;
  Tries reopenPort;
  Tries savedItemRead;
  std::uint32_t afterSavedItemMs;
  Pauses downloadCheck;
  std::uint32_t nvFolderRetryMs;
  int versionReads;
  Pauses challenge;
  std::uint32_t afterReinsertBoxMs;  // before the second switch

  // The switch into the downloader.
  Pauses command5C;
  std::uint32_t after5CMs;
  Pauses serviceCode;
  std::uint32_t afterServiceCodeMs;
  Pauses offline;
  std::uint32_t afterOfflineMs;
  int statusPolls;
  std::uint32_t statusPollPauseMs;
  std::uint32_t afterStatusMs;
  Pauses toDownloader;
  std::uint32_t afterSwitchMs;
  Pauses dmssNop;
  Pauses dmssParameters;

  // The flash programmer.
  Pauses loadProgrammer;
  std::uint32_t afterLoadMs;
  Pauses go;
  std::uint32_t afterGoMs;
  Pauses hello;
  Pauses streamNop;
  Pauses partitionFile;

  // One pass of the stage series.
  int stagePasses;
  std::uint32_t repassBeforeCloseMs;
  std::uint32_t repassAfterCloseMs;
  Pauses repassNop;
  std::uint32_t afterFailedProbeMs;
  Pauses probe;
  std::uint32_t afterProbeMs;
  Pauses securityMode;
  Pauses partitionTable;
  std::uint32_t afterPartitionMs;
  Pauses bootLoaderHeader;
  Pauses secondBootLoader;
  std::uint32_t afterSecondBootLoaderFailMs;
  Pauses oemBootLoader;
  Pauses modemImage;
  std::uint32_t beforeNandProgrammerMs;
  Pauses fileSystem;

  // The restart and the NV items back.
  std::uint32_t afterStreamResetMs;
  int comebackPasses;
  std::uint32_t comebackPauseMs;
  Tries savedItemWrite;
  Pauses restore;

  // The end: flags, AT commands, offline, reset.
  std::uint32_t afterComebackMs;
  Tries flagOff;
  std::uint32_t afterFlagOffMs;
  Tries autorunOn;
  std::uint32_t afterAutorunOnMs;
  int atTries;
  std::uint32_t atRetryPauseMs;
  std::uint32_t afterRunFMs;
  std::uint32_t afterRun9Ms;
  Tries endOffline;
  Tries endReset;
  std::uint32_t lastPauseMs;
};

inline constexpr JobSteps kJobSteps{
    .quietOffline = {3, 3000},
    .quietFlag = {3, 1000},
    .afterFlagMs = 3000,
    .quietAutorun = {3, 2000},
    .quietReset = {3, 3000},
    .afterRebootMs = 10000,
    .portLookPauseMs = 1000,
    .reinsertBoxAfterMisses = 5,
    .reopenPort = {3, 2000},
    .savedItemRead = {3, 200},
    .afterSavedItemMs = 200,
    .downloadCheck = {{200}, {1000}},
    .nvFolderRetryMs = 200,
    .versionReads = 3,
    .challenge = {{500}, {500}},
    .afterReinsertBoxMs = 1000,

    .command5C = {{300}, {3000}, {5000}},
    .after5CMs = 500,
    .serviceCode = {{300}},
    .afterServiceCodeMs = 50,
    .offline = {{300}, {5000}, {0, Reopen::Diag, 8000}},
    .afterOfflineMs = 50,
    .statusPolls = 100,
    .statusPollPauseMs = 500,
    .afterStatusMs = 50,
    .toDownloader = {{3000}, {5000}, {0, Reopen::Diag, 8000}},
    .afterSwitchMs = 5000,
    .dmssNop = {{2000}, {3000}, {5000, Reopen::Diag, 0}, {8000}, {0, Reopen::Diag, 10000}},
    .dmssParameters = {{5000}, {3000}, {5000}, {0, Reopen::Diag, 8000}},

    .loadProgrammer = {{200}},
    .afterLoadMs = 5000,
    .go = {{500}, kReopenDiagAfter2000},
    .afterGoMs = 2000,
    .hello = {{2000}, kReopenDiagAfter2000},
    .streamNop = {{1000, Reopen::Diag, 0}, {1000, Reopen::Diag, 0}},
    .partitionFile = {{2000}, {2000}},

    .stagePasses = 20,
    .repassBeforeCloseMs = 2000,
    .repassAfterCloseMs = 2000,
    .repassNop = {{500}},
    .afterFailedProbeMs = 5000,
    .probe = {{500}, kReopenDiagAfter2000},
    .afterProbeMs = 2000,
    .securityMode = {{500}, kReopenDiagAfter2000},
    .partitionTable = {{5000}, kReopenDiagAfter2000},
    .afterPartitionMs = 2000,
    .bootLoaderHeader = {{500}, kReopenDiagAfter2000},
    .secondBootLoader = {{500}, {0}},
    .afterSecondBootLoaderFailMs = 2000,
    .oemBootLoader = {{500}, kReopenDiagAfter2000},
    .modemImage = {{2000}},
    .beforeNandProgrammerMs = 10000,
    .fileSystem = {{2000}, {2000}},

    .afterStreamResetMs = 3000,
    .comebackPasses = 60,
    .comebackPauseMs = 1000,
    .savedItemWrite = {3, 200},
    .restore = {{2000}, {2000}},

    .afterComebackMs = 1000,
    .flagOff = {3, 2000},
    .afterFlagOffMs = 500,
    .autorunOn = {3, 2000},
    .afterAutorunOnMs = 500,
    .atTries = 3,
    .atRetryPauseMs = 5000,
    .afterRunFMs = 2000,
    .afterRun9Ms = 1000,
    .endOffline = {3, 3000},
    .endReset = {3, 3000},
    .lastPauseMs = 3000,
};

// How a wait for the stick's ports paces its looks into the registry (each
// look reads it afresh; on Linux that is a file): a look at most every
// everyMs, counted from the start of the last one; or a pause after each
// look, afterMissMs when it found nothing and afterFoundMs when it found the
// ports.
struct PortLooks {
  std::uint32_t everyMs = 0;
  std::uint32_t afterMissMs = 0;
  std::uint32_t afterFoundMs = 0;
};
// The least time between two looks of the port search.
inline constexpr std::uint32_t kPortLookIntervalMs = 100;

// Every wait for the stick's ports, and the identification that follows one.
struct StickWaits {
  PortLooks search;      // the port search
  PortLooks downloader;  // the job, for the stick in its downloader
  PortLooks job;         // the job's other waits
  PortLooks replug;      // the job, after asking the user to re-plug the stick
  PortLooks command;     // the command line's service commands
  // Found and opened, the stick gets the service code (once more after
  // serviceCodeRetryMs when it refuses it), then afterServiceCodeMs, then
  // the identification.
  std::uint32_t serviceCodeRetryMs;
  std::uint32_t afterServiceCodeMs;
  // The port search's pause after a round that identified the stick, and
  // after one that did not.
  std::uint32_t searchAfterIdentifyMs;
  std::uint32_t searchAfterSilentMs;
};

inline constexpr StickWaits kStickWaits{
    .search = {.everyMs = kPortLookIntervalMs},
    .downloader = {.everyMs = kPortLookIntervalMs},
    .job = {.afterMissMs = kJobSteps.portLookPauseMs, .afterFoundMs = kJobSteps.portLookPauseMs},
    .replug = {.afterMissMs = kJobSteps.portLookPauseMs},
    .command = {.afterMissMs = 500},
    .serviceCodeRetryMs = 300,
    .afterServiceCodeMs = 50,
    .searchAfterIdentifyMs = 1000,
    .searchAfterSilentMs = 1000,
};

// The progress pacing of a long stage: every raise of the percentage costs
// its pauses, before and after the new percentage is shown, and every
// everyPercent-th percent (0: none) an extra pause.
struct Pacing {
  int progressStart = 0;  // 0: the stage is not paced
  int progressEnd = 0;
  std::uint32_t beforeRaiseMs = 0;
  std::uint32_t afterRaiseMs = 0;
  int everyPercent = 0;
  std::uint32_t extraMs = 0;
};

struct StageRules {
  std::uint8_t type;
  // The stage's files, filled from kImageSet by its type (WithStageFiles).
  bool hasHeader = false;
  RecordPath header = RecordPath::Partition;
  RecordPath image = RecordPath::Partition;
  Pauses openPauses;
  Pauses writePauses;
  Pauses closePauses;
  std::string_view headerOpenFail;
  std::string_view imageOpenFail;
  std::string_view lengthFail;
  bool imageLengthTested;  // an empty image file fails with lengthFail
  std::string_view openFail;
  std::string_view closeFail;
  Pacing pacing;
};

enum class ImageStage : int {
  BootLoaderHeader = 0,  // lxsblhd_cfgdata.mbn, type 2
  SecondBootLoader,      // lxsbl.mbn, type 3
  OemBootLoader,         // oemsblhd.mbn + oemsbl.mbn, type 4
  ModemImage,            // amsshd.mbn + amss.mbn, type 5, progress 26 to 50
  NandProgrammer,        // nandprghd.mbn + nandprgcombined.mbn, type 10
  FileSystem,            // efs.mbn, type 9, progress 51 to 80
};
inline constexpr int kImageStageCount = 6;

// A stage's files as the image set gives them for its type: with a header,
// the header's path field and the data's; without one, the data's field in
// both places.
constexpr StageRules WithStageFiles(StageRules rules) {
  const int header = StageFileRow(rules.type, ImagePart::Header);
  const int data = StageFileRow(rules.type, ImagePart::Data);
  rules.hasHeader = header >= 0;
  rules.image = *kImageSet[static_cast<std::size_t>(data)].recordField;
  rules.header = header >= 0 ? *kImageSet[static_cast<std::size_t>(header)].recordField
                             : rules.image;
  return rules;
}

// By ImageStage; the files of each stage come from kImageSet.
inline constexpr std::array<StageRules, kImageStageCount> kStageRules = [] {
  std::array<StageRules, kImageStageCount> rules{{
    {.type = 2,
     .openPauses = {{2000}, kReopenDiagAfter2000},
     .writePauses = {{500}, kReopenDiagAfter2000},
     .closePauses = {{500}, kReopenDiagAfter2000},
     .headerOpenFail = "",
     .imageOpenFail = "open file fail!",
     .lengthFail = "The length of file is not correct",
     .imageLengthTested = true,
     .openFail = "进入Secondbootloaderheader模式失败!",
     .closeFail = "ClosePacket error",
     .pacing = {}},
    {.type = 3,
     .openPauses = {{500}, kReopenDiagAfter2000},
     .writePauses = {{500}, kReopenDiagAfter2000},
     .closePauses = {{500}, kReopenDiagAfter2000},
     .headerOpenFail = "",
     .imageOpenFail = "open file fail!",
     .lengthFail = "The length of file is not correct",
     .imageLengthTested = true,
     .openFail = "enter Secondbootloader mode fail!",
     .closeFail = "ClosePacket error",
     .pacing = {}},
    {.type = 4,
     .openPauses = {{2000}},
     .writePauses = {{500}, kReopenDiagAfter2000},
     .closePauses = {{500}, kReopenDiagAfter2000},
     .headerOpenFail = "open file fail!",
     .imageOpenFail = "open file fail!",
     .lengthFail = "The length of file is not correct",
     .imageLengthTested = true,
     .openFail = "enter DownloadOEMbootloader mode fail!",
     .closeFail = "ClosePacket error",
     .pacing = {}},
    {.type = 5,
     .openPauses = {{2000}, {92000}},
     .writePauses = {{2000}, kReopenModemAfter2000, {2000, Reopen::Modem, 2000}},
     .closePauses = {{500}, kReopenModemAfter2000},
     .headerOpenFail = "打开文件失败！",
     .imageOpenFail = "打开文件失败!",
     .lengthFail = "文件长度不正确",
     .imageLengthTested = false,
     .openFail = "进入DownloadOEMbootloader模式失败!",
     .closeFail = "ClosePackert error",
     .pacing = {.progressStart = 26, .progressEnd = 50, .beforeRaiseMs = 50, .everyPercent = 15, .extraMs = 2000}},
    {.type = 10,
     .openPauses = {{2000}, {2000}, {2000}},
     .writePauses = {{2000}, kReopenModemAfter2000, {2000, Reopen::Modem, 2000}},
     .closePauses = {},
     .headerOpenFail = "打开文件失败！",
     .imageOpenFail = "打开文件失败！",
     .lengthFail = "文件长度不正确",
     .imageLengthTested = false,
     .openFail = "下载nandprghd失败!",
     .closeFail = "ClosePacket出错",
     .pacing = {}},
    {.type = 9,
     .openPauses = {{2000}, {2000}},
     .writePauses = {{2000, Reopen::Modem, 2000}, {2000, Reopen::Modem, 2000}},
     .closePauses = {{200}, {200}},
     .headerOpenFail = "",
     .imageOpenFail = "Open file fail",
     .lengthFail = "",
     .imageLengthTested = false,
     .openFail = "Enter Download EFS mode fail!",
     .closeFail = "ClosePackert error",
     .pacing = {.progressStart = 51, .progressEnd = 80, .afterRaiseMs = 500}},
  }};
  for (StageRules& stage : rules) stage = WithStageFiles(stage);
  return rules;
}();
static_assert([] {
  for (const StageRules& stage : kStageRules) {
    if (StageFileRow(stage.type, ImagePart::Data) < 0) return false;
  }
  return true;
}(), "every stage type of kStageRules has a data file in kImageSet");
// The programmer's open agrees with the image set on which stages send a header.
static_assert([] {
  for (const StageRules& stage : kStageRules) {
    if (stage.hasHeader ? !StreamTypeWithHeader(stage.type) : !StreamTypeWithoutHeader(stage.type)) return false;
  }
  return true;
}(), "a stage of kImageSet with a header is opened with it, one without is opened with its type alone");

constexpr const StageRules& RulesOf(ImageStage stage) { return kStageRules[static_cast<std::size_t>(stage)]; }

// How a failed job ends, in each language: up to two FinishJob calls (a
// text and its result), or else a status line alone; then, when box is set,
// the failure box.
struct FailureEnding {
  struct Finish {
    std::string_view text{};  // empty: no call
    JobResult result = JobResult::Failed;
  };
  struct InLanguage {
    Finish first{};
    Finish second{};
    std::string_view statusOnly{};  // shown when there is no FinishJob
    bool box = false;
  };
  InLanguage english{};
  InLanguage german{};
  bool stopsRunning = true;
  bool failPicture = false;  // the fail picture is set after FinishJob
};

inline constexpr std::string_view kGermanFailed = kGermanDownloadFailed;
inline constexpr std::string_view kGermanFailedBang = "Download fehlgeschlagen!";

struct JobEndings {
  FailureEnding nvNotReady, switchFailed, stoppedByUser, stoppedMidUpdate, journalUnwritten, programmerLoad,
      programmerStart, images, restart, restore, restoreRfOnly;
};

inline constexpr JobEndings kJobEndings{
    .nvNotReady = {.english = {.box = true}, .german = {.statusOnly = kGermanFailed}},
    .switchFailed = {.english = {.first = {"switch to DownLoad mode fail!", JobResult::FailedRestartByHand}, .box = true},
                     .german = {.statusOnly = kGermanFailed}},
    .stoppedByUser = {.english = {.first = {"action stop!", JobResult::Stopped}},
                      .german = {.first = {kGermanFailed, JobResult::FailedRestartByHand}},
                      .stopsRunning = false,
                      .failPicture = true},
    // Stopped in the downloader or the programmer: the stick is left there
    // (not released), where the next run's probe finds it.
    .stoppedMidUpdate = {.english = {.first = {"action stop!", JobResult::FailedKeep}},
                         .german = {.first = {kGermanFailed, JobResult::FailedKeep}},
                         .stopsRunning = false,
                         .failPicture = true},
    // The journal cannot follow the update: the stick stays where it is for
    // the next run to resume from the kept backup.
    .journalUnwritten = {.english = {.first = {"The update stops here; run the updater again to finish it.",
                                               JobResult::FailedKeep}},
                         .german = {.first = {"Das Update hält hier an; starten Sie den Updater erneut, um es "
                                              "abzuschließen.",
                                              JobResult::FailedKeep}},
                         .stopsRunning = false,
                         .failPicture = true},
    .programmerLoad = {.english = {.first = {"Download armprg.bin fail!", JobResult::Failed}, .box = true},
                       .german = {.first = {kGermanFailedBang, JobResult::Failed},
                                  .second = {kGermanFailedBang, JobResult::Failed}}},
    .programmerStart = {.english = {.first = {"skip fail!", JobResult::Failed}},
                        .german = {.first = {kGermanFailedBang, JobResult::Failed}}},
    .images = {.english = {.first = {"Download fail, please check the log file to get fail information!",
                                     JobResult::Failed},
                           .box = true},
               .german = {.first = {kGermanFailedBang, JobResult::Failed}}},
    .restart = {.english = {.first = {"reset modem fail!", JobResult::FailedRestartByHand}, .box = true},
                .german = {.first = {kGermanFailedBang, JobResult::Failed}}},
    .restore = {.english = {.first = {"Restore NV fail!", JobResult::FailedRestartByHand}},
                .german = {.first = {kGermanFailed, JobResult::Failed}},
                .stopsRunning = false,
                .failPicture = true},
    .restoreRfOnly = {.english = {.first = {"Restore NV fail!", JobResult::FailedRestartByHand}},
                      .german = {.first = {"fehlgeschlagen", JobResult::Failed}},
                      .stopsRunning = false,
                      .failPicture = true},
};

}  // namespace lx70
