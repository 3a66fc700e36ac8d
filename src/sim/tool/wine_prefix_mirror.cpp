/*
 * Keeps a Wine prefix's COM links and registry entries in step with the sticks' state. Publish
 * swaps one stick's links, then sends the registry changes to the helper as tab-separated lines
 * and ends with Sync, whose numbered answer shows the helper has got that far. Sync takes no lock
 * itself: Publish and the destructor hold mutex_ around it, and Start calls it before anyone else
 * has the mirror.
 */
#include "sim/tool/wine_prefix_mirror.h"

#include <filesystem>
#include <variant>

#include "platform/posix/sim_support/pseudo_terminal.h"
#include "sim/stick_registry.h"

namespace lx70 {
namespace {

// The first answer waits for a Wine process to start (a few seconds in a
// new session); later syncs take milliseconds.
constexpr int kStartTimeoutMs = 60000;
constexpr int kSyncTimeoutMs = 20000;

// Tabs and line feeds would break the helper's line format; none of the
// drivers' names or values holds one.
bool Plain(const std::string& text) { return text.find_first_of("\t\r\n") == std::string::npos; }

}  // namespace

std::unique_ptr<WinePrefixMirror> WinePrefixMirror::Start(const WineMirrorOptions& options, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(options.winePrefix + "/dosdevices", ec)) {
    *error = options.winePrefix + " is not a Wine prefix (no dosdevices folder; run wineboot first)";
    return nullptr;
  }
  // WINEDEBUG=-all turns Wine's own debug messages off.
  auto helper = PipedChild::Start(options.wine, {options.helper},
                                  {{"WINEPREFIX", options.winePrefix}, {"WINEDEBUG", "-all"}}, error);
  if (!helper) return nullptr;
  // The constructor is private, so std::make_unique could not reach it. If the first sync fails,
  // the destructor runs before null is returned and does a sync of its own.
  std::unique_ptr<WinePrefixMirror> mirror(new WinePrefixMirror(options, std::move(helper)));
  if (!mirror->Sync(kStartTimeoutMs, error)) {
    *error = "the Wine registry helper did not answer: " + *error;
    return nullptr;
  }
  return mirror;
}

WinePrefixMirror::~WinePrefixMirror() {
  std::lock_guard lock(mutex_);
  for (const auto& [stick, links] : links_) {
    for (const std::string& link : links) RemoveSymlink(link);
  }
  for (const std::string& path : keyPaths_) helper_->WriteLine("delete\t" + path);
  std::string ignored;
  // Waits so that the helper can work through the lines above before helper_ is destroyed. A
  // destructor has nobody to report to, so the error is dropped.
  Sync(kSyncTimeoutMs, &ignored);
}

bool WinePrefixMirror::Sync(int timeoutMs, std::string* error) {
  // A new number for each sync keeps answers apart: if sync 4 timed out and "ok 4" arrives during
  // sync 5, the loop reads past it and waits for "ok 5".
  const std::string token = std::to_string(++syncs_);
  if (!helper_->WriteLine("sync\t" + token)) {
    *error = "the Wine registry helper has ended";
    return false;
  }
  std::string line;
  // The timeout applies to each line read, not to the whole sync.
  while (helper_->ReadLine(&line, timeoutMs)) {
    if (line == "ok " + token) return true;
    // The first error is the one reported; later ones are read and dropped, so that the next sync
    // starts on an empty pipe if the answer came.
    if (line.rfind("error ", 0) == 0) {
      *error = "Wine registry: " + line.substr(6);
      // Keep reading up to this sync's answer.
      while (helper_->ReadLine(&line, timeoutMs) && line != "ok " + token) {
      }
      return false;
    }
  }
  *error = "no answer from the Wine registry helper";
  return false;
}

bool WinePrefixMirror::Publish(int stick, const StickPresence& presence, const StickConfig& config,
                               const std::string (&slaves)[2], std::string* error) {
  std::lock_guard lock(mutex_);
  std::vector<std::string>& links = links_[stick];
  // The old links go first, so a port that got another number leaves no old comN behind. For a
  // stick that is not present the loop below adds none, and this removal is all that happens to
  // its links.
  for (const std::string& link : links) RemoveSymlink(link);
  links.clear();
  const int numbers[2] = {presence.ports.diag, presence.ports.modem};
  for (int i = 0; i < 2; ++i) {
    if (!presence.present || numbers[i] == 0 || slaves[i].empty()) continue;
    const std::string link = options_.winePrefix + "/dosdevices/com" + std::to_string(numbers[i]);
    // A link is noted after it was made, so links_ names no link that failed. On failure the
    // registry is left as it was.
    if (!ReplaceSymlink(slaves[i], link, error)) return false;
    links.push_back(link);
  }

  return board_.Publish(stick, presence, config,
                        [&](const std::vector<std::string>& removed, const std::vector<DriverKey>& added) {
                          keyPaths_ = removed;
                          for (const std::string& path : removed) helper_->WriteLine("delete\t" + path);
                          for (const DriverKey& key : added) {
                            // A key with an unfit path is skipped together with its values; an
                            // unfit value is skipped alone.
                            if (!Plain(key.path)) continue;
                            helper_->WriteLine("key\t" + key.path);
                            for (const DriverValue& value : key.values) {
                              if (!Plain(value.name)) continue;
                              if (const auto* number = std::get_if<std::uint32_t>(&value.data)) {
                                helper_->WriteLine("dword\t" + key.path + "\t" + value.name + "\t" +
                                                   std::to_string(*number));
                              } else if (const auto* text = std::get_if<std::string>(&value.data);
                                         text != nullptr && Plain(*text)) {
                                helper_->WriteLine("sz\t" + key.path + "\t" + value.name + "\t" + *text);
                              }
                            }
                          }
                          // The writes above are not checked one by one: a helper that has ended
                          // or refused an edit shows up here, and this result goes back to the
                          // board.
                          return Sync(kSyncTimeoutMs, error);
                        });
}

}  // namespace lx70
