#include "jobs/job_stage.h"

#include <algorithm>

#include "base/text.h"
#include "jobs/job_texts.h"
#include "jobs/port_search.h"
#include "nv/nv_backup_file.h"

namespace lx70 {
namespace {

// One byte of an NV exchange on the line: a start bit, eight data bits and a
// stop bit at 115200 bit/s.
constexpr double kMsPerByte = 10.0 * 1000.0 / 115200.0;
// A byte of the programmer or of an image. The stick is a USB device that
// ignores the line's bit rate, so the large transfers go at about what full
// speed USB carries (1 MB/s); at 115200 bit/s the delivered set alone would
// be planned at over half an hour, though the whole update is set by its
// pauses and takes under two minutes.
constexpr double kStreamMsPerByte = 1000.0 / (1024.0 * 1024.0);
constexpr std::uint64_t kBlock = 1024;
// An NV item read or write: the request and the answer of one record, and
// the 30 ms poll of an NV exchange.
constexpr double kNvItemMs = 2.0 * kNvRecordSize * kMsPerByte + 30.0;
// The NV restore's settle after offline and after its mode change.
constexpr double kNvRestoreSettleMs = 2000;
// The measured pace is trusted within these bounds of the plan.
constexpr double kSlowestPace = 8.0;
constexpr double kFastestPace = 0.25;

std::size_t Index(JobStageKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

double PacedPauseMs(std::uint64_t length, const Pacing& pacing) {
  if (pacing.progressStart == 0) return 0;
  const std::uint64_t blocks = length == 0 ? 1 : (length + kBlock - 1) / kBlock;
  const std::uint64_t step =
      (length / kBlock) / static_cast<std::uint64_t>(pacing.progressEnd - pacing.progressStart);
  const std::uint64_t raises = step == 0 ? blocks : blocks / step;
  double ms = 0;
  for (std::uint64_t i = 1; i <= raises; ++i) {
    const std::uint64_t percent = static_cast<std::uint64_t>(pacing.progressStart) + i;
    ms += pacing.beforeRaiseMs + pacing.afterRaiseMs;
    if (pacing.everyPercent != 0 && percent % static_cast<std::uint64_t>(pacing.everyPercent) == 0) {
      ms += pacing.extraMs;
    }
  }
  return ms;
}

std::string JobStageText(const JobStage& stage, bool german) {
  switch (stage.kind) {
    case JobStageKind::Identifying:
      return TextIn(JobText::StageIdentifying, german);
    case JobStageKind::SavingNv:
      return TextIn(JobText::StageSavingNv, german);
    case JobStageKind::Switching:
      return TextIn(JobText::StageSwitching, german);
    case JobStageKind::LoadingProgrammer:
      return TextIn(JobText::StageLoadingProgrammer, german);
    case JobStageKind::WritingImages:
      return FormatIn(JobText::StageWritingImage, german, stage.image, kImageStageCount);
    case JobStageKind::Restarting:
      return TextIn(JobText::StageRestarting, german);
    case JobStageKind::RestoringNv:
      return TextIn(JobText::StageRestoringNv, german);
    case JobStageKind::Finishing:
      return TextIn(JobText::StageFinishing, german);
  }
  return {};
}

std::string TimeLeftText(const JobStage& stage, bool german) {
  if (!stage.leftMs) return {};
  if (*stage.leftMs < 60000) return TextIn(JobText::LessThanAMinuteLeft, german);
  const unsigned minutes = (*stage.leftMs + 59999) / 60000;
  return FormatIn(JobText::MinutesLeft, german, minutes);
}

JobPlan PlanJob(const JobSizes& sizes) {
  const JobSteps& s = kJobSteps;
  JobPlan plan;
  // Each stage as its fixed pauses plus what the stick's answers and the
  // transfers take.
  auto set = [&plan](JobStageKind kind, double fixedMs, double variableMs) {
    plan.stageFixedMs[Index(kind)] = fixedMs;
    plan.stageMs[Index(kind)] = fixedMs + variableMs;
  };
  set(JobStageKind::Identifying, s.afterFlagMs + s.afterRebootMs + 2.0 * s.portLookPauseMs + s.afterSavedItemMs, 0);
  set(JobStageKind::SavingNv, 0, kNvListedItems * kNvItemMs);
  set(JobStageKind::Switching,
      s.after5CMs + s.afterServiceCodeMs + s.afterOfflineMs + s.afterStatusMs + s.afterSwitchMs +
          static_cast<double>(kPortLookIntervalMs),
      0);
  set(JobStageKind::LoadingProgrammer, s.afterLoadMs + s.afterGoMs,
      static_cast<double>(sizes.programmer) * kStreamMsPerByte);
  double images = 0;
  double imagesFixed = 0;
  for (int i = 0; i < kImageStageCount; ++i) {
    const StageRules& rules = kStageRules[static_cast<std::size_t>(i)];
    const std::uint64_t bytes = sizes.images[static_cast<std::size_t>(i)];
    double fixedMs = PacedPauseMs(bytes, rules.pacing);
    double variableMs = static_cast<double>(bytes) * kStreamMsPerByte;
    if (i == 0) {
      // The pass's probe, security mode and partition table come first.
      fixedMs += s.afterProbeMs + s.afterPartitionMs;
      variableMs += static_cast<double>(kBlock + sizes.partition) * kStreamMsPerByte;
    }
    if (static_cast<ImageStage>(i) == ImageStage::NandProgrammer) fixedMs += s.beforeNandProgrammerMs;
    plan.imageFixedMs[static_cast<std::size_t>(i)] = fixedMs;
    plan.imageMs[static_cast<std::size_t>(i)] = fixedMs + variableMs;
    images += fixedMs + variableMs;
    imagesFixed += fixedMs;
  }
  set(JobStageKind::WritingImages, imagesFixed, images - imagesFixed);
  set(JobStageKind::Restarting,
      s.afterStreamResetMs + static_cast<double>(kPortLookIntervalMs) + s.comebackPauseMs, 0);
  set(JobStageKind::RestoringNv, kNvRestoreSettleMs, kNvListedItems * kNvItemMs);
  set(JobStageKind::Finishing,
      2.0 * s.portLookPauseMs + s.afterComebackMs + s.afterFlagOffMs + s.afterAutorunOnMs + s.afterRunFMs +
          s.afterRun9Ms + s.lastPauseMs,
      0);
  return plan;
}

double JobPace::PlannedMs(JobStageKind kind, int image) const {
  if (kind == JobStageKind::WritingImages && image >= 1 && image <= kImageStageCount) {
    return plan_.imageMs[static_cast<std::size_t>(image - 1)];
  }
  return plan_.stageMs[Index(kind)];
}

double JobPace::FixedMs(JobStageKind kind, int image) const {
  if (kind == JobStageKind::WritingImages && image >= 1 && image <= kImageStageCount) {
    return plan_.imageFixedMs[static_cast<std::size_t>(image - 1)];
  }
  return plan_.stageFixedMs[Index(kind)];
}

double JobPace::PlannedAfterCurrent() const {
  double ms = 0;
  if (kind_ == JobStageKind::WritingImages) {
    for (int i = std::max(image_, 1); i < kImageStageCount; ++i) ms += plan_.imageMs[static_cast<std::size_t>(i)];
  }
  for (std::size_t k = Index(kind_) + 1; k < plan_.stageMs.size(); ++k) ms += plan_.stageMs[k];
  return ms;
}

double JobPace::FixedAfterCurrent() const {
  double ms = 0;
  if (kind_ == JobStageKind::WritingImages) {
    for (int i = std::max(image_, 1); i < kImageStageCount; ++i) {
      ms += plan_.imageFixedMs[static_cast<std::size_t>(i)];
    }
  }
  for (std::size_t k = Index(kind_) + 1; k < plan_.stageFixedMs.size(); ++k) ms += plan_.stageFixedMs[k];
  return ms;
}

JobStage JobPace::Enter(JobStageKind kind, int image, std::uint32_t nowMs) {
  if (entered_ && (kind != kind_ || image != image_)) {
    doneActualMs_ += nowMs - enteredAt_;
    donePlannedMs_ += PlannedMs(kind_, image_);
    doneFixedMs_ += FixedMs(kind_, image_);
  }
  if (!entered_ || kind != kind_ || image != image_) enteredAt_ = nowMs;
  entered_ = true;
  kind_ = kind;
  image_ = image;
  return Now(nowMs);
}

JobStage JobPace::Now(std::uint32_t nowMs) const {
  JobStage stage{kind_, image_, std::nullopt};
  if (!entered_) return stage;
  // The pace of what is not a fixed pause, from the stages done.
  const double doneVariableMs = donePlannedMs_ - doneFixedMs_;
  const double pace = doneVariableMs > 0 ? std::clamp((doneActualMs_ - doneFixedMs_) / doneVariableMs,
                                                      kFastestPace, kSlowestPace)
                                         : 1.0;
  const auto paced = [pace](double plannedMs, double fixedMs) { return fixedMs + (plannedMs - fixedMs) * pace; };
  const double inCurrent = nowMs - enteredAt_;
  const double currentLeft = std::max(paced(PlannedMs(kind_, image_), FixedMs(kind_, image_)) - inCurrent, 0.0);
  stage.leftMs = static_cast<std::uint32_t>(currentLeft + paced(PlannedAfterCurrent(), FixedAfterCurrent()));
  return stage;
}

}  // namespace lx70
