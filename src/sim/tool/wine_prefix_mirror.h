// The simulated stick as a Wine prefix sees it (lx70-stick-sim
// --wine-prefix): its ports linked as <wine prefix>/dosdevices/comN and its
// drivers' registry entries mirrored into Wine's registry. Wine keeps its
// registry in its server while the prefix is in use and does not read
// edits of the .reg files, and `reg import` is slow and not atomic, so the
// entries go through a helper program of ours run under Wine
// (lx70-wine-registry.exe), which applies edits from its standard input
// with the registry API and answers each sync.
//
// Several sticks share one mirror (lx70-stick-sim --sticks N): each
// publishes under its own number, and the drivers' service keys list the
// instances of all of them.
//
// Threads: any; the sticks' hosts call it under their own locks and the
// mirror serializes them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/sim_support/piped_child.h"
#include "sim/simulated_stick.h"
#include "sim/stick_registry.h"

namespace lx70 {

struct WineMirrorOptions {
  std::string winePrefix;  // the Wine prefix (made by wineboot)
  std::string helper;      // host path of lx70-wine-registry.exe
  std::string wine;        // the Wine loader (wine64)
};

class WinePrefixMirror {
 public:
  // Starts the helper and waits until it answers; null with *error.
  static std::unique_ptr<WinePrefixMirror> Start(const WineMirrorOptions& options, std::string* error);
  // Removes the links and entries it made, then ends the helper.
  ~WinePrefixMirror();
  WinePrefixMirror(const WinePrefixMirror&) = delete;
  WinePrefixMirror& operator=(const WinePrefixMirror&) = delete;

  // Shows presence: links first (a port is there before its entry names it,
  // and gone before its entry goes), then the entries, applied before this
  // returns.
  bool Publish(int stick, const StickPresence& presence, const StickConfig& config, const std::string (&slaves)[2],
               std::string* error);

 private:
  WinePrefixMirror(WineMirrorOptions options, std::unique_ptr<PipedChild> helper)
      : options_(std::move(options)), helper_(std::move(helper)) {}
  bool Sync(int timeoutMs, std::string* error);

  WineMirrorOptions options_;
  std::unique_ptr<PipedChild> helper_;
  std::mutex mutex_;  // the helper's pipe and the links
  DriverKeyBoard board_;
  std::map<int, std::vector<std::string>> links_;  // per stick
  std::vector<std::string> keyPaths_;
  int syncs_ = 0;
};

}  // namespace lx70
