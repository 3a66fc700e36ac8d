// Shared set-up for the protocol tests: an engine on a scripted peer with
// virtual time, and frame builders for answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "link/framing.h"
#include "platform/fakes/virtual_clock.h"
#include "protocol/protocol_engine.h"
#include "support/bytes.h"
#include "support/scripted_peer.h"

namespace lx70::testing {

inline std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& payload, bool leadingFlag) {
  std::vector<std::uint8_t> out(MaxFrameSize(payload.size()));
  out.resize(EncodeFrame(payload.data(), payload.size(), leadingFlag, out.data(), out.size()));
  return out;
}
// DIAG and raw answers: payload, FCS, 7E.
inline std::vector<std::uint8_t> DiagFrame(std::string_view payloadHex) { return Frame(B(payloadHex), false); }
// DMSS and streaming answers: 7E, payload, FCS, 7E.
inline std::vector<std::uint8_t> LoaderFrame(std::string_view payloadHex) { return Frame(B(payloadHex), true); }

// A frame of exactly rawLength bytes on the wire: prefix, then padding
// chosen so that the FCS needs no stuffing.
inline std::vector<std::uint8_t> FrameOfRawLength(std::vector<std::uint8_t> prefix, std::size_t rawLength,
                                                  bool leadingFlag) {
  const std::size_t overhead = leadingFlag ? 4 : 3;
  prefix.resize(rawLength - overhead, 'z');
  for (std::uint8_t pad = 'z'; pad > 'a'; --pad) {
    prefix.back() = pad;
    std::vector<std::uint8_t> frame = Frame(prefix, leadingFlag);
    if (frame.size() == rawLength) return frame;
  }
  ADD_FAILURE() << "no unstuffed padding found";
  return {};
}

inline std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A good NV read answer for item 22 whose data starts with AB, status 0.
inline std::vector<std::uint8_t> NvAnswerFrame() {
  std::vector<std::uint8_t> p = {0x26, 22, 0x00, 0xAB};
  p.resize(3 + kNvItemSize + 2, 0);
  return Frame(p, false);
}

inline std::string Slot(const std::uint8_t* slots, std::size_t index) {
  return FieldText(slots + index * kVersionSlotWidth, kVersionSlotWidth);
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(engine.Port().Open(peer.PortNumber(), 115200, 8, 1), 1); }

  VirtualClock clock;
  ScriptedPeer peer{clock};
  ProtocolEngine engine{peer, clock};
};

}  // namespace lx70::testing
