// A short update session driven by the updater's protocol engine against the
// in-memory stick (identify, NV read, switch into the downloader, load and
// start a small programmer, stream every image, reset, restore), and the
// verdict telling a complete, correct update from a flawed one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "sim/image_set.h"
#include "sim/stick_verdict.h"
#include "stick_fixture.h"
#include "update_driver.h"

namespace lx70 {
namespace {

using testing::EngineBench;
using testing::Flaw;
using testing::SmallImageSet;
using testing::UpdateDriver;

// Gives the stick the same programmer bytes as the image set that the driver loads, so both sides
// must come from SmallImageSet.
StickConfig WithProgrammer() {
  StickConfig c;
  c.expectedProgrammer = SmallImageSet().programmer;
  return c;
}

// Fixture for a whole update: the driver plays the set through the bench's engine, and the test
// then judges the stick's final state. Members are built in the order declared, and the driver
// takes the bench's engine and clock, so bench has to stay above driver.
class Session : public ::testing::Test {
 protected:
  void Update(Flaw flaw) {
    ASSERT_TRUE(bench.Connect());
    // Fatal failures inside Run would otherwise end only Run; this makes them end Update too.
    ASSERT_NO_FATAL_FAILURE(driver.Run(set, flaw));
  }

  const StickImageSet set = SmallImageSet();
  EngineBench bench{WithProgrammer()};
  // The driver gets WaitFor as a callback, so it can wait for a mode and be reconnected without
  // knowing the bench.
  UpdateDriver driver{bench.engine, bench.clock, [this](StickMode mode) { return bench.WaitFor(mode); }};
};

TEST_F(Session, CompleteUpdatePassesTheVerdict) {
  Update(Flaw::None);
  EXPECT_EQ(driver.saved[2743].status, 5);  // inactive by default, so not restored
  const StickVerdict verdict = bench.host.Judge(set);
  EXPECT_TRUE(verdict.Passed()) << verdict.Summary();
  EXPECT_EQ(verdict.Summary(), "update complete and correct\n");
  // Write-protected item 1161 refused its restore but kept its data; the two
  // inactive items are not compared.
  EXPECT_EQ(verdict.nvChecked, DefaultHeldNvItems().size() - 2);
  bench.host.Inspect([](const SimulatedStick& s) {
    EXPECT_EQ(s.UpdatesCompleted(), 1);
    EXPECT_TRUE(s.State().newFirmware);
    EXPECT_EQ(s.State().flagAAHistory, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(s.State().autorunHistory, (std::vector<std::uint8_t>{0, 1}));
  });
}

// Each flaw is expected to turn exactly one of the three results false, which shows that the
// verdict's checks do not disturb each other.
struct FlawCase {
  const char* name;
  Flaw flaw;
  bool flash, nv, flags;
  const char* finding;  // the first line of the summary
};

// Session already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in Test a second time.
class FlawedSession : public Session, public ::testing::WithParamInterface<FlawCase> {};

TEST_P(FlawedSession, VerdictNamesTheFlaw) {
  const FlawCase& c = GetParam();
  Update(c.flaw);
  const StickVerdict verdict = bench.host.Judge(set);
  EXPECT_FALSE(verdict.Passed());
  EXPECT_EQ(verdict.flashMatches, c.flash);
  EXPECT_EQ(verdict.nvRestored, c.nv);
  EXPECT_EQ(verdict.flagsRestored, c.flags);
  const std::string summary = verdict.Summary();
  // Only the first line is compared, so further findings may follow it. The whole summary is
  // printed on failure.
  EXPECT_EQ(summary.substr(0, summary.find('\n')), c.finding) << summary;
}

INSTANTIATE_TEST_SUITE_P(
    Flaws, FlawedSession,
    ::testing::Values(
        FlawCase{"MissingImage", Flaw::SkipEfs, false, true, true, "image 9 (efs.mbn) was not written"},
        FlawCase{"WrongByte", Flaw::WrongByte, false, true, true,
                 "image 5 (amss.mbn): byte 4100 differs (0x31 expected, 0x30 found)"},
        FlawCase{"ImageNotClosed", Flaw::Unfinished, false, true, true,
                 "image 5 (amss.mbn) was not completed (no close)"},
        FlawCase{"NvNotRestored", Flaw::NoRestore, true, false, true,
                 "NV item 0 differs from its value before the update"},
        // The items nobody asked for before the downloader count too.
        FlawCase{"OnlyPartlyBackedUp", Flaw::PartialBackup, true, false, true,
                 "NV item 2009 differs from its value before the update"},
        FlawCase{"FlagsNotRestored", Flaw::NoFlags, true, true, false, "flag AA is 1 at the end, 0 expected"}),
    [](const ::testing::TestParamInfo<FlawCase>& p) { return std::string(p.param.name); });

TEST_F(Session, UpdatesCountOnlyAfterTheFinalResetOfTheNewFirmware) {
  // Connects by hand because Update, which normally does it, comes later. Update then connects
  // afresh, as the reset has killed this port.
  ASSERT_TRUE(bench.Connect());
  // A reset of the old firmware is no update.
  ASSERT_EQ(bench.engine.ResetPhone(), 1);
  bench.clock.Sleep(10000);
  bench.host.Inspect([](const SimulatedStick& s) {
    // Shows that the reset really took place, so the 0 below is not just the count of a stick that
    // never restarted.
    EXPECT_EQ(s.Enumerations(), 2u);
    EXPECT_EQ(s.UpdatesCompleted(), 0);
  });
  Update(Flaw::None);
  bench.host.Inspect([](const SimulatedStick& s) { EXPECT_EQ(s.UpdatesCompleted(), 1); });
}

TEST(StickImageSetFolder, LoadsByFileNamesAndNamesAMissingFile) {
  namespace fs = std::filesystem;
  // The random suffix keeps runs at the same time from sharing a folder.
  const fs::path folder = fs::temp_directory_path() / ("lx70-image-set-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  const StickImageSet set = SmallImageSet();
  auto write = [&](const char* name, const Bytes& bytes) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before anything loads it.
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
  };
  write(kStickPartitionFile, set.partition);
  for (const StickImageFiles& f : StickImageSetFiles()) {
    // Some images have no header file, marked by a null name. The data of type 9 is held back so
    // that the first load fails on exactly one known file.
    if (f.header != nullptr) write(f.header, set.images.at(f.type).header);
    if (f.type != 9) write(f.data, set.images.at(f.type).data);
  }
  StickImageSet loaded;
  std::string error;
  EXPECT_FALSE(LoadStickImageSet(folder.string(), &loaded, &error));
  EXPECT_EQ(error, "cannot read " + (folder / "efs.mbn").string());
  write("efs.mbn", set.images.at(9).data);
  ASSERT_TRUE(LoadStickImageSet(folder.string(), &loaded, &error)) << error;
  EXPECT_EQ(loaded.partition, set.partition);
  // Walks the source set and looks up each type in the loaded one; at() throws if an image is
  // missing, so a lost image fails the test.
  for (const auto& [type, image] : set.images) {
    EXPECT_EQ(loaded.images.at(type).header, image.header) << type;
    EXPECT_EQ(loaded.images.at(type).data, image.data) << type;
  }
  EXPECT_TRUE(loaded.programmer.empty());  // armprg.bin is optional
  fs::remove_all(folder);
}

}  // namespace
}  // namespace lx70
