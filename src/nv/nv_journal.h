// The update journal: a small text file beside an NV backup file
// ("<backup>.journal") that says which stick the backup belongs to, what the
// backup's bytes digest to, when it was taken, and how far the update that
// took it got. From the switch into the downloader until the stage is Done,
// the backup is the only copy of the stick's NV items: a new run keeps it
// and restores from it instead of backing up again.
//
//   LX70 NV journal 1
//   esn 80c4a1f2
//   digest 0123456789abcdef0123456789abcdef
//   time 2026-12-18 19:30:05
//   stage programmer
//
// Files are written to "<path>.tmp", synced, renamed into place and the
// folder synced, so a cut at any moment leaves the old or the new file.
//
// Threads: the caller's (a job thread or a service command).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/dialogs.h"
#include "platform/clock.h"
#include "platform/md5.h"

namespace lx70 {

class FileSystem;

// How far an update got, in order. Done: no update is pending on the backup
// (the restore wrote every item back, or the backup was taken on its own).
// Backup: taken, the stick not changed yet; from Downloader on the stick may
// have been changed and the backup is the only copy of its items.
enum class NvStage { Done, Backup, Downloader, Programmer, Restart, Restore };

std::string_view NvStageName(NvStage stage);

struct NvJournal {
  std::uint32_t esn = 0;
  Md5Digest digest{};
  std::string time;  // "YYYY-MM-DD hh:mm:ss", local time of the backup
  NvStage stage = NvStage::Done;

  bool Unfinished() const { return stage != NvStage::Done; }
  // The backup must be kept and restored: the update may have changed the
  // stick. Before the switch into the downloader a new run backs up afresh,
  // so a run that failed early leaves nothing that a later one would trust
  // over the stick's own items.
  bool KeepsBackup() const { return stage >= NvStage::Downloader; }
};

std::string NvJournalPath(std::string_view nvFilePath);
// The previous backup generation, kept when a new backup replaces the file.
std::string NvPreviousBackupPath(std::string_view nvFilePath);

std::string FormatJournalTime(const LocalTime& time);

std::string SerializeNvJournal(const NvJournal& journal);
// false with the reason when text is not a journal.
bool ParseNvJournal(std::string_view text, NvJournal* journal, std::string* why);

enum class NvJournalState { Missing, Read, Broken };
// Reads the journal of nvFilePath. Broken: present but unreadable or not a
// journal (*why says which).
NvJournalState ReadNvJournal(FileSystem& files, std::string_view nvFilePath, NvJournal* journal,
                             std::string* why);
// false, with *cause when given, when the journal could not be put in place.
bool WriteNvJournal(FileSystem& files, std::string_view nvFilePath, const NvJournal& journal,
                    FileErrorCause* cause = nullptr);

// Puts bytes into path by way of "<path>.tmp": written, synced, renamed into
// place, folder synced. With keepPrevious, a file already at path moves there
// first (replacing what was there), once the new bytes are safely on disk.
// false with *cause on a file error; the temporary file is then gone and path
// untouched.
bool WriteFileDurably(FileSystem& files, std::string_view path, const Bytes& bytes, FileErrorCause* cause,
                      std::string_view keepPrevious = {});

// The folder part of a Windows path ("C:\A\b.nvm" -> "C:\A"); "" for a bare name.
std::string FolderOf(std::string_view path);

}  // namespace lx70
