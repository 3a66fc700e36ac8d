// What the NV backup and restore work with: one line's protocol engine and
// the platform and view interfaces, all owned by the caller and borrowed for
// one call on the line's job thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lx70 {

class ProtocolEngine;
class FileSystem;
class Clock;
class LineNotifications;
class Dialogs;

struct NvContext {
  ProtocolEngine& engine;
  FileSystem& files;
  Clock& clock;
  LineNotifications& notify;
  Dialogs& dialogs;
  int line;     // index 0 to 7; the user sees line + 1
  bool german;  // the view's language flag, for texts of the NV layer's own
  // Fills the 128-byte block with the download-check block of the line's
  // modem image; 1 when found. The block is sent whatever the result; an
  // empty function counts as "not found".
  std::function<int(std::uint8_t* block)> readDownloadCheckBlock;
  // Set by a backup or restore that failed for a reason of its own (not a
  // device error, which the engine's LastError holds): what was wrong.
  std::string failure{};
};

}  // namespace lx70
