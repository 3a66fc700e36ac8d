/*
 * Presents several in-memory stick hosts as one set of serial devices and one registry. Opening a
 * port tries the hosts in turn until one yields a channel. The two driver service keys are merged:
 * the instances of each host are collected and renumbered into a ListingKey, while other keys go
 * to the first host that opens them.
 */
#include "sim/memory_stick_bus.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

#include "platform/reg_file.h"
#include "sim/stick_registry.h"

namespace lx70 {
namespace {

// A service key listing the instances of every stick.
class ListingKey final : public RegistryHandle {
 public:
  explicit ListingKey(std::vector<std::string> instances) : instances_(std::move(instances)) {}

  std::uint32_t ReadDword(std::string_view name, std::uint32_t* value) override {
    if (!SameRegName(name, "Count")) return kRegFileNotFound;
    *value = static_cast<std::uint32_t>(instances_.size());
    return kRegSuccess;
  }
  // Sizes include the terminating zero: a 10-character text needs 11. A null buffer only asks for
  // the size and succeeds; a short one gets kRegMoreData, with the needed size in *size either
  // way.
  std::uint32_t ReadString(std::string_view name, char* buffer, std::uint32_t* size) override {
    for (std::size_t i = 0; i < instances_.size(); ++i) {
      if (name != std::to_string(i)) continue;
      const std::string& text = instances_[i];
      const auto needed = static_cast<std::uint32_t>(text.size() + 1);
      if (buffer == nullptr || *size < needed) {
        *size = needed;
        return buffer == nullptr ? kRegSuccess : kRegMoreData;
      }
      std::memcpy(buffer, text.c_str(), needed);
      *size = needed;
      return kRegSuccess;
    }
    return kRegFileNotFound;
  }

 private:
  std::vector<std::string> instances_;
};

}  // namespace

MemoryStickBus::MemoryStickBus(Clock& clock, const std::vector<StickConfig>& configs,
                               const std::vector<FaultScript>& faults) {
  for (std::size_t i = 0; i < configs.size(); ++i) {
    // Hosts keep the order of configs, so Stick(i) runs configs[i]; a stick beyond the end of
    // faults gets an empty script.
    hosts_.push_back(std::make_unique<MemoryStickHost>(clock, configs[i], i < faults.size() ? faults[i] : FaultScript{}));
  }
}

std::unique_ptr<SerialChannel> MemoryStickBus::Open(std::string_view devicePath, std::string_view settings,
                                                    SerialError* why) {
  SerialError worst = SerialError::NotFound;
  for (auto& host : hosts_) {
    SerialError reason = SerialError::None;
    if (auto channel = host->Open(devicePath, settings, &reason)) {
      if (why) *why = SerialError::None;
      return channel;
    }
    // A later NotFound does not replace this: Busy from the first stick and NotFound from the
    // second reports Busy.
    if (reason != SerialError::NotFound) worst = reason;  // the stick has the port, but it cannot be opened
  }
  if (why) *why = worst;
  return nullptr;
}

std::uint32_t MemoryStickBus::OpenKey(RegistryRoot root, std::string_view path, std::uint32_t access,
                                      std::unique_ptr<RegistryHandle>* handle) {
  if (SameRegPath(path, kStickDiagServiceKey) || SameRegPath(path, kStickModemServiceKey)) {
    std::vector<std::string> instances;
    for (auto& host : hosts_) {
      std::unique_ptr<RegistryHandle> key;
      // A stick that does not hold the key now is passed over, so the others are still listed.
      if (host->OpenKey(root, path, access, &key) != kRegSuccess || !key) continue;
      std::uint32_t count = 0;
      if (key->ReadDword("Count", &count) != kRegSuccess) continue;
      // Each host numbers its own entries from 0; appending them renumbers the lot, so two sticks
      // with one "0" each become "0" and "1".
      for (std::uint32_t i = 0; i < count; ++i) {
        std::array<char, 1024> text{};
        std::uint32_t size = text.size();
        if (key->ReadString(std::to_string(i), text.data(), &size) == kRegSuccess) {
          text.back() = '\0';
          instances.emplace_back(text.data());
        }
      }
    }
    // With nothing to list the key itself is reported as not found, rather than opened with a
    // Count of 0.
    if (instances.empty()) return kRegFileNotFound;
    *handle = std::make_unique<ListingKey>(std::move(instances));
    // The handle owns a copy of the list, so it does not follow sticks that come or go later;
    // reopen the key to see them.
    return kRegSuccess;
  }
  std::uint32_t status = kRegFileNotFound;
  for (auto& host : hosts_) {
    status = host->OpenKey(root, path, access, handle);
    if (status == kRegSuccess) return status;
  }
  return status;
}

}  // namespace lx70
