// The updater's protocol engine and AT channel against the in-memory stick:
// each protocol's main path, the fault kinds as the engine reports them,
// and re-enumeration as FindStickPorts sees it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "protocol/challenge_answer.h"
#include "sim/stick_registry.h"
#include "stick_fixture.h"

namespace lx70 {
namespace {

using testing::B;
using testing::EngineBench;
using testing::Hex;

StickConfig Unlocked() {
  StickConfig c;
  c.requireChallengeForDownloader = false;
  return c;
}

// Turns script text into a FaultScript. A parse error is recorded with EXPECT because a fatal
// ASSERT cannot be used in a function that returns a value. Since Parse leaves its output
// unchanged on failure, the test would then go on with no faults, so look at the parse message
// first when such a test fails.
FaultScript Script(const char* text) {
  FaultScript script;
  std::string error;
  EXPECT_TRUE(FaultScript::Parse(text, &script, &error)) << error;
  return script;
}

// Switches the bench's stick into its downloader.
void ToDownloader(EngineBench& bench) {
  // A fatal ASSERT leaves only the function it stands in. If a step fails here, the failure is
  // recorded but the calling test continues with its next line.
  ASSERT_TRUE(bench.Connect());
  ASSERT_EQ(bench.engine.SwitchToDownloader(), 1) << bench.engine.LastError();
  // The switch makes the stick re-enumerate, so the open port is dead afterwards. WaitFor polls in
  // virtual time and reconnects once the stick is present as Dmss, and later Dmss requests need
  // that new connection.
  ASSERT_TRUE(bench.WaitFor(StickMode::Dmss));
}

// ... and on into the programmer, greeted and secured, with the partition
// table loaded.
void ToProgrammer(EngineBench& bench) {
  ToDownloader(bench);
  const std::uint8_t programmer[4] = {1, 2, 3, 4};
  ASSERT_EQ(bench.engine.DmssWrite(programmer, 0x00800000, 4), 1) << bench.engine.LastError();
  // The two arguments are the upper and lower half of the start address: 0x0080 and 0 give
  // 0x00800000, where the write above put the programmer. Changing one address means changing the
  // other.
  ASSERT_EQ(bench.engine.DmssGo(0x0080, 0), 1) << bench.engine.LastError();
  // There is no WaitFor between the go and this hello: the programmer answers on the port that is
  // already open, unlike the switch into the downloader.
  ASSERT_EQ(bench.engine.StreamHello(), 1);
}

// Second half of the way to writing images, to be called after ToProgrammer, which stops at the
// hello. Keeping it apart lets StreamingErrorFramesFailEveryAttempt fault the very first security
// request. The tests that open an image call this first, and security mode comes before the
// partition table.
void Secure(EngineBench& bench) {
  ASSERT_EQ(bench.engine.StreamSecurityMode(), 1);
  const std::uint8_t table[8] = {0xAA, 0x73, 0xEE, 0x55, 3, 0, 0, 0};
  ASSERT_EQ(bench.engine.StreamPartitionTable(table, 8), 1);
}

struct LayoutCase {
  const char* name;
  StickVersionLayout layout;
  // A slot the layout does not carry is expected as an empty string.
  std::array<const char*, 9> expected;  // slots as the engine reads them back
};

class VersionLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(VersionLayouts, EngineReadsEverySlotTheAnswerCarries) {
  StickConfig config;
  // Slots 0 and 8 are 33 characters each, longer than any layout can carry, so the cases also pin
  // down where each layout cuts. Slot 0 keeps 22 characters in Short and 30 in the others; slot 8
  // keeps 31.
  config.versions = {"FW-0123456789-0123456789-ABCDEFGH", "slot one", "2009-11-20", "slot three", "2.1.0",
                     "slot five", "slot six", "slot seven", "CARRIER-0123456789-0123456789-XYZ"};
  config.versionLayout = GetParam().layout;
  EngineBench bench(config);
  ASSERT_TRUE(bench.Connect());
  std::uint8_t slots[302];
  // The fill makes untouched memory visible: a slot the engine failed to clear would read back as
  // 0xEE bytes instead of the empty text expected for it.
  std::memset(slots, 0xEE, sizeof slots);
  ASSERT_EQ(bench.engine.GetFourVersions(slots), 1) << bench.engine.LastError();
  for (int i = 0; i < 9; ++i) {
    // Slot i starts at 31 * i, so slot 8 covers bytes 248 to 278. The bound of 31 matters there,
    // because its 31 characters fill the slot and leave no room for a terminator.
    EXPECT_EQ(FieldText(slots + 31 * i, 31), GetParam().expected[static_cast<std::size_t>(i)]) << "slot " << i;
  }
}

// The name in each case becomes part of the test's name, so it must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, VersionLayouts,
    ::testing::Values(
        LayoutCase{"Short", StickVersionLayout::Short,
                   {"FW-0123456789-01234567", "slot one", "2009-11-20", "slot three", "", "", "", "", ""}},
        LayoutCase{"Four", StickVersionLayout::Four,
                   {"FW-0123456789-0123456789-ABCDE", "slot one", "2009-11-20", "slot three", "", "", "", "", ""}},
        LayoutCase{"Eight", StickVersionLayout::Eight,
                   {"FW-0123456789-0123456789-ABCDE", "slot one", "2009-11-20", "slot three", "2.1.0", "slot five",
                    "slot six", "slot seven", ""}},
        LayoutCase{"Nine", StickVersionLayout::Nine,
                   {"FW-0123456789-0123456789-ABCDE", "slot one", "2009-11-20", "slot three", "2.1.0", "slot five",
                    "slot six", "slot seven", "CARRIER-0123456789-0123456789-X"}},
        // Auto with these texts needs the nine-slot answer.
        LayoutCase{"Auto", StickVersionLayout::Auto,
                   {"FW-0123456789-0123456789-ABCDE", "slot one", "2009-11-20", "slot three", "2.1.0", "slot five",
                    "slot six", "slot seven", "CARRIER-0123456789-0123456789-X"}}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

TEST(EngineDiag, IdentityBuildTextAndTextProbe) {
  // Without a config the stick answers from the defaults of StickConfig, so the ESN and build text
  // below change if those defaults do.
  EngineBench bench;
  ASSERT_TRUE(bench.Connect());
  std::uint32_t esn = 0;
  ASSERT_EQ(bench.engine.ReadEsn(&esn), 1);
  EXPECT_EQ(esn, 0x80C4A1F2u);
  std::uint8_t build[256] = {};
  ASSERT_EQ(bench.engine.GetBuildText(build), 1);
  EXPECT_EQ(FieldText(build, 256), "BD_VLMK481A3V0.9.0B01 Nov 20 2009 10:31:07");
  EXPECT_EQ(bench.engine.SwitchPortToDiag(), 1);
  EXPECT_EQ(bench.engine.CheckCommunication(), 1);
}

TEST(EngineDiag, ChallengeWithFlagBytesUnlocksTheDownloader) {
  StickConfig config;
  // Five of the eight bytes are 0x7E or 0x7D, the flag and escape bytes of HDLC-style framing.
  // They have to be escaped on the wire and restored on receipt; a slip in either direction would
  // cut the answer short or alter the bytes compared below.
  config.challenge = {0x7E, 0x01, 0x7D, 0x02, 0x7E, 0x7E, 0x7D, 0x03};
  EngineBench bench(config);
  ASSERT_TRUE(bench.Connect());
  EXPECT_EQ(bench.engine.QueryStatus040E(), 0);
  // The lock is still on: the status query gives 0 and the switch is refused with a text naming
  // the password. After the right answer the same two calls both return 1.
  EXPECT_EQ(bench.engine.SwitchToDownloader(), 0);
  EXPECT_NE(bench.engine.LastError().find("Security Password"), std::string::npos) << bench.engine.LastError();
  std::uint8_t challenge[8] = {};
  ASSERT_EQ(bench.engine.GetChallenge(challenge), 1);
  EXPECT_EQ(Hex(Bytes(challenge, challenge + 8)), "7E 01 7D 02 7E 7E 7D 03");
  std::uint8_t answer[16] = {};
  // The 16-byte answer is computed from the challenge as the engine returned it, not from the
  // config, so reading the challenge has to come first.
  ASSERT_TRUE(ChallengeAnswer(challenge, answer));
  ASSERT_EQ(bench.engine.SendChallengeAnswer(answer), 1);
  EXPECT_EQ(bench.engine.QueryStatus040E(), 1);
  EXPECT_EQ(bench.engine.SwitchToDownloader(), 1);
  EXPECT_TRUE(bench.WaitFor(StickMode::Dmss));
  EXPECT_EQ(bench.engine.DmssNop(), 1);
}

TEST(EngineAt, VersionDiagModeAndReset) {
  EngineBench bench;
  ASSERT_TRUE(bench.Connect());
  std::string version;
  ASSERT_TRUE(bench.at.GetVersion(&version));
  EXPECT_EQ(version, "BD_VLMK481A3V0.9.0B01");
  EXPECT_EQ(bench.at.QueryDiagMode(), 6);
  // Moves the stick out of mode 6 first, so that EnsureDiagnosticMode has something to change;
  // from mode 6 its success would prove little.
  EXPECT_TRUE(bench.at.SetDiagMode(0));
  EXPECT_EQ(bench.at.QueryDiagMode(), 0);
  EXPECT_TRUE(EnsureDiagnosticMode(bench.at));
  EXPECT_EQ(bench.at.QueryDiagMode(), 6);
  // An unknown command fails by itself and leaves the channel usable, as the reset command right
  // after it shows.
  EXPECT_FALSE(bench.at.SendCommand("AT+NOSUCH"));
  EXPECT_TRUE(bench.at.SendCommand("AT+WRST"));
  // Long enough for the ports to vanish and come back. The clock is virtual, so the ten seconds
  // cost no real time.
  bench.clock.Sleep(10000);
  EXPECT_FALSE(bench.at.GetVersion(&version));  // the old port went with the reset
  ASSERT_TRUE(bench.Connect());
  EXPECT_TRUE(bench.at.GetVersion(&version));
  // One enumeration for the start and one for the reset. Connecting again does not count.
  bench.host.Inspect([](const SimulatedStick& s) { EXPECT_EQ(s.Enumerations(), 2u); });
}

struct FaultCase {
  const char* name;
  const char* script;
  const char* lastError;  // what ReadEsn leaves
};

class EsnFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EsnFaults, EngineReportsTheFault) {
  // Each script faults occurrence 1 only. That works because ReadEsn sends one request per call: a
  // retry inside the engine would be answered and hide the fault.
  EngineBench bench({}, Script(GetParam().script));
  ASSERT_TRUE(bench.Connect());
  std::uint32_t esn = 0;
  EXPECT_EQ(bench.engine.ReadEsn(&esn), 0);
  // A failed read overwrites the caller's value with all ones; the 0 stored beforehand shows that
  // it was written and not merely left alone.
  EXPECT_EQ(esn, 0xFFFFFFFFu);
  EXPECT_EQ(bench.engine.LastError(), GetParam().lastError);
  // Only the first request is faulted: the next one is answered, and a late
  // answer to the first does not confuse it.
  bench.clock.Sleep(1000);
  EXPECT_EQ(bench.engine.ReadEsn(&esn), 1) << bench.engine.LastError();
  EXPECT_EQ(esn, 0x80C4A1F2u);
}

// Drop and the 700 ms delay end in the same text, since to the engine an answer after its time-out
// is no answer. ShortDelayIsOnlySlower covers the other side with 200 ms, so the time-out has to
// stay between the two values.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EsnFaults,
    ::testing::Values(
        FaultCase{"Drop", "diag.esn @1 drop",
                  "Cannot Get the ESN Number of the Phone, Since Port Cannot Receive Desired Data from the Phone"},
        FaultCase{"CorruptFcs", "diag.esn @1 corrupt-fcs",
                  "Cannot Get the ESN Number of the Phone, Since the Received Data is Wrong with Wrong CRC Checksum"},
        FaultCase{"ErrorAnswer", "diag.esn @1 error 0x13", "Cannot Get the ESN Number of the Phone, Since Bad command"},
        FaultCase{"DelayBeyondTheTimeOut", "diag.esn @1 delay 700",
                  "Cannot Get the ESN Number of the Phone, Since Port Cannot Receive Desired Data from the Phone"}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

TEST(EngineFaults, ShortDelayIsOnlySlower) {
  // With no @ part the rule applies to every occurrence of the request.
  EngineBench bench({}, Script("diag.esn delay 200"));
  ASSERT_TRUE(bench.Connect());
  const std::uint64_t start = bench.clock.NowMs();
  std::uint32_t esn = 0;
  EXPECT_EQ(bench.engine.ReadEsn(&esn), 1);
  // Waiting advances the virtual clock, so the delay can be measured exactly and without real
  // waiting.
  EXPECT_GE(bench.clock.NowMs() - start, 200u);
}

TEST(EngineFaults, RefusedNvItemsCarryTheStatus) {
  // The read rule covers the first request only, so the second read succeeds and must set the
  // status back to 0. The write rule has no occurrence and would refuse every write to item 550.
  EngineBench bench({}, Script("diag.nv-read item=22 @1 refuse 5\n"
                               "diag.nv-write item=550 refuse 8\n"));
  ASSERT_TRUE(bench.Connect());
  std::uint8_t data[128] = {};
  std::uint16_t status = 0;
  EXPECT_EQ(bench.engine.ReadNvItem(22, data, &status), 0);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(bench.engine.LastError(), "cannot read #22 NV Item, since Variable was not active");
  EXPECT_EQ(bench.engine.ReadNvItem(22, data, &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bench.engine.WriteNvItem(550, data, &status), 0);
  EXPECT_EQ(status, 8);
  EXPECT_EQ(bench.engine.LastError(), "Cannot Write #550 NVItem, Since Item not valid for Target");
  // A refused write changes nothing.
  bench.host.Inspect([](const SimulatedStick& s) {
    // An item never written holds data derived from its number and the seed. The bench runs on
    // default settings, so the default seed gives the expected bytes.
    EXPECT_EQ(s.State().nv.Data(550), NvStore::Derived(550, StickConfig{}.nvSeed));
  });
}

TEST(EngineFaults, DmssNakCarriesItsReason) {
  // The in-code form of "dmss.nop @1 nak 6" and "dmss.write @1-3 nak 2".
  const FaultScript faults({
      FaultRule{.command = StickCommand::DmssNop, .first = 1, .last = 1, .action = FaultAction::Nak, .value = 6},
      FaultRule{.command = StickCommand::DmssWrite, .first = 1, .last = 3, .action = FaultAction::Nak, .value = 2},
  });
  EngineBench bench(Unlocked(), faults);
  ToDownloader(bench);
  EXPECT_EQ(bench.engine.DmssNop(), 0);
  EXPECT_EQ(bench.engine.LastError(), "Cannot Do No Operation, Since packet command code was unknown");
  EXPECT_EQ(bench.engine.DmssNop(), 1);
  const std::uint8_t block[3] = {0xAA, 0xBB, 0xCC};
  EXPECT_EQ(bench.engine.DmssWrite(block, 0x00800000, 3), 0);  // three attempts, all refused
  EXPECT_EQ(bench.engine.LastError(), "Write a Block of Data to Memory Failed, Since destination address is invalid");
  EXPECT_EQ(bench.engine.DmssWrite(block, 0x00800000, 3), 1);
  // Three refused attempts from the first call plus one accepted from the second make four
  // requests.
  bench.host.Inspect([](const SimulatedStick& s) { EXPECT_EQ(s.Count(StickCommand::DmssWrite), 4u); });
}

TEST(EngineFaults, StreamingErrorFramesFailEveryAttempt) {
  // The range matches the three attempts of a single StreamSecurityMode call, so the first call
  // uses up the fault and the second succeeds on request 4.
  EngineBench bench(Unlocked(), Script("stream.security @1-3 error 15"));
  ToProgrammer(bench);
  // Plants an old message so the check below proves that the failing call replaced it.
  bench.engine.SetLastError("earlier");
  EXPECT_EQ(bench.engine.StreamSecurityMode(), 0);
  // rfind with position 0 can match only at the start of the text, so this tests the prefix and
  // leaves the reason after it open.
  EXPECT_EQ(bench.engine.LastError().rfind("Cannot go into security, Since ", 0), 0u) << bench.engine.LastError();
  EXPECT_EQ(bench.engine.StreamSecurityMode(), 1);
}

TEST(EngineFaults, StreamWriteErrorFrameNamesTheCode) {
  // One faulted occurrence is enough, because StreamWrite does not repeat a block after an error
  // frame; the caller has to send it again with the same address.
  EngineBench bench(Unlocked(), Script("stream.write @2 error 10"));
  ToProgrammer(bench);
  Secure(bench);
  ASSERT_EQ(bench.engine.StreamOpenMultiImage(9, nullptr, 0), 1);
  const Bytes block(1024, 0x5A);
  EXPECT_EQ(bench.engine.StreamWrite(block.data(), 0, 1024), 1);
  EXPECT_EQ(bench.engine.StreamWrite(block.data(), 1024, 1024), 0);
  EXPECT_EQ(bench.engine.LastError(), "Write a Block of Data to Memory Failed, Since Write-verify failed");
  // The refused block was not stored: its retry continues the image.
  EXPECT_EQ(bench.engine.StreamWrite(block.data(), 1024, 1024), 1);
  ASSERT_EQ(bench.engine.StreamClose(), 1);
  // Two blocks of 1024 bytes give 2048. A refused block stored anyway would have shown up in this
  // size or made the retry fail.
  bench.host.Inspect([](const SimulatedStick& s) { EXPECT_EQ(s.State().images.at(9).data.size(), 2048u); });
}

TEST(EngineFaults, BatchedAcknowledgementsArriveTogether) {
  EngineBench bench(Unlocked(), Script("stream.write @2 batch 3"));
  ToProgrammer(bench);
  Secure(bench);
  ASSERT_EQ(bench.engine.StreamOpenMultiImage(3, nullptr, 0), 1);
  const Bytes block(1024, 0x42);
  std::vector<std::vector<std::uint32_t>> acks;
  for (std::uint32_t i = 0; i < 5; ++i) {
    // A write that hears no acknowledgement still returns 1, so the return value alone does not
    // say that a block was acknowledged. That is why the test records the acknowledged addresses
    // as well.
    ASSERT_EQ(bench.engine.StreamWrite(block.data(), i * 1024, 1024), 1) << bench.engine.LastError();
    // Copies the list after every write, because the next acknowledgement received replaces what
    // the engine holds.
    acks.emplace_back(bench.engine.AckAddresses(), bench.engine.AckAddresses() + bench.engine.AckCount());
  }
  // Block 0 is acknowledged alone; 1 and 2 hear nothing for 60 s (the AckList
  // keeps what it had) and 3 brings all three; 4 is alone again.
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(acks, (std::vector<V>{V{0}, V{0}, V{0}, V{1024, 2048, 3072}, V{4096}}));
  ASSERT_EQ(bench.engine.StreamClose(), 1);
  bench.host.Inspect([](const SimulatedStick& s) { EXPECT_EQ(s.State().images.at(3).data.size(), 5u * 1024); });
}

TEST(EngineFaults, HeldAcknowledgementsGoOutBeforeTheNextAnswer) {
  // The batch wants five writes and gets only one, so its acknowledgement is still held when the
  // close arrives.
  EngineBench bench(Unlocked(), Script("stream.write @1 batch 5"));
  ToProgrammer(bench);
  Secure(bench);
  ASSERT_EQ(bench.engine.StreamOpenMultiImage(9, nullptr, 0), 1);
  const Bytes block(100, 0x42);
  ASSERT_EQ(bench.engine.StreamWrite(block.data(), 0, 100), 1);
  // The stick sends the held acknowledgement in front of the close's answer:
  // that reply does not decode as one frame, and the retries find the image
  // already closed.
  EXPECT_EQ(bench.engine.StreamClose(), 0);
  bench.host.Inspect([](const SimulatedStick& s) {
    // Three requests are the attempts of the single StreamClose call. The first one closed the
    // image, so a result of 0 here does not mean that the image is still open.
    EXPECT_EQ(s.Count(StickCommand::StreamClose), 3u);
    EXPECT_TRUE(s.State().images.at(9).closed);
  });
}

TEST(EngineFaults, VanishAndNeverComeBack) {
  // The first request makes the stick vanish and return, the second makes it vanish for good. Each
  // ReadEsn call sends one request, so the calls below meet the rules in that order.
  EngineBench bench({}, Script("diag.esn @1 vanish\ndiag.esn @2 vanish never"));
  ASSERT_TRUE(bench.Connect());
  std::uint32_t esn = 0;
  EXPECT_EQ(bench.engine.ReadEsn(&esn), 0);
  EXPECT_NE(bench.engine.LastError().find(kTextCannotReceive), std::string::npos) << bench.engine.LastError();
  // Odd starting values, so that the 0 found in diag must have been written by FindStickPorts.
  std::int32_t diag = 99, modem = 98;
  EXPECT_EQ(FindStickPorts(bench.host, &diag, &modem), 0);
  EXPECT_EQ(diag, 0);
  ASSERT_TRUE(bench.WaitFor(StickMode::Normal));
  EXPECT_EQ(bench.engine.ReadEsn(&esn), 0);
  // An hour of virtual time, far beyond the ordinary return, to show that the stick stays away.
  bench.clock.Sleep(3600 * 1000);
  EXPECT_FALSE(bench.host.Presence().present);
  EXPECT_EQ(FindStickPorts(bench.host, &diag, &modem), 0);
}

TEST(ReEnumeration, NewPortNumbersThroughTheRegistry) {
  StickConfig config = Unlocked();
  config.portSequence = {{7, 8}, {12, 13}, {21, 22}};
  EngineBench bench(config);
  ASSERT_TRUE(bench.Connect());
  EXPECT_EQ(bench.diagPort, 7);
  EXPECT_EQ(bench.modemPort, 8);

  ASSERT_EQ(bench.engine.GoOffline(), 1);
  ASSERT_EQ(bench.engine.ResetPhone(), 1);
  // Until the ports vanish the stick still answers on the old ones.
  EXPECT_TRUE(bench.Identify());
  bench.clock.Sleep(config.vanishAfterMs);
  std::int32_t diag = -1, modem = -1;
  EXPECT_EQ(FindStickPorts(bench.host, &diag, &modem), 0);
  EXPECT_EQ(diag, 0);
  EXPECT_EQ(modem, -1);  // left as it was
  EXPECT_FALSE(bench.Identify());  // the open channel is dead
  SerialPort stale(bench.host);
  EXPECT_EQ(stale.Open(7, 115200, 8, 1), 0);

  bench.clock.Sleep(config.reappearAfterMs);
  ASSERT_EQ(FindStickPorts(bench.host, &diag, &modem), 1);
  EXPECT_EQ(diag, 12);
  EXPECT_EQ(modem, 13);
  EXPECT_FALSE(bench.Identify());  // still the dead channel
  ASSERT_TRUE(bench.Connect());
  EXPECT_TRUE(bench.Identify());

  // The downloader shows only its diagnostic port, under the next numbers.
  ASSERT_EQ(bench.engine.SwitchToDownloader(), 1);
  bench.clock.Sleep(config.vanishAfterMs + config.reappearAfterMs + 10);
  diag = modem = -1;
  ASSERT_EQ(FindStickPorts(bench.host, &diag, &modem), 1);
  EXPECT_EQ(diag, 21);
  EXPECT_EQ(modem, -1);
  std::unique_ptr<RegistryHandle> key;
  EXPECT_EQ(bench.host.OpenKey(RegistryRoot::LocalMachine, kStickModemServiceKey, kKeyAllAccess, &key),
            kRegFileNotFound);
}

TEST(ReEnumeration, OtherRegistryKeysSurviveAndPortsAreExclusive) {
  EngineBench bench;
  // A key that has nothing to do with the stick. Re-enumeration rewrites registry entries for the
  // ports and must leave this one in place.
  bench.host.Keys().SetString("SOFTWARE\\Carrier\\Uninstall", "InstallLocation", "C:\\Carrier");
  ASSERT_TRUE(bench.Connect());
  SerialPort second(bench.host);
  EXPECT_EQ(second.Open(bench.diagPort, 115200, 8, 1), 0);  // held by the engine
  ASSERT_EQ(bench.engine.ResetPhone(), 1);
  bench.clock.Sleep(10000);
  ASSERT_TRUE(bench.Connect());
  std::unique_ptr<RegistryHandle> key;
  // Checked after the reset and reconnect, when the port entries have been removed and written
  // anew.
  ASSERT_EQ(bench.host.OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Carrier\\Uninstall", kKeyAllAccess, &key),
            kRegSuccess);
}

}  // namespace
}  // namespace lx70
