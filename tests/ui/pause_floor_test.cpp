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

std::map<std::string, std::uint64_t> SizesOf(const std::map<std::string, Bytes>& set) {
  std::map<std::string, std::uint64_t> sizes;
  for (const auto& [name, bytes] : set) sizes[name] = bytes.size();
  return sizes;
}

// The delivered set's floor as the benchmarks have always reported it:
// 77.55 s for the job, 78.60 s with the port search's first identification.
TEST(PauseFloor, TheDeliveredSetsFloorIsItsInstantUpdatesLedger) {
  const std::map<std::string, Bytes> set = DeliveredSizeSet();
  const testing::InstantUpdate run = RunInstantUpdate(set);
  ASSERT_TRUE(run.passed);
  EXPECT_EQ(run.pauseMs, 77550u);
  // Nothing but the ledger's pauses took virtual time.
  EXPECT_EQ(run.virtualMs, run.pauseMs);

  bench::UpdateFloorInput hand;
  hand.sizes = SizesOf(set);
  EXPECT_DOUBLE_EQ(bench::UpdateFloorMs(hand), static_cast<double>(run.pauseMs));
  hand.portSearchFirst = true;
  EXPECT_DOUBLE_EQ(bench::UpdateFloorMs(hand), 78600.0);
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
    EXPECT_EQ(run.pauseMs, clean.pauseMs + row.extraMs);
    EXPECT_EQ(run.pauses, clean.pauses + 1);
  }
}

}  // namespace
}  // namespace lx70
