#include "jobs/job_stage.h"

#include <gtest/gtest.h>

#include "firmware/image_catalogue.h"
#include "jobs/download_steps.h"

namespace lx70 {
namespace {

// A plan of 10 s per stage and 1 s per image (6 s of images).
JobPlan EvenPlan() {
  JobPlan plan;
  plan.stageMs.fill(10000);
  plan.imageMs.fill(1000);
  plan.stageMs[static_cast<std::size_t>(JobStageKind::WritingImages)] = 6000;
  return plan;
}

TEST(JobPace, EstimatesFromThePlanThenFromTheMeasuredPace) {
  JobPace pace(EvenPlan());
  // At the start: the whole plan, 7 stages of 10 s and 6 s of images.
  EXPECT_EQ(pace.Enter(JobStageKind::Identifying, 0, 0).leftMs, 76000u);
  // Half way through the first stage.
  EXPECT_EQ(pace.Now(5000).leftMs, 71000u);
  // The first stage took twice its plan: what follows is estimated at that pace.
  EXPECT_EQ(pace.Enter(JobStageKind::SavingNv, 0, 20000).leftMs, 2u * 66000u);
  // A stage that overruns its estimate counts nothing more for itself.
  EXPECT_EQ(pace.Now(20000 + 30000).leftMs, 2u * 56000u);
  // Images count one by one; image 3 of 6 leaves 3 more after it.
  pace.Enter(JobStageKind::Switching, 0, 40000);
  pace.Enter(JobStageKind::LoadingProgrammer, 0, 60000);
  const JobStage third = pace.Enter(JobStageKind::WritingImages, 3, 80000);
  EXPECT_EQ(third.image, 3);
  EXPECT_EQ(third.leftMs, 2u * (1000u + 3000u + 30000u));
  // Entering the same image again (a retried pass) does not count it as done.
  EXPECT_EQ(pace.Enter(JobStageKind::WritingImages, 3, 80000).leftMs, third.leftMs);
}

TEST(JobPace, AResumedJobMeasuresOnlyTheStagesItRan) {
  JobPace pace(EvenPlan());
  pace.Enter(JobStageKind::LoadingProgrammer, 0, 500000);
  // The programmer loaded at half the planned time: the rest at that pace.
  EXPECT_EQ(pace.Enter(JobStageKind::WritingImages, 1, 505000).leftMs, (6000u + 30000u) / 2u);
}

TEST(JobStageTexts, InBothLanguages) {
  struct Case {
    JobStage stage;
    const char* english;
    const char* german;
    const char* englishLeft;
    const char* germanLeft;
  };
  const Case cases[] = {
      {{JobStageKind::SavingNv, 0, std::nullopt}, "Saving NV items", "NV-Einträge werden gesichert", "", ""},
      {{JobStageKind::WritingImages, 4, 59999u}, "Writing image 4 of 6", "Abbild 4 von 6 wird geschrieben",
       "less than a minute left", "noch weniger als eine Minute"},
      {{JobStageKind::Restarting, 0, 60000u}, "Restarting the stick", "Gerät wird neu gestartet", "about 1 min left",
       "noch etwa 1 Min."},
      {{JobStageKind::RestoringNv, 0, 60001u}, "Restoring NV items", "NV-Einträge werden zurückgeschrieben",
       "about 2 min left", "noch etwa 2 Min."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobStageText(c.stage, false), c.english);
    EXPECT_EQ(JobStageText(c.stage, true), c.german);
    EXPECT_EQ(TimeLeftText(c.stage, false), c.englishLeft);
    EXPECT_EQ(TimeLeftText(c.stage, true), c.germanLeft);
  }
}


// The job's own pauses take what they take: a stick that answers faster than
// planned shortens only the rest.
TEST(JobPace, AFastStickShortensOnlyWhatIsNotAFixedPause) {
  JobPlan plan = EvenPlan();
  // Saving NV items is all answers; every later stage holds 8 s of pauses.
  plan.stageFixedMs.fill(8000);
  plan.stageFixedMs[static_cast<std::size_t>(JobStageKind::Identifying)] = 0;
  plan.stageFixedMs[static_cast<std::size_t>(JobStageKind::SavingNv)] = 0;
  plan.stageFixedMs[static_cast<std::size_t>(JobStageKind::WritingImages)] = 0;
  JobPace pace(plan);
  pace.Enter(JobStageKind::Identifying, 0, 0);
  pace.Enter(JobStageKind::SavingNv, 0, 5000);
  // Both stages took half their plan: the five stages after SavingNv keep
  // their 8 s of pauses, their other 2 s and the 6 s of images go at half.
  EXPECT_EQ(pace.Enter(JobStageKind::Switching, 0, 10000).leftMs, 5u * 8000u + (5u * 2000u + 6000u) / 2u);
}

// The delivered image set as the job sizes it: the whole plan stays near the
// update's own length (its pauses, under two minutes at the real pace), not
// the half hour its 22 MB would take at the serial line's bit rate.
TEST(JobPlan, TheDeliveredSetIsPlannedAtTheLengthOfItsPauses) {
  JobSizes sizes;
  for (const ImageFile& file : kImageSet) {
    if (file.fileName == kArmprgFile) sizes.programmer = file.deliveredSize;
    if (file.fileName == kPartitionFile) sizes.partition = file.deliveredSize;
    for (int i = 0; i < kImageStageCount; ++i) {
      if (file.stageType != 0 && file.stageType == kStageRules[static_cast<std::size_t>(i)].type) {
        sizes.images[static_cast<std::size_t>(i)] += file.deliveredSize;
      }
    }
  }
  std::uint64_t imageBytes = 0;
  for (std::uint64_t bytes : sizes.images) imageBytes += bytes;
  ASSERT_GT(imageBytes, 20u * 1024u * 1024u);

  JobPace pace(PlanJob(sizes));
  const JobStage start = pace.Enter(JobStageKind::Identifying, 0, 0);
  ASSERT_TRUE(start.leftMs.has_value());
  EXPECT_GT(*start.leftMs, 60000u);
  EXPECT_LT(*start.leftMs, 3u * 60000u);
}

}  // namespace
}  // namespace lx70
