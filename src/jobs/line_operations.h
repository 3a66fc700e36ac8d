// Operations a line's worker performs through the layers below, shared by
// the download job, the port search and the view's own members: the port
// search in the registry, the NV backup and restore, the download-check
// block of the line's modem image.
//
// Threads: the line's job or port-search thread, the only user of the line's
// engine at that time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/job_host.h"
#include "nv/nv_context.h"
#include "nv/nv_journal.h"
#include "nv/nv_policy.h"

namespace lx70 {

// The ports of the stick in the line's place (LinePlaces), into the line's
// DiagPort and DataPort fields; both become 0 while no stick is there, so a
// line never keeps a number that may belong to another stick by now.
// Returns 1 when the line's stick is listed, else 0.
int FindLinePorts(JobEnvironment& env, int line);

// The download-check block of the line's amss.mbn into block (128 bytes).
int ReadLineDownloadCheckBlock(JobEnvironment& env, int line, std::uint8_t* block);

int BackupLineNvItems(JobEnvironment& env, int line, std::string_view nvFilePath);
int RestoreLineNvItems(JobEnvironment& env, int line, std::string_view nvFilePath, NvPolicy policy);
// The NV step of a download (keep the backup of an unfinished update, or a
// new backup and its journal), and the journal's stage as the job goes on.
int SaveLineNvForUpdate(JobEnvironment& env, int line, std::string_view nvFilePath);
// false, with *cause, when the journal could not be written.
bool MarkLineNvStage(JobEnvironment& env, std::string_view nvFilePath, NvStage stage, FileErrorCause* cause);
int CheckLineNvFile(JobEnvironment& env, int line, std::string_view nvFilePath);

// A stick whose diagnostic port does not answer DIAG, asked once with the
// DMSS no-op and once with the streaming no-op (both read-only): where an
// interrupted update left it. The engine speaks DIAG again afterwards.
StickLeftIn ProbeLeftIn(ProtocolEngine& engine);
// "The stick is still in its downloader: an earlier update was interrupted."
// and its twins; "" for None.
std::string LeftInText(StickLeftIn where, bool german);
// What info prints: "in its downloader", "in its flash programmer".
std::string_view LeftInState(StickLeftIn where);

// The journal of the line's NV backup when it keeps that backup for an
// update that may have changed the stick and did not finish.
bool UnfinishedJournalOf(JobEnvironment& env, int line, NvJournal* journal);

// Sleeps ms on the line clock in slices, returning early (false) once the
// gate asks the worker to quit.
bool SleepUnlessQuit(Clock& clock, SearchGate& gate, std::uint32_t ms);

}  // namespace lx70
