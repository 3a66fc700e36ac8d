// How a simulated stick is built: its identity, versions, NV items, port
// numbers and the timing of its answers and re-enumerations. Every field has
// a default that behaves like a healthy stick of the delivered kind.
//
// Plain data; copied into the stick at construction.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "sim/nv_store.h"

namespace lx70 {

// The COM port numbers of one enumeration of the stick.
struct StickPorts {
  int diag = 7;
  int modem = 8;
};

// Which answer length (and with it which fixed widths) the four-version
// answer uses. Auto picks the shortest layout that carries every non-empty
// slot.
enum class StickVersionLayout {
  Auto,
  Short,  // raw length up to 130: slots 0-1 22 wide, 2-3 24 wide
  Four,   // 131 to 240: slots 0-3, 30 wide
  Eight,  // 241 to 290: slots 0-7, 30 wide
  Nine,   // above 290: slots 0-7 30 wide, slot 8 31 wide
};

using StickVersionTexts = std::array<std::string, 9>;

struct StickConfig {
  std::uint32_t esn = 0x80C4A1F2;

  // The nine version slots of the running firmware (slot 0 firmware, 2
  // Windows software, 4 Mac software, 8 carrier) and of the firmware that
  // the update installs (used after a stream reset once the modem image was
  // written).
  StickVersionTexts versions = {"BD_VLMK481A3V0.9.0B01", "", "2009-11-20", "", "2.1.0", "", "", "", ""};
  StickVersionTexts newVersions = {"BD_VLMK481A3V1.0.2B05", "", "2010-11-08", "", "2.2.0", "", "", "", ""};
  StickVersionLayout versionLayout = StickVersionLayout::Auto;
  // The build text of command 0x7C (at most 255 characters are kept).
  std::string buildText = "BD_VLMK481A3V0.9.0B01 Nov 20 2009 10:31:07";
  std::string newBuildText = "BD_VLMK481A3V1.0.2B05 Nov 08 2010 08:12:44";

  // NV items: the stick holds the items of heldItems, with 128 data bytes
  // derived from their number and nvSeed; after the file-system image is
  // rewritten they derive from factorySeed instead. Inactive items, and item
  // numbers it does not hold, answer status 5; write-protected ones read
  // their (factory) data and refuse writes with status 7.
  std::set<std::uint16_t> heldItems = DefaultHeldNvItems();
  std::uint32_t nvSeed = 0x4C583730;
  std::uint32_t factorySeed = 0x0F0F0F0F;
  std::set<std::uint16_t> inactiveItems = {2743, 4994};
  std::set<std::uint16_t> writeProtectedItems = {1161};

  // The 8 bytes the stick hands out as its challenge.
  std::array<std::uint8_t, 8> challenge = {0x3C, 0x91, 0x5A, 0x07, 0xE2, 0x48, 0xB6, 0x1D};
  // The switch into the downloader (0x3A) is refused with DIAG error 0x47,
  // and the status query (4B 04 0E) says locked, until the challenge was
  // answered with the right digest.
  bool requireChallengeForDownloader = true;
  // The service programming code the stick accepts (41 01); empty accepts
  // any six characters.
  std::string expectedSpc;

  // Flags as the stick leaves the factory.
  std::uint8_t flagAA = 0;
  std::uint8_t autorun = 1;
  int diagMode = 6;  // AT+WDIAG

  // Port numbers per enumeration: the first is used at plug-in, each
  // re-enumeration takes the next one, cycling.
  std::vector<StickPorts> portSequence = {StickPorts{}};
  // The downloader and the programmer show only the diagnostic port.
  bool modemPortInDownloadMode = false;
  // Device instance paths the drivers record.
  std::string diagInstance = "USB\\VID_2F3C&PID_2000&MI_01\\6&1a2b3c4d&0&0001";
  std::string modemInstance = "USB\\VID_2F3C&PID_2000&MI_00\\6&1a2b3c4d&0&0000";
  // Where the stick is plugged in, as its instances' LocationInformation
  // (the same in every mode); empty publishes none.
  std::string location = "Port_#0001.Hub_#0001";

  // Timing in stick milliseconds: from the request to its answer, from the
  // answer that triggers a reset to the ports vanishing, and from the ports
  // vanishing to their return.
  std::uint32_t answerLatencyMs = 1;
  std::uint32_t streamWriteLatencyMs = 1;
  std::uint32_t atLatencyMs = 5;
  std::uint32_t vanishAfterMs = 500;
  std::uint32_t reappearAfterMs = 3000;

  // DMSS downloader RAM window; go needs one contiguous image from ramBase,
  // equal to expectedProgrammer when that is not empty.
  std::uint32_t ramBase = 0x00800000;
  std::uint32_t ramSize = 0x00100000;
  Bytes expectedProgrammer;

  // Transcript entries kept (oldest dropped first); counts stay exact.
  std::size_t transcriptLimit = 4096;
};

}  // namespace lx70
