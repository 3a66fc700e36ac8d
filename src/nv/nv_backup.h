// The NV item backup that a download makes before it replaces the firmware:
// reads every item of the backup list from the stick and saves the records
// into the line's NV backup file, with the update journal beside it
// (nv/nv_journal.h).
//
// Runs on the line's job thread, the only user of the line's engine while the
// job runs. Progress goes from 10 towards 15. An item that is refused or gets
// no answer within the engine's time-outs is tried 3 times; a refused one is
// kept with the stick's status and zero data and the backup goes on, one
// that got no answer at all makes the backup incomplete and unusable. A file
// error shows the file-error box and a status line with the cause code.
#pragma once

#include <string_view>

#include "nv/nv_context.h"
#include "nv/nv_journal.h"

namespace lx70 {

// A backup on its own (no update follows). 1 when the file now holds the new
// backup, with a journal of stage Done that vouches for its digest. 0 when
// the backup is incomplete (an item got no answer at all; three such items
// in a row end the reading at once), when no item at all could be read
// (nothing is written), when writing failed, or when the file is the kept
// backup of an update that may have changed the stick; either way an earlier
// file of that name is left as it was, because the records go to
// "<path>.tmp" first and are renamed into place only when complete and
// synced. context.failure says why.
int BackupNvItems(NvContext& context, std::string_view nvFilePath);

// The NV step of a download, before anything is written to the stick.
// - When the journal keeps the backup of an earlier update of this stick
//   (same ESN) that may have changed it and did not finish, no new backup is
//   taken: the kept file is checked against the item list and the journal's
//   digest, the status history says that it will be restored, and the update
//   goes on with it.
// - Otherwise a new, complete backup replaces the file (the old one kept as
//   "<path>.1") and a journal of stage Backup is written; it keeps the
//   backup only once the job marks the switch into the downloader.
// 0, with a status line saying why and context.failure set, when the
// stick's ESN cannot be read, when the journal is damaged or keeps another
// stick's backup, when the kept file fails its check, when the backup is
// incomplete, or when the backup or the journal cannot be written.
int SaveNvForUpdate(NvContext& context, std::string_view nvFilePath);

// Records the stage an update has reached in the journal of nvFilePath, when
// that journal belongs to an unfinished update (true at once when it says
// that stage already). false when there is no such journal or it could not
// be written (*cause then says why, when given): the caller must not go on
// to change the stick, nor call the update finished.
bool MarkNvUpdateStage(FileSystem& files, std::string_view nvFilePath, NvStage stage,
                       FileErrorCause* cause = nullptr);

// "the update journal <path> cannot be written (file error 13)", for a
// status line.
std::string NvJournalUnwrittenText(std::string_view nvFilePath, FileErrorCause cause, bool german);

}  // namespace lx70
