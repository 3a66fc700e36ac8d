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
ImageSet SmallSet() {
  ImageSet set;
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

  void StreamImage(int type, const ExpectedImage& image) {
    ASSERT_EQ(bench.engine.StreamOpenMultiImage(static_cast<std::uint8_t>(type), image.header.data(),
                                                static_cast<std::uint32_t>(image.header.size())),
              1)
        << bench.engine.LastError();
    std::size_t offset = 0;
    do {
      const std::size_t n = std::min<std::size_t>(1024, image.data.size() - offset);
      ASSERT_EQ(bench.engine.StreamWrite(image.data.data() + offset, static_cast<std::uint32_t>(offset),
                                         static_cast<std::uint32_t>(n)),
                1)
          << bench.engine.LastError();
      offset += n;
    } while (offset < image.data.size());
    ASSERT_EQ(bench.engine.StreamClose(), 1);
  }

  void Flash(const ImageSet& set) {
    Bytes probe(1024, 0);
    probe[0] = 'a';
    ASSERT_EQ(bench.engine.StreamWrite(probe.data(), 0xFFFFFFFF, 1024), 1) << bench.engine.LastError();
    ASSERT_EQ(bench.engine.StreamSecurityMode(), 1);
    ASSERT_EQ(bench.engine.StreamPartitionTable(set.partition.data(), static_cast<std::uint32_t>(set.partition.size())), 1);
    for (const ImageFiles& f : ImageSetFiles()) StreamImage(f.type, set.images.at(f.type));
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
};

TEST_F(Session, CompleteUpdatePassesTheVerdict) {
  const ImageSet set = SmallSet();
  ASSERT_TRUE(bench.Connect());
  ASSERT_TRUE(bench.Identify());
  std::uint8_t slots[302] = {};
  ASSERT_EQ(bench.engine.GetFourVersions(slots), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(slots), "BD_VLMK481A3V0.9.0B01");
  ASSERT_EQ(bench.engine.SetFlagAA(1), 1);
  ASSERT_EQ(bench.engine.SetAutorun(0), 1);
  Backup();
  EXPECT_EQ(saved[2743].status, 5);  // inactive by default
  SwitchToDownloader();
  LoadProgrammer(set.programmer);
  Flash(set);
  Reboot();
  ASSERT_EQ(bench.engine.GetFourVersions(slots), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(slots), "BD_VLMK481A3V1.0.2B05");
  Restore();
  RestoreFlags();
  ASSERT_EQ(bench.engine.GoOffline(), 1);
  ASSERT_EQ(bench.engine.ResetPhone(), 1);
  bench.clock.Sleep(1000);

  const StickVerdict verdict = bench.host.Judge(set);
  EXPECT_TRUE(verdict.Passed()) << verdict.Summary();
  bench.host.Inspect([](const SimulatedStick& s) { EXPECT_EQ(s.UpdatesCompleted(), 1); });
}

}  // namespace
}  // namespace lx70
