// A scripted stick for protocol tests: expects request blocks in order,
// answers each with canned bytes (at once or after some virtual time), or
// stays silent. Mismatches are kept as hex texts for the failure message.
//
// It is a SerialDevices: the engine opens "\\.\COM<port>" through it and
// gets an in-memory channel whose reads first deliver the answers that are
// due by the VirtualClock, so a delayed answer shows up when the engine
// polls after that much virtual time, and whose wait for input sleeps the
// clock to the next answer's due time. Single-threaded tests only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/fakes/memory_serial.h"
#include "platform/fakes/virtual_clock.h"
#include "support/bytes.h"

namespace lx70::testing {

class ScriptedPeer final : public SerialDevices {
 public:
  explicit ScriptedPeer(VirtualClock& clock, int port = 3) : clock_(clock), port_(port) {
    cable_ = devices_.Attach(port);
    cable_->onWrite = [this](const std::vector<std::uint8_t>& block) { OnWrite(block); };
  }
  ~ScriptedPeer() override { cable_->onWrite = nullptr; }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // The next write must be exactly these bytes.
  ScriptedPeer& Expect(std::vector<std::uint8_t> request) {
    steps_.push_back(Step{false, std::move(request), {}});
    return *this;
  }
  // The next write may be anything.
  ScriptedPeer& ExpectAny() {
    steps_.push_back(Step{true, {}, {}});
    return *this;
  }
  // Answers the last expected write afterMs of virtual time after it
  // arrives; several answers to one write arrive in order. A write with no
  // answer meets silence.
  ScriptedPeer& Answer(std::vector<std::uint8_t> bytes, std::uint32_t afterMs = 0) {
    steps_.back().answers.push_back(Delivery{afterMs, std::move(bytes)});
    return *this;
  }
  ScriptedPeer& Answer(std::string_view text, std::uint32_t afterMs = 0) {
    return Answer(Text(text), afterMs);
  }
  // Repeats the last step so that it is expected count times in all.
  ScriptedPeer& Times(int count) {
    const Step last = steps_.back();
    for (int i = 1; i < count; ++i) steps_.push_back(last);
    return *this;
  }

  MemoryCable& Cable() { return *cable_; }
  int PortNumber() const { return port_; }
  const std::vector<std::vector<std::uint8_t>>& Writes() const { return writes_; }
  std::size_t WriteCount() const { return writes_.size(); }
  std::string WriteHex(std::size_t index) const {
    return index < writes_.size() ? Hex(writes_[index]) : std::string("(no write)");
  }

  // Every expected write came, with the expected bytes, and nothing else.
  ::testing::AssertionResult Done() const {
    std::string problems;
    for (const std::string& m : mismatches_) problems += "\n  " + m;
    if (next_ < steps_.size()) {
      problems += Format("\n  %zu expected write(s) never came", steps_.size() - next_);
    }
    if (problems.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "scripted peer:" << problems;
  }

  std::unique_ptr<SerialChannel> Open(std::string_view devicePath, std::string_view settings,
                                      SerialError* why = nullptr) override {
    std::unique_ptr<SerialChannel> inner = devices_.Open(devicePath, settings, why);
    if (!inner) return nullptr;
    return std::make_unique<PumpingChannel>(*this, std::move(inner));
  }

 private:
  struct Delivery {
    std::uint32_t afterMs = 0;
    std::vector<std::uint8_t> bytes;
  };
  struct Step {
    bool any = false;
    std::vector<std::uint8_t> request;
    std::vector<Delivery> answers;
  };
  struct Pending {
    std::uint64_t dueMs = 0;
    std::vector<std::uint8_t> bytes;
  };

  // Delivers due answers before the engine looks at its receive queue.
  class PumpingChannel final : public SerialChannel {
   public:
    PumpingChannel(ScriptedPeer& peer, std::unique_ptr<SerialChannel> inner)
        : peer_(peer), inner_(std::move(inner)) {}
    bool Purge(bool discardBuffers) override {
      peer_.Pump();
      return inner_->Purge(discardBuffers);
    }
    std::size_t Write(const std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs) override {
      return inner_->Write(data, length, timeoutMs);
    }
    std::size_t QueuedBytes() override {
      peer_.Pump();
      return inner_->QueuedBytes();
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t maxLength, std::uint32_t timeoutMs) override {
      return inner_->Read(buffer, maxLength, timeoutMs);
    }
    // Sleeps the virtual clock to the next scripted answer, at most boundMs.
    bool WaitForInput(std::uint32_t boundMs) override {
      peer_.Pump();
      if (inner_->QueuedBytes() > 0) return true;
      const std::uint64_t now = peer_.clock_.NowMs();
      std::uint64_t wake = now + boundMs;
      if (!peer_.pending_.empty()) wake = std::min(wake, peer_.pending_.front().dueMs);
      if (wake > now) peer_.clock_.Sleep(static_cast<std::uint32_t>(wake - now));
      peer_.Pump();
      return inner_->QueuedBytes() > 0;
    }

   private:
    ScriptedPeer& peer_;
    std::unique_ptr<SerialChannel> inner_;
  };

  void OnWrite(const std::vector<std::uint8_t>& block) {
    writes_.push_back(block);
    const std::size_t number = writes_.size();
    if (next_ >= steps_.size()) {
      mismatches_.push_back(Format("write #%zu unexpected: %s", number, Hex(block).c_str()));
      return;
    }
    const Step& step = steps_[next_++];
    if (!step.any && step.request != block) {
      mismatches_.push_back(Format("write #%zu: expected %s\n           got      %s", number,
                                   Hex(step.request).c_str(), Hex(block).c_str()));
      return;
    }
    for (const Delivery& d : step.answers) {
      // Kept in order of due time; answers due at the same time keep their order.
      Pending p{clock_.NowMs() + d.afterMs, d.bytes};
      auto at = pending_.begin();
      while (at != pending_.end() && at->dueMs <= p.dueMs) ++at;
      pending_.insert(at, std::move(p));
    }
    Pump();
  }

  void Pump() {
    const std::uint64_t now = clock_.NowMs();
    while (!pending_.empty() && pending_.front().dueMs <= now) {
      cable_->PeerWrite(pending_.front().bytes);
      pending_.erase(pending_.begin());
    }
  }

  VirtualClock& clock_;
  int port_;
  MemorySerialDevices devices_;
  std::shared_ptr<MemoryCable> cable_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::vector<Pending> pending_;
  std::vector<std::vector<std::uint8_t>> writes_;
  std::vector<std::string> mismatches_;
};

}  // namespace lx70::testing
