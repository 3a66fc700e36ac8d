// Where a download job is, for the user: its stage (identifying the stick,
// saving its NV items, switching, loading the programmer, writing image k of
// 6, restarting, restoring the NV items, finishing) and the time it has left.
//
// The time left comes from the job's own step table: each stage's fixed
// pauses and pacing (jobs/download_steps.h) plus its transfers at the line's
// 115200 bit/s, scaled by the pace the job has shown so far (the time its
// finished stages took against what the plan gave them).
//
// Threads: a JobPace belongs to its job thread; JobStage is a value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "jobs/download_steps.h"

namespace lx70 {

enum class JobStageKind : int {
  Identifying = 0,    // quieting the stick, waiting for it after its reset
  SavingNv,           // the NV backup
  Switching,          // into the downloader
  LoadingProgrammer,  // into RAM and started
  WritingImages,      // partition table and the six images
  Restarting,         // the flashed stick coming back
  RestoringNv,        // NV item 22 and the backup written back
  Finishing,          // settings back, the last reset
};
inline constexpr int kJobStageKinds = 8;

struct JobStage {
  JobStageKind kind = JobStageKind::Identifying;
  int image = 0;  // WritingImages: 1 to kImageStageCount
  // Estimated milliseconds of job time left; none before anything was measured.
  std::optional<std::uint32_t> leftMs;
};

// The user's text for a stage, e.g. "Writing image 3 of 6".
std::string JobStageText(const JobStage& stage, bool german);
// "about 4 min left", "less than a minute left" (German alike); empty without
// an estimate.
std::string TimeLeftText(const JobStage& stage, bool german);

// What each stage costs at the job's own pace, in milliseconds.
struct JobPlan {
  std::array<double, kJobStageKinds> stageMs{};
  std::array<double, kImageStageCount> imageMs{};
  // Of those, the job's own fixed pauses: they take what they take, so the
  // measured pace scales only the rest (the stick's answers and transfers).
  std::array<double, kJobStageKinds> stageFixedMs{};
  std::array<double, kImageStageCount> imageFixedMs{};
};

// Sizes of the files the job sends, in bytes.
struct JobSizes {
  std::uint64_t programmer = 0;  // armprg.bin
  std::uint64_t partition = 0;
  std::array<std::uint64_t, kImageStageCount> images{};  // header and image of each stage together
};

// The pauses of a paced stage's raises of the percentage, for a file of
// length bytes sent in 1024-byte blocks (an empty file is one block).
double PacedPauseMs(std::uint64_t length, const Pacing& pacing);

JobPlan PlanJob(const JobSizes& sizes);

class JobPace {
 public:
  explicit JobPace(const JobPlan& plan) : plan_(plan) {}

  // The job enters stage (kind and image) at nowMs of its clock; returns the
  // stage with its time left.
  JobStage Enter(JobStageKind kind, int image, std::uint32_t nowMs);
  // The current stage with the time left at nowMs.
  JobStage Now(std::uint32_t nowMs) const;

 private:
  double PlannedMs(JobStageKind kind, int image) const;
  double FixedMs(JobStageKind kind, int image) const;
  // Plan of what follows the current part: all of it, and its fixed pauses.
  double PlannedAfterCurrent() const;
  double FixedAfterCurrent() const;

  JobPlan plan_;
  bool entered_ = false;
  JobStageKind kind_ = JobStageKind::Identifying;
  int image_ = 0;
  std::uint32_t enteredAt_ = 0;
  double doneActualMs_ = 0;
  double donePlannedMs_ = 0;
  double doneFixedMs_ = 0;
};

}  // namespace lx70
