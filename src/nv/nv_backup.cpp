#include "nv/nv_backup.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "base/dialogs.h"
#include "base/line_notifications.h"
#include "base/text.h"
#include "nv/nv_backup_file.h"
#include "nv/nv_download_check.h"
#include "nv/nv_texts.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "protocol/protocol_engine.h"

namespace lx70 {
namespace {

// ReadRecord pauses after each failed try, the last included, so an item without an answer costs
// 300 ms of pauses on top of the engine's own waiting.
constexpr int kReadAttempts = 3;
constexpr std::uint32_t kReadRetryPauseMs = 100;
constexpr int kEsnAttempts = 3;
constexpr std::uint32_t kEsnRetryPauseMs = 200;

// An item the stick leaves unanswered this many times in a row means it has
// stopped answering: the backup ends at once instead of waiting out every
// remaining item's time-outs.
constexpr int kUnansweredInARowToStop = 3;

// Reads one record's item. The record keeps the last answer the stick gave:
// the data and status 0, or zero data with the NV status it answered; status
// 0xFFFF only when no attempt got an answer. false in that last case.
bool ReadRecord(NvContext& context, NvBackupRecord& record) {
  bool answered = false;
  record.status = kNvNoAnswer;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    std::array<std::uint8_t, kNvItemDataSize> data{};  // sent as the request's data
    std::uint16_t status = kNvNoAnswer;
    if (context.engine.ReadNvItem(record.item, data.data(), &status)) {
      record.data = data;
      record.status = 0;
      return true;
    }
    if (status != kNvNoAnswer) {
      record.status = status;
      answered = true;
    }
    context.clock.Sleep(kReadRetryPauseMs);
  }
  return answered;
}

void ReportFileError(NvContext& context, std::string_view path, FileErrorCause cause) {
  context.dialogs.ShowFileError(cause, path);
  // The copy gives the %s below a terminating zero, which a string_view does not promise.
  const std::string file(path);
  context.failure = Format("the file %s cannot be written (file error %d)", file.c_str(), static_cast<int>(cause));
  context.notify.AppendStatus(
      context.line,
      Format("线路 %d 失败,保存数据到 %s (%d)", context.line + 1, file.c_str(), static_cast<int>(cause)), true);
}

// A refusal of the NV layer's own: the status line and the failure text.
int Refuse(NvContext& context, std::string text) {
  // The status line takes the text first, because the move below gives it away. The 0 returned is
  // the failure result of the int entry points, so they can end with this call.
  context.notify.AppendStatus(context.line, text, true);
  context.failure = std::move(text);
  return 0;
}

// Every listed item read from the stick into *bytes. false (status shown)
// unless the backup is complete and holds something: a record that got no
// answer at all would leave the item behind unsaved while the flash goes on,
// and a file without one read item gives the restore nothing to write.
bool ReadBackup(NvContext& context, Bytes* bytes) {
  RunNvDownloadCheck(context);
  std::vector<NvBackupRecord> records = MakeNvBackupTable();
  bool anyRead = false;
  int unanswered = 0;
  int unansweredInARow = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    context.notify.SetProgress(context.line, static_cast<int>(10 + (i * 10) / kNvRecordCount));
    NvBackupRecord& record = records[i];
    if (record.item >= kNvEndItem) break;
    if (!ReadRecord(context, record)) {
      ++unanswered;
      if (++unansweredInARow == kUnansweredInARowToStop) break;
      continue;
    }
    unansweredInARow = 0;
    if (record.status == 0) anyRead = true;
  }
  if (unanswered > 0) {
    Refuse(context, TextIn(NvText::StoppedAnswering, context.german));
    return false;
  }
  if (!anyRead) {
    Refuse(context, FormatIn(NvText::NothingRead, context.german, context.line + 1));
    return false;
  }
  *bytes = SerializeNvBackup(records);
  return true;
}

// Writes the new backup over path (keeping the old one at keepPrevious when
// given). An earlier backup that cannot be written to (read-only, locked) is
// refused as writing over it directly would be; opening it without cutting
// leaves its content alone.
bool WriteBackup(NvContext& context, std::string_view path, const Bytes& bytes, std::string_view keepPrevious) {
  // Starts as Generic so that the error report has a cause even if the failing call sets none.
  FileErrorCause cause = FileErrorCause::Generic;
  if (context.files.FindEntry(path)) {
    std::unique_ptr<File> probe = context.files.Open(path, FileAccess::ReadWrite, FileShare::DenyNone, &cause);
    if (!probe) {
      ReportFileError(context, path, cause);
      return false;
    }
    // Closed before the write, so that this handle does not hold the file when it is renamed or
    // replaced.
    probe->Close();
  }
  if (!WriteFileDurably(context.files, path, bytes, &cause, keepPrevious)) {
    ReportFileError(context, path, cause);
    return false;
  }
  return true;
}

// The digest covers the serialized file bytes, not the records, so KeepBackup can compare it with
// a hash of the file as read from disk.
NvJournal JournalFor(NvContext& context, const Bytes& bytes, std::uint32_t esn, NvStage stage) {
  NvJournal journal;
  journal.esn = esn;
  ComputeMd5(bytes.data(), bytes.size(), &journal.digest);
  journal.time = FormatJournalTime(context.clock.Now());
  journal.stage = stage;
  return journal;
}

std::string KeptBackupText(NvContext& context, const NvJournal& journal) {
  return FormatIn(NvText::KeptBackup, context.german, journal.time.c_str());
}

// The kept backup of an unfinished update, checked before the update may go on.
int KeepBackup(NvContext& context, std::string_view path, const NvJournal& journal) {
  std::unique_ptr<File> file = context.files.Open(path, FileAccess::Read, FileShare::DenyWrite);
  Bytes bytes;
  bool read = false;
  if (file) {
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file->Length(), kNvFileSize + 1)));
    std::size_t got = 0;
    read = file->Read(bytes.data(), bytes.size(), &got) && got == bytes.size();
    file->Close();
  }
  const std::string name(path);
  if (!read) {
    return Refuse(context, FormatIn(NvText::KeptBackupUnreadable, context.german, name.c_str()));
  }
  const NvFileCheck check = CheckNvBackup(bytes.data(), bytes.size());
  Md5Digest digest{};
  ComputeMd5(bytes.data(), bytes.size(), &digest);
  if (!check.Ok() || digest != journal.digest) {
    const std::string reason =
        check.Ok() ? TextIn(NvText::ContentNotJournal, context.german) : NvFileFaultText(check, context.german);
    return Refuse(context, FormatIn(NvText::KeptBackupDamaged, context.german, name.c_str(), reason.c_str()));
  }
  context.notify.AppendStatus(context.line, KeptBackupText(context, journal), true);
  return 1;
}

// Up to three tries with 200 ms after each failed one. The value in *esn counts only when this
// returns true.
bool ReadEsn(NvContext& context, std::uint32_t* esn) {
  for (int attempt = 0; attempt < kEsnAttempts; ++attempt) {
    if (context.engine.ReadEsn(esn)) return true;
    context.clock.Sleep(kEsnRetryPauseMs);
  }
  return false;
}

}  // namespace

int BackupNvItems(NvContext& context, std::string_view nvFilePath) {
  NvJournal journal;
  std::string why;
  if (ReadNvJournal(context.files, nvFilePath, &journal, &why) == NvJournalState::Read && journal.KeepsBackup()) {
    return Refuse(context, FormatIn(NvText::NotWrittenOver, context.german, journal.time.c_str()));
  }
  Bytes bytes;
  if (!ReadBackup(context, &bytes)) return 0;
  std::uint32_t esn = 0;
  ReadEsn(context, &esn);
  if (!WriteBackup(context, nvFilePath, bytes, {})) return 0;
  // The digest lets a later restore tell the file from a damaged one; a
  // journal left as it was would make that restore refuse the new file.
  FileErrorCause cause = FileErrorCause::Generic;
  if (!WriteNvJournal(context.files, nvFilePath, JournalFor(context, bytes, esn, NvStage::Done), &cause)) {
    return Refuse(context, NvJournalUnwrittenText(nvFilePath, cause, context.german));
  }
  return 1;
}

int SaveNvForUpdate(NvContext& context, std::string_view nvFilePath) {
  const bool german = context.german;
  std::uint32_t esn = 0;
  if (!ReadEsn(context, &esn)) {
    return Refuse(context, TextIn(NvText::EsnUnreadForBackup, german));
  }

  NvJournal journal;
  std::string why;
  const NvJournalState state = ReadNvJournal(context.files, nvFilePath, &journal, &why);
  const std::string journalPath = NvJournalPath(nvFilePath);
  if (state == NvJournalState::Broken) {
    return Refuse(context, FormatIn(NvText::JournalDamaged, german, journalPath.c_str(), why.c_str()));
  }
  if (state == NvJournalState::Read && journal.KeepsBackup()) {
    if (journal.esn != esn) {
      return Refuse(context, FormatIn(NvText::OtherStickUnfinished, german, journal.esn,
                                      static_cast<int>(nvFilePath.size()), nvFilePath.data()));
    }
    return KeepBackup(context, nvFilePath, journal);
  }

  Bytes bytes;
  if (!ReadBackup(context, &bytes)) return 0;
  if (!WriteBackup(context, nvFilePath, bytes, NvPreviousBackupPath(nvFilePath))) return 0;
  FileErrorCause cause = FileErrorCause::Generic;
  if (!WriteNvJournal(context.files, nvFilePath, JournalFor(context, bytes, esn, NvStage::Backup), &cause)) {
    return Refuse(context, NvJournalUnwrittenText(nvFilePath, cause, german));
  }
  return 1;
}

bool MarkNvUpdateStage(FileSystem& files, std::string_view nvFilePath, NvStage stage, FileErrorCause* cause) {
  if (cause != nullptr) *cause = FileErrorCause::Generic;
  NvJournal journal;
  std::string why;
  if (ReadNvJournal(files, nvFilePath, &journal, &why) != NvJournalState::Read) return false;
  if (journal.stage == stage) return true;
  if (!journal.Unfinished()) return false;
  journal.stage = stage;
  return WriteNvJournal(files, nvFilePath, journal, cause);
}

std::string NvJournalUnwrittenText(std::string_view nvFilePath, FileErrorCause cause, bool german) {
  const std::string path = NvJournalPath(nvFilePath);
  std::string text = FormatIn(NvText::JournalUnwritten, german, path.c_str(), static_cast<int>(cause));
  // A full or read-only disk is said in words: the user can act on it.
  const std::string named = WriteFailureCauseText(cause, german);
  if (!named.empty()) text += ". " + named.substr(0, named.size() - 1);
  return text;
}

}  // namespace lx70
