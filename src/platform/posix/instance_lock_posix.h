// The named single-instance lock on Linux: a lock file named after the
// lock's name in one machine-wide folder, held with flock(LOCK_EX) for the
// life of the handle. The folder is the machine's, not the prefix's: two
// updaters with different prefixes still reach the same sticks, so they
// must exclude each other as the Windows named mutex does. The lock is
// released when the handle is destroyed or the process ends, however it ends.
//
// Threads: any. flock belongs to the open file, so two Creates of one name
// in the same process exclude each other as two processes do.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/instance_lock.h"

namespace lx70 {

// The setting that names the lock folder (tests point it at their own).
inline constexpr const char* kLockFolderSetting = "LX70_LOCK_DIR";

// The lock's file name: '/' and zero bytes become '_', a leading '.' too,
// so the file stays in its folder and is never hidden or "." / "..".
std::string LockFileName(std::string_view name);

// The machine-wide lock folder: setting when not empty (used as it is,
// even when it does not exist: a typo must not fall back to another
// folder), else the first of candidates that is a writable folder, else the
// last candidate.
std::string MachineLockFolder(std::string_view setting, std::span<const std::string_view> candidates);
// The same for this machine: $LX70_LOCK_DIR, /run/lock, /var/lock, /tmp.
std::string MachineLockFolder();

class PosixInstanceLock final : public InstanceLock {
 public:
  using Note = std::function<void(const std::string&)>;

  // folder is the host folder that holds the lock files; note (may be
  // empty) hears why a lock could not be taken, in German with german.
  explicit PosixInstanceLock(std::string folder, Note note = {}, bool german = false)
      : folder_(std::move(folder)), note_(std::move(note)), german_(german) {}

  // Null, with the reason told to the note, when the lock file cannot be
  // opened or is not a regular file.
  std::unique_ptr<InstanceHandle> Create(std::string_view name, bool* alreadyExisted) override;

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  Note note_;
  bool german_;
};

}  // namespace lx70
