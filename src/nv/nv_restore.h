// The NV restore at the end of a download: writes the records of an NV
// backup file back into the stick, between an offline and a mode-4 switch.
//
// Runs on the line's job thread. Progress goes from 82 over the records (89
// at the end record). The file is only read (writing denied to others, so
// lines may share a default file) and never changed. A write that times out
// counts as a failed attempt like a refused one; the offline and mode-4
// switches are tried 3 times and their failure is ignored.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "nv/nv_backup_file.h"
#include "nv/nv_context.h"
#include "nv/nv_policy.h"

namespace lx70 {

inline constexpr std::string_view kNvFileBrokenText =
    "NVM file for backup NV doesn't exist or destroyed";

// 1 when every record up to the end record was written or skipped by rule
// (saved status not 0; items 550 and 4051 under RestoreRfOnly; first write
// answered 5 or 7). 0 when the file cannot be opened or read (file-error
// box), when its size is not exactly 153000 bytes (status line and plain
// box), or when one item failed four writes: the engine's LastError then
// holds the write failure and the stick stays offline.
//
// The file is checked before anything is written: every record against the
// item list and the record rules (nv/nv_backup_file.h), and its digest
// against its journal when it has one; a file that fails is refused with the
// broken-file text and the reason, and context.failure says what is wrong.
// A file that holds no record the policy would write is refused too.
// After a restore that wrote every item back, the journal's update is marked
// finished; a journal that cannot be written makes the restore fail (status
// line and context.failure), as the update is not finished while it says
// otherwise.
int RestoreNvItems(NvContext& context, std::string_view nvFilePath, NvPolicy policy);

// What the restore does with a record, before any answer of the stick: End
// at the end record (nothing after it is looked at), Skip a record not read
// correctly at backup time or, under RestoreRfOnly, items 550 and 4051.
enum class NvRecordPlan { Write, Skip, End };
NvRecordPlan PlanNvRecord(const NvBackupRecord& record, NvPolicy policy);
// The indices of the records a restore writes, in order.
std::vector<std::size_t> PlanNvRestore(const std::vector<NvBackupRecord>& records, NvPolicy policy);

// Whether the stick on the line is the one the file was backed up from: 1
// when the file has no journal (nothing names its stick) or its journal
// names the stick's ESN. 0, with a status line and context.failure, when it
// names another ESN or the stick's cannot be read: another stick's items
// (its IMEI among them) must not be written into this one.
int CheckNvBackupOwner(NvContext& context, std::string_view nvFilePath);

// The checks of RestoreNvItems on their own, showing what it would show; 1
// when the file may be restored.
int CheckNvBackupFile(NvContext& context, std::string_view nvFilePath);

}  // namespace lx70
