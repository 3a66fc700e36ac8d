// The stick's end of an in-memory DIAG port, as far as the NV backup and
// restore need it: NV item reads and writes, mode changes and the download
// check. Answers at once from the cable's write callback; every request is
// logged with the virtual time it arrived.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "link/framing.h"
#include "platform/fakes/memory_serial.h"
#include "platform/fakes/virtual_clock.h"

namespace lx70::testing {

// A scripted answer: an NV status, or no answer at all.
inline constexpr std::uint16_t kPeerSilent = 0xFFFF;

class NvTestPeer {
 public:
  struct Request {
    std::uint8_t code = 0;     // 0x26 read, 0x27 write, 0x29 mode change, 0x4B check
    std::uint16_t value = 0;   // item number, or the mode
    std::array<std::uint8_t, 128> data{};  // item data or check block
    std::uint64_t atMs = 0;
  };

  NvTestPeer(std::shared_ptr<MemoryCable> cable, VirtualClock& clock)
      : cable_(std::move(cable)), clock_(clock) {
    cable_->onWrite = [this](const std::vector<std::uint8_t>& block) { OnBlock(block); };
  }
  ~NvTestPeer() { cable_->onWrite = nullptr; }

  bool silent = false;        // answers nothing at all
  bool modeChanges = true;    // answers mode changes
  std::uint32_t checkStatus = 0;
  // Per item, the answers to successive reads or writes; 0 once exhausted.
  std::map<std::uint16_t, std::deque<std::uint16_t>> readScript, writeScript;
  std::vector<Request> requests;

  // What a read of item answers the n-th time (n from 1): item number, then
  // n, then a fill that is never zero.
  static std::array<std::uint8_t, 128> ItemData(std::uint16_t item, int n) {
    std::array<std::uint8_t, 128> data;
    data.fill(0x5A);
    data[0] = static_cast<std::uint8_t>(item);
    data[1] = static_cast<std::uint8_t>(item >> 8);
    data[2] = static_cast<std::uint8_t>(n);
    return data;
  }

  std::vector<std::uint16_t> Values(std::uint8_t code) const {
    std::vector<std::uint16_t> out;
    for (const Request& r : requests) {
      if (r.code == code) out.push_back(r.value);
    }
    return out;
  }
  std::vector<Request> Of(std::uint8_t code) const {
    std::vector<Request> out;
    for (const Request& r : requests) {
      if (r.code == code) out.push_back(r);
    }
    return out;
  }

 private:
  void OnBlock(const std::vector<std::uint8_t>& block) {
    cable_->PeerReadAll();
    std::vector<std::uint8_t> frame = block;
    const DecodeResult decoded = DecodeFrame(frame.data(), frame.size(), false);
    if (!decoded.ok || decoded.length < 3) return;
    const std::uint8_t* p = frame.data();
    const std::size_t length = decoded.length - 2;
    Request request;
    request.code = p[0];
    request.atMs = clock_.NowMs();
    Bytes answer;
    if ((p[0] == 0x26 || p[0] == 0x27) && length == 133) {
      request.value = LoadLe16(p + 1);
      std::copy(p + 3, p + 131, request.data.begin());
      const std::uint16_t status = Next(p[0] == 0x26 ? readScript : writeScript, request.value);
      if (status != kPeerSilent) {
        answer.assign(p, p + 133);
        if (p[0] == 0x26) {
          const auto data = status == 0 ? ItemData(request.value, ++reads_[request.value])
                                        : std::array<std::uint8_t, 128>{};
          std::copy(data.begin(), data.end(), answer.begin() + 3);
        }
        StoreLe16(answer.data() + 131, status);
      }
    } else if (p[0] == 0x29 && length == 3) {
      request.value = LoadLe16(p + 1);
      if (modeChanges) answer.assign(p, p + 3);
    } else if (p[0] == 0x4B && length == 132) {
      request.value = p[1];
      std::copy(p + 4, p + 132, request.data.begin());
      answer.assign(p, p + 8);
      StoreLe32(answer.data() + 4, checkStatus);
    }
    requests.push_back(request);
    if (silent || answer.empty()) return;
    std::vector<std::uint8_t> out(MaxFrameSize(answer.size()));
    out.resize(EncodeFrame(answer.data(), answer.size(), false, out.data(), out.size()));
    cable_->PeerWrite(out);
  }

  static std::uint16_t Next(std::map<std::uint16_t, std::deque<std::uint16_t>>& script,
                            std::uint16_t item) {
    auto it = script.find(item);
    if (it == script.end() || it->second.empty()) return 0;
    const std::uint16_t status = it->second.front();
    it->second.pop_front();
    return status;
  }

  std::shared_ptr<MemoryCable> cable_;
  VirtualClock& clock_;
  std::map<std::uint16_t, int> reads_;
};

}  // namespace lx70::testing
