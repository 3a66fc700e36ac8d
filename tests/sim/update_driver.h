// One update as the download job performs it, in short, driven through the
// updater's protocol engine against any transport: NV backup, challenge and
// switch into the downloader, programmer, partition table and every image,
// reset, NV restore, flags, final reset. A flaw makes it depart from a
// correct update in one way, so the verdict has something to find.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/challenge_answer.h"
#include "protocol/protocol_engine.h"
#include "sim/image_set.h"
#include "sim/stick_state.h"

namespace lx70::testing {

// Multiplying by 7 alone repeats every 256 bytes, as 256 * 7 is 0 in a byte. Adding i >> 8 shifts
// each stretch of 256 by one, so a block written at the wrong offset shows up as different data.
inline Bytes Pattern(std::size_t length, std::uint8_t seed) {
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
inline StickImageSet SmallImageSet() {
  // Types 4, 5 and 10 get a header and the others none. In blocks of 1024, the 5000 bytes of type
  // 5 make four full blocks and one of 904, while the 2048 of type 3 end exactly on a block.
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

// Writes the set's files into folder (a host path) under their names.
inline void WriteImageSet(const std::string& folder, const StickImageSet& set) {
  auto write = [&](const std::string& name, const Bytes& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write(kStickPartitionFile, set.partition);
  write(kStickProgrammerFile, set.programmer);
  for (const StickImageFiles& f : StickImageSetFiles()) {
    // A null header name marks a type without a header file. at() throws if the set lacks a listed
    // type.
    if (f.header != nullptr) write(f.header, set.images.at(f.type).header);
    write(f.data, set.images.at(f.type).data);
  }
}

// PartialBackup saves (and restores) only the items below 2000.
enum class Flaw { None, SkipEfs, WrongByte, Unfinished, NoRestore, NoFlags, PartialBackup };

class UpdateDriver {
 public:
  // What the backup got for one item, kept even when the read was refused. An ok of 0 keeps the
  // item out of the restore.
  struct Saved {
    int ok = 0;
    std::uint16_t status = 0;
    std::array<std::uint8_t, 128> data{};
  };

  // reconnect(mode) waits until the stick is back in that mode and reopens
  // the engine's port; the driver first lets 5000 ms pass after a reset.
  UpdateDriver(ProtocolEngine& engine, Clock& clock, std::function<bool(StickMode)> reconnect)
      : e_(engine), clock_(clock), reconnect_(std::move(reconnect)) {}

  // Items the backup reads: every item the stick holds (some inactive and
  // write-protected by default), as the verdict compares them all.
  static std::vector<std::uint16_t> Items() { return {DefaultHeldNvItems().begin(), DefaultHeldNvItems().end()}; }

  void Run(const StickImageSet& set, Flaw flaw = Flaw::None) {
    std::uint32_t esn = 0;
    ASSERT_EQ(e_.ReadEsn(&esn), 1) << e_.LastError();
    std::uint8_t slots[302] = {};
    ASSERT_EQ(e_.GetFourVersions(slots), 1);
    ASSERT_STREQ(reinterpret_cast<const char*>(slots), "BD_VLMK481A3V0.9.0B01");
    ASSERT_EQ(e_.SetFlagAA(1), 1);
    ASSERT_EQ(e_.SetAutorun(0), 1);
    Backup(flaw);
    ASSERT_NO_FATAL_FAILURE(SwitchToDownloader());
    ASSERT_NO_FATAL_FAILURE(LoadProgrammer(set.programmer));
    ASSERT_NO_FATAL_FAILURE(Flash(set, flaw));
    ASSERT_EQ(e_.StreamReset(), 1);
    ASSERT_NO_FATAL_FAILURE(Reconnect(StickMode::Normal));
    ASSERT_EQ(e_.ReadEsn(&esn), 1) << e_.LastError();
    if (flaw != Flaw::Unfinished) {
      ASSERT_EQ(e_.GetFourVersions(slots), 1);
      EXPECT_STREQ(reinterpret_cast<const char*>(slots), "BD_VLMK481A3V1.0.2B05");
    }
    if (flaw != Flaw::NoRestore) Restore();
    if (flaw != Flaw::NoFlags) {
      EXPECT_EQ(e_.SetFlagAA(0), 1);
      EXPECT_EQ(e_.SetAutorun(1), 1);
    }
    ASSERT_EQ(e_.GoOffline(), 1);
    ASSERT_EQ(e_.ResetPhone(), 1);
    clock_.Sleep(1000);
  }

  // Public so that a test can compare the items after the run. A second run overwrites the
  // entries.
  std::map<std::uint16_t, Saved> saved;

 private:
  void Reconnect(StickMode mode) {
    clock_.Sleep(5000);
    ASSERT_TRUE(reconnect_(mode));
  }

  void Backup(Flaw flaw) {
    for (std::uint16_t item : Items()) {
      if (flaw == Flaw::PartialBackup && item >= 2000) break;
      Saved& s = saved[item];
      s.ok = e_.ReadNvItem(item, s.data.data(), &s.status);
    }
  }

  void Restore() {
    for (const auto& [item, record] : saved) {
      std::uint16_t status = 0;
      // A refused write is accepted here, since a write-protected item can be read in the backup
      // but not written back.
      if (record.ok) e_.WriteNvItem(item, record.data.data(), &status);
    }
  }

  // The challenge is answered first because the switch is locked until then. After the reconnect,
  // the nop proves that the downloader is listening before anything is written.
  void SwitchToDownloader() {
    std::uint8_t challenge[8] = {};
    ASSERT_EQ(e_.GetChallenge(challenge), 1) << e_.LastError();
    std::uint8_t answer[16] = {};
    ASSERT_TRUE(ChallengeAnswer(challenge, answer));
    ASSERT_EQ(e_.SendChallengeAnswer(answer), 1) << e_.LastError();
    ASSERT_EQ(e_.SendCommand5C(), 1);
    ASSERT_EQ(e_.SendSpc(), 1);
    ASSERT_EQ(e_.GoOffline(), 1);
    ASSERT_EQ(e_.QueryStatus040E(), 1);
    ASSERT_EQ(e_.SwitchToDownloader(), 1) << e_.LastError();
    ASSERT_NO_FATAL_FAILURE(Reconnect(StickMode::Dmss));
    ASSERT_EQ(e_.DmssNop(), 1) << e_.LastError();
    std::uint8_t parameters[212] = {};
    ASSERT_EQ(e_.DmssGetParameters(parameters), 1);
    EXPECT_EQ(parameters[0], 0x08);
  }

  void LoadProgrammer(const Bytes& programmer) {
    // 1017 bytes is the most the downloader model takes in one write. A programmer of 2600 bytes
    // goes out as 1017, 1017 and 566, to 0x00800000, 0x008003F9 and 0x008007F2.
    for (std::size_t offset = 0; offset < programmer.size(); offset += 1017) {
      const std::size_t n = std::min<std::size_t>(1017, programmer.size() - offset);
      ASSERT_EQ(e_.DmssWrite(programmer.data() + offset, 0x00800000u + static_cast<std::uint32_t>(offset),
                             static_cast<std::uint16_t>(n)),
                1)
          << e_.LastError();
    }
    // The address is passed as two halves, 0x0080 and 0x0000, for the base 0x00800000 where the
    // first block went.
    ASSERT_EQ(e_.DmssGo(0x0080, 0x0000), 1) << e_.LastError();
    ASSERT_EQ(e_.StreamHello(), 1);
    ASSERT_EQ(e_.StreamNop(), 1);
  }

  void StreamImage(int type, const StickImage& image, Flaw flaw) {
    ASSERT_EQ(e_.StreamOpenMultiImage(static_cast<std::uint8_t>(type), image.header.data(),
                                      static_cast<std::uint32_t>(image.header.size())),
              1)
        << e_.LastError();
    Bytes data = image.data;
    // Changes the local copy only, so the caller's set stays right for comparison. The image must
    // be longer than 4100 bytes; in image 5 this byte lies in the fifth block.
    if (flaw == Flaw::WrongByte) data[4100] ^= 0x01;
    std::size_t offset = 0;
    // The body runs at least once, so an empty image still sends one write of length 0 before the
    // close.
    do {
      const std::size_t n = std::min<std::size_t>(1024, data.size() - offset);
      ASSERT_EQ(e_.StreamWrite(data.data() + offset, static_cast<std::uint32_t>(offset),
                               static_cast<std::uint32_t>(n)),
                1)
          << e_.LastError();
      offset += n;
      // Leaves after two blocks of 1024 without closing, so the image stays open on the stick.
      if (flaw == Flaw::Unfinished && offset >= 2048) return;
    } while (offset < data.size());
    ASSERT_EQ(e_.StreamClose(), 1);
  }

  void Flash(const StickImageSet& images, Flaw flaw) {
    Bytes probe(1024, 0);
    probe[0] = 'a';
    // A write to 0xFFFFFFFF is a probe that the programmer acknowledges and ignores, so it may
    // come before the security mode and before any image is open.
    ASSERT_EQ(e_.StreamWrite(probe.data(), 0xFFFFFFFF, 1024), 1) << e_.LastError();
    ASSERT_EQ(e_.StreamSecurityMode(), 1);
    ASSERT_EQ(e_.StreamPartitionTable(images.partition.data(), static_cast<std::uint32_t>(images.partition.size())),
              1);
    for (const StickImageFiles& f : StickImageSetFiles()) {
      if (f.type == 9 && flaw == Flaw::SkipEfs) continue;
      // Only image 5 receives the flaw. The other images are sent correctly, so the verdict has a
      // single cause.
      const bool flawed = f.type == 5 && (flaw == Flaw::WrongByte || flaw == Flaw::Unfinished);
      ASSERT_NO_FATAL_FAILURE(StreamImage(f.type, images.images.at(f.type), flawed ? flaw : Flaw::None));
      // With image 5 still open, the images after it are not sent, and the caller goes straight on
      // to the reset.
      if (flawed && flaw == Flaw::Unfinished) return;
    }
  }

  // The engine and the clock are held by reference and must outlive the driver.
  ProtocolEngine& e_;
  Clock& clock_;
  std::function<bool(StickMode)> reconnect_;
};

}  // namespace lx70::testing
