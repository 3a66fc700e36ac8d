// A short update session driven by the updater's protocol engine against the
// in-memory stick: identify, NV read, switch into the downloader, load and
// start a small programmer, stream images, reset; then the verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "protocol/challenge_answer.h"
#include "sim/image_set.h"
#include "sim/stick_verdict.h"
#include "stick_fixture.h"

namespace lx70 {
namespace {

using testing::EngineBench;

Bytes Pattern(std::size_t length, std::uint8_t seed) {
  Bytes out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  // Flag and escape bytes inside the data must survive the framing.
  if (length > 10) {
    out[3] = 0x7E;
    out[9] = 0x7D;
  }
  return out;
}

// A small image set with every type (sizes that end in a short block).
StickImageSet SmallSet() {
  StickImageSet set;
  set.partition = Pattern(464, 1);
  set.images[2].data = Pattern(1500, 2);
  set.images[3].data = Pattern(2048, 3);
  set.images[4] = {Pattern(40, 40), Pattern(3000, 4)};
  set.images[5] = {Pattern(40, 50), Pattern(5000, 5)};
  set.images[10] = {Pattern(40, 60), Pattern(1100, 10)};
  set.images[9].data = Pattern(2500, 9);
  set.programmer = Pattern(2600, 77);
  return set;
}

// How a session departs from a correct update.
enum class Flaw { None, SkipEfs, WrongByte, Unfinished, NoRestore, NoFlags };

class Session : public ::testing::Test {
 protected:
  Session() : bench(Config()) {}
  static StickConfig Config() {
    StickConfig c;
    c.expectedProgrammer = SmallSet().programmer;
    return c;
  }

  // Items the "backup" reads.
  std::vector<std::uint16_t> Items() const { return {0, 22, 23, 90, 550, 1161, 2743, 3759}; }

  void Backup() {
    for (std::uint16_t item : Items()) {
      std::array<std::uint8_t, 128> data{};
      std::uint16_t status = 0;
      const int ok = bench.engine.ReadNvItem(item, data.data(), &status);
      saved[item] = {ok, status, data};
    }
  }

  void Restore() {
    for (const auto& [item, record] : saved) {
      if (!record.ok) continue;
      std::uint16_t status = 0;
      bench.engine.WriteNvItem(item, record.data.data(), &status);
    }
  }

  void SwitchToDownloader() {
    std::uint8_t challenge[8] = {};
    ASSERT_EQ(bench.engine.GetChallenge(challenge), 1) << bench.engine.LastError();
    std::uint8_t answer[16] = {};
    ASSERT_TRUE(ChallengeAnswer(challenge, answer));
    ASSERT_EQ(bench.engine.SendChallengeAnswer(answer), 1) << bench.engine.LastError();
    ASSERT_EQ(bench.engine.SendCommand5C(), 1);
    ASSERT_EQ(bench.engine.SendSpc(), 1);
    ASSERT_EQ(bench.engine.GoOffline(), 1);
    ASSERT_EQ(bench.engine.QueryStatus040E(), 1);
    ASSERT_EQ(bench.engine.SwitchToDownloader(), 1) << bench.engine.LastError();
    ASSERT_TRUE(bench.WaitFor(StickMode::Dmss));
    ASSERT_EQ(bench.engine.DmssNop(), 1) << bench.engine.LastError();
    std::uint8_t parameters[212] = {};
    ASSERT_EQ(bench.engine.DmssGetParameters(parameters), 1);
    EXPECT_EQ(parameters[0], 0x08);
  }

  void LoadProgrammer(const Bytes& programmer) {
    for (std::size_t offset = 0; offset < programmer.size(); offset += 1017) {
      const std::size_t n = std::min<std::size_t>(1017, programmer.size() - offset);
      ASSERT_EQ(bench.engine.DmssWrite(programmer.data() + offset, 0x00800000u + static_cast<std::uint32_t>(offset),
                                       static_cast<std::uint16_t>(n)),
                1)
          << bench.engine.LastError();
    }
    ASSERT_EQ(bench.engine.DmssGo(0x0080, 0x0000), 1) << bench.engine.LastError();
    ASSERT_EQ(bench.engine.StreamHello(), 1);
    ASSERT_EQ(bench.engine.StreamNop(), 1);
  }

  void StreamImage(int type, const StickImage& image, Flaw flaw = Flaw::None) {
    ASSERT_EQ(bench.engine.StreamOpenMultiImage(static_cast<std::uint8_t>(type), image.header.data(),
                                                static_cast<std::uint32_t>(image.header.size())),
              1)
        << bench.engine.LastError();
    Bytes data = image.data;
    if (flaw == Flaw::WrongByte) data[4100] ^= 0x01;
    std::size_t offset = 0;
    do {
      const std::size_t n = std::min<std::size_t>(1024, data.size() - offset);
      ASSERT_EQ(bench.engine.StreamWrite(data.data() + offset, static_cast<std::uint32_t>(offset),
                                         static_cast<std::uint32_t>(n)),
                1)
          << bench.engine.LastError();
      offset += n;
      if (flaw == Flaw::Unfinished && offset >= 2048) return;
    } while (offset < data.size());
    ASSERT_EQ(bench.engine.StreamClose(), 1);
  }

  void Flash(const StickImageSet& images, Flaw flaw = Flaw::None) {
    Bytes probe(1024, 0);
    probe[0] = 'a';
    ASSERT_EQ(bench.engine.StreamWrite(probe.data(), 0xFFFFFFFF, 1024), 1) << bench.engine.LastError();
    ASSERT_EQ(bench.engine.StreamSecurityMode(), 1);
    ASSERT_EQ(bench.engine.StreamPartitionTable(images.partition.data(), static_cast<std::uint32_t>(images.partition.size())), 1);
    for (const StickImageFiles& f : StickImageSetFiles()) {
      if (f.type == 9 && flaw == Flaw::SkipEfs) continue;
      const bool flawed = f.type == 5 && (flaw == Flaw::WrongByte || flaw == Flaw::Unfinished);
      StreamImage(f.type, images.images.at(f.type), flawed ? flaw : Flaw::None);
      if (flawed && flaw == Flaw::Unfinished) return;
    }
  }

  void Reboot() {
    ASSERT_EQ(bench.engine.StreamReset(), 1);
    ASSERT_TRUE(bench.WaitFor(StickMode::Normal));
    ASSERT_TRUE(bench.Identify());
  }

  void RestoreFlags() {
    EXPECT_EQ(bench.engine.SetFlagAA(0), 1);
    EXPECT_EQ(bench.engine.SetAutorun(1), 1);
  }

  struct Saved {
    int ok;
    std::uint16_t status;
    std::array<std::uint8_t, 128> data;
  };
  EngineBench bench;
  std::map<std::uint16_t, Saved> saved;

  // The whole road of an update, with one flaw.
  void Update(Flaw flaw) {
    ASSERT_TRUE(bench.Connect());
    ASSERT_TRUE(bench.Identify());
    std::uint8_t slots[302] = {};
    ASSERT_EQ(bench.engine.GetFourVersions(slots), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(slots), "BD_VLMK481A3V0.9.0B01");
    ASSERT_EQ(bench.engine.SetFlagAA(1), 1);
    ASSERT_EQ(bench.engine.SetAutorun(0), 1);
    Backup();
    SwitchToDownloader();
    LoadProgrammer(set.programmer);
    Flash(set, flaw);
    Reboot();
    if (flaw != Flaw::Unfinished) {
      ASSERT_EQ(bench.engine.GetFourVersions(slots), 1);
      EXPECT_STREQ(reinterpret_cast<const char*>(slots), "BD_VLMK481A3V1.0.2B05");
    }
    if (flaw != Flaw::NoRestore) Restore();
    if (flaw != Flaw::NoFlags) RestoreFlags();
    ASSERT_EQ(bench.engine.GoOffline(), 1);
    ASSERT_EQ(bench.engine.ResetPhone(), 1);
    bench.clock.Sleep(1000);
  }

  const StickImageSet set = SmallSet();
};

TEST_F(Session, CompleteUpdatePassesTheVerdict) {
  Update(Flaw::None);
  EXPECT_EQ(saved[2743].status, 5);  // inactive by default, so not restored
  const StickVerdict verdict = bench.host.Judge(set);
  EXPECT_TRUE(verdict.Passed()) << verdict.Summary();
  EXPECT_EQ(verdict.Summary(), "update complete and correct\n");
  // Write-protected item 1161 refused its restore but kept its data.
  EXPECT_EQ(verdict.nvChecked, 7u);
  bench.host.Inspect([](const SimulatedStick& s) {
    EXPECT_EQ(s.UpdatesCompleted(), 1);
    EXPECT_TRUE(s.State().newFirmware);
    EXPECT_EQ(s.State().flagAAHistory, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(s.State().autorunHistory, (std::vector<std::uint8_t>{0, 1}));
  });
}

struct FlawCase {
  const char* name;
  Flaw flaw;
  bool flash, nv, flags;
  const char* finding;  // the first line of the summary
};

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
        FlawCase{"FlagsNotRestored", Flaw::NoFlags, true, true, false, "flag AA is 1 at the end, 0 expected"}),
    [](const ::testing::TestParamInfo<FlawCase>& p) { return std::string(p.param.name); });

TEST_F(Session, UpdatesCountOnlyAfterTheFinalResetOfTheNewFirmware) {
  ASSERT_TRUE(bench.Connect());
  // A reset of the old firmware is no update.
  ASSERT_EQ(bench.engine.ResetPhone(), 1);
  bench.clock.Sleep(10000);
  bench.host.Inspect([](const SimulatedStick& s) {
    EXPECT_EQ(s.Enumerations(), 2u);
    EXPECT_EQ(s.UpdatesCompleted(), 0);
  });
  Update(Flaw::None);
  bench.host.Inspect([](const SimulatedStick& s) { EXPECT_EQ(s.UpdatesCompleted(), 1); });
}

}  // namespace
}  // namespace lx70
