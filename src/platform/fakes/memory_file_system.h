// An in-memory FileSystem for tests, speaking Windows paths as the updater
// does: "C:\Program Files\x.bin", '/' taken as '\', names matched ignoring
// ASCII case, repeated backslashes collapsed (so "C:\Tools\\Channel3.nvm"
// names "C:\Tools\Channel3.nvm"), a path starting with '\' on the current
// drive and any other relative path below the current directory.
//
// Behaves like the Win32 file API where the updater depends on it:
// - every drive root "X:\" exists; a directory search for a root finds
//   nothing (as FindFirstFile does), a search for "dir\" neither;
// - a file opens only inside an existing folder; Write creates or cuts to
//   length 0; Read and ReadWrite need an existing file;
// - share modes are enforced between open handles: a new open fails with
//   SharingViolation when an open handle's share mode forbids its access or
//   its own share mode forbids an open handle's access; a file with an open
//   handle cannot be deleted or renamed;
// - folders are created one at a time (the parent must exist).
// Failures can be injected per path; the set-up and inspection helpers
// bypass them and the share modes.
//
// Threads: any thread; one mutex guards everything, File objects included.
// The MemoryFileSystem must outlive the File objects it hands out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace lx70 {

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  // Set-up; parent folders are created as needed. A name keeps the spelling
  // it was first given.
  void AddFolder(std::string_view path);
  void AddFile(std::string_view path, std::vector<std::uint8_t> bytes);
  void AddFile(std::string_view path, std::string_view text);
  void SetCurrentDirectory(std::string path);
  void SetProgramFilePath(std::string path);

  // Inspection.
  bool FileExists(std::string_view path) const;
  bool FolderExists(std::string_view path) const;  // drive roots included
  std::optional<std::vector<std::uint8_t>> Contents(std::string_view path) const;
  // The contents as text; empty when the file is missing.
  std::string Text(std::string_view path) const;
  // Full paths of the entries directly inside folder, sorted ignoring case.
  std::vector<std::string> List(std::string_view folder) const;
  // The full path that path names, resolved as Open would ("C:\A\b.txt"):
  // the stored spelling of an existing entry, else the path made absolute.
  std::string Resolve(std::string_view path) const;

  int OpenHandles() const;      // handles open now
  int PeakOpenHandles() const;  // most handles open at one time so far
  struct OpenRecord {
    std::string path;  // as the caller spelled it
    FileAccess access;
    FileShare share;
    bool opened;
  };
  std::vector<OpenRecord> Opens() const;      // every Open call, in order
  std::vector<std::string> Deleted() const;   // successful deletions, as spelled
  std::vector<std::string> CreatedFolders() const;  // successful CreateFolder calls
  // Syncs and renames in order: "sync <file>", "sync folder <folder>",
  // "rename <source> -> <target>", as spelled by the caller.
  std::vector<std::string> DurabilityEvents() const;

  // Injected failures, until ClearFailures.
  void FailOpen(std::string_view path, FileErrorCause cause = FileErrorCause::AccessDenied);
  // Opens for Write or ReadWrite fail with AccessDenied; deletion fails.
  void SetReadOnly(std::string_view path);
  void FailRead(std::string_view path, FileErrorCause cause = FileErrorCause::HardIo);
  // A write that would carry the file beyond allowedBytes fails and writes
  // nothing (allowedBytes 0: every non-empty write fails).
  void FailWrite(std::string_view path, std::uint64_t allowedBytes = 0,
                 FileErrorCause cause = FileErrorCause::DiskFull);
  void FailDelete(std::string_view path);
  void FailCreateFolder(std::string_view path);
  void ClearFailures();

  std::unique_ptr<File> Open(std::string_view path, FileAccess access, FileShare share,
                             FileErrorCause* why = nullptr) override;
  bool Delete(std::string_view path) override;
  bool Rename(std::string_view source, std::string_view target) override;
  bool SyncFolder(std::string_view folder) override;
  bool FindEntry(std::string_view path) override;
  bool CreateFolder(std::string_view path) override;
  std::string CurrentDirectory() override;
  std::string ProgramFilePath() override;

 private:
  friend class MemoryFile;
  struct FileData;
  struct Node;
  struct Failures;
  struct Parsed;

  Parsed Parse(std::string_view path) const;
  Node* Find(const std::string& key);
  const Node* Find(const std::string& key) const;
  bool ParentExists(const Parsed& p) const;
  void AddFolderLocked(const Parsed& p);
  const Failures* FailuresOf(const std::string& key) const;

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;        // folded key -> entry
  std::map<std::string, Failures> failures_; // folded key -> injected failures
  std::string currentDirectory_;
  std::string programFilePath_;
  std::vector<OpenRecord> opens_;
  std::vector<std::string> deleted_;
  std::vector<std::string> createdFolders_;
  std::vector<std::string> durabilityEvents_;
  int openHandles_ = 0;
  int peakOpenHandles_ = 0;
};

}  // namespace lx70
