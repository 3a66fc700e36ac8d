// system.reg on disk: the whole file is read or replaced at once.
//
// Replace writes a temporary file beside the target and renames it over it,
// so a reader (the updater's Registry, another process) sees either the old
// or the new file, never a half-written one. Two writers that replace at the
// same time race: the last rename wins. Load and Replace may be called from
// any thread; the object holds only the path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/reg_file.h"

namespace lx70 {

// The largest system.reg read: a machine's driver keys take a few
// kilobytes, and a file of more is refused rather than read into memory.
inline constexpr std::uint64_t kMaxRegFileSize = 64u << 20;

class RegFileStore {
 public:
  // hostPath is a host path, e.g. "<prefix>/system.reg".
  explicit RegFileStore(std::string hostPath) : path_(std::move(hostPath)) {}

  // A missing file gives no keys and success. false with *error when the
  // file cannot be read or does not parse.
  bool Load(std::vector<RegKey>* keys, std::string* error) const;
  // The file's text. A missing file gives "" and true with *missing set.
  // false with *error when it cannot be read, is not a regular file (a
  // link, a FIFO: neither followed nor waited on) or is larger than
  // kMaxRegFileSize.
  bool LoadText(std::string* text, bool* missing, std::string* error) const;
  // false with *error when keys hold texts a .reg file cannot store, or the
  // file cannot be written; the old file is then unchanged.
  bool Replace(const std::vector<RegKey>& keys, std::string* error) const;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace lx70
