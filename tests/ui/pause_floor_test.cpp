// The pause ledger of a whole update and the floor the benchmarks take from
// it: the fixed pauses of a run against a stick that answers at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "../../bench/update_floor.h"
#include "ui/instant_update.h"

namespace lx70 {
namespace {

using testing::DeliveredSizeSet;
using testing::RunInstantUpdate;
using testing::SmallImageSet;

// The delivered set's floor as the benchmarks have always reported it:
// 77.55 s for the job, 78.60 s with the port search's first round before it.
TEST(PauseFloor, TheDeliveredSetsFloorIsItsInstantUpdatesLedger) {
  const std::map<std::string, Bytes> set = DeliveredSizeSet();
  const testing::InstantUpdate job = RunInstantUpdate(set);
  ASSERT_TRUE(job.passed);
  EXPECT_EQ(bench::FloorMs(*job.pauses, 0), 77550.0);
  // Nothing but the ledger's pauses took virtual time.
  EXPECT_EQ(job.virtualMs, job.pauses->TotalMs(0));

  const testing::InstantUpdate product = RunInstantUpdate(set, {}, true);
  ASSERT_TRUE(product.passed);
  EXPECT_EQ(bench::FloorMs(*product.pauses, 0), 78600.0);
  EXPECT_EQ(product.virtualMs, product.pauses->TotalMs(0));
}

// A retry's pause and a pause of the NV layer inside the job are in the
// ledger too: one failed try adds exactly its pause.
TEST(PauseFloor, ARetryAddsItsPauseToTheLedger) {
  const std::map<std::string, Bytes> set = SmallImageSet();
  const testing::InstantUpdate clean = RunInstantUpdate(set);
  ASSERT_TRUE(clean.passed);
  struct Row {
    const char* faults;
    std::uint64_t extraMs;
  };
  const Row rows[] = {
      {"diag.5c @1 error 0x13", 300},  // the switch's first retry
      // The engine sends an open twice and a hello three times before the
      // job's try counts as failed.
      {"stream.open type=3 @1-2 error 1", 500},  // the second boot loader's open
      {"stream.hello @1-3 error 1", 2000},       // greeting the programmer
      {"diag.mode4 @1 error 0x13", 200},         // the NV restore's mode change
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.faults);
    FaultScript faults;
    std::string error;
    ASSERT_TRUE(FaultScript::Parse(row.faults, &faults, &error)) << error;
    const testing::InstantUpdate run = RunInstantUpdate(set, faults);
    ASSERT_TRUE(run.passed);
    EXPECT_EQ(run.pauses->TotalMs(0), clean.pauses->TotalMs(0) + row.extraMs);
    EXPECT_EQ(run.pauses->Count(0), clean.pauses->Count(0) + 1);
  }
}

}  // namespace
}  // namespace lx70
