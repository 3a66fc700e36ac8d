#include "nv/nv_restore.h"

#include <memory>
#include <string>
#include <vector>

#include "base/dialogs.h"
#include "base/line_notifications.h"
#include "nv/nv_backup_file.h"
#include "nv/nv_download_check.h"
#include "nv/nv_backup.h"
#include "nv/nv_journal.h"
#include "nv/nv_texts.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "protocol/protocol_engine.h"

namespace lx70 {
namespace {

constexpr int kModeAttempts = 3;
constexpr std::uint32_t kModeRetryPauseMs = 200;
constexpr std::uint32_t kModeSettleMs = 1000;
constexpr std::uint32_t kWriteRetryPauseMs = 100;
constexpr int kEsnAttempts = 3;
constexpr std::uint32_t kEsnRetryPauseMs = 200;

// NV statuses that mean the item cannot be written at all: retrying is futile.
constexpr std::uint16_t kNvInactive = 5;
constexpr std::uint16_t kNvReadOnly = 7;

// The items left out when only the RF items go back.
bool IsImeiGroupItem(std::uint16_t item) { return item == 550 || item == 4051; }

template <typename Step>
void TryModeChange(NvContext& context, Step step) {
  for (int attempt = 0; attempt < kModeAttempts; ++attempt) {
    if (step()) break;
    context.clock.Sleep(kModeRetryPauseMs);
  }
  context.clock.Sleep(kModeSettleMs);
}

// The file's own faults, shown as the broken-file text and its reason.
int RefuseFile(NvContext& context, const std::string& reason) {
  const std::string text = std::string(kNvFileBrokenText) + ": " + reason;
  context.notify.AppendStatus(context.line, text, true);
  context.dialogs.PlainBox(text);
  context.failure = reason;
  return 0;
}

// Reads the whole file into *records and checks it before anything of it
// reaches the stick: the record rules, and the digest of its journal when
// the file has one. 0 after showing what went wrong.
int LoadBackupFile(NvContext& context, std::string_view path,
                   std::vector<NvBackupRecord>* records) {
  FileErrorCause cause = FileErrorCause::Generic;
  std::unique_ptr<File> file =
      context.files.Open(path, FileAccess::Read, FileShare::DenyWrite, &cause);
  if (!file) {
    context.dialogs.ShowFileError(cause, path);
    context.failure = Format("the file %.*s cannot be opened (file error %d)", static_cast<int>(path.size()),
                             path.data(), static_cast<int>(cause));
    return 0;
  }
  const std::uint64_t length = file->Length();
  if (length != kNvFileSize) {
    context.notify.AppendStatus(context.line, kNvFileBrokenText, true);
    context.dialogs.PlainBox(kNvFileBrokenText);
    file->Close();
    NvFileCheck check;
    check.fault = NvFileFault::Length;
    check.length = static_cast<std::size_t>(length);
    context.failure = NvFileFaultText(check, context.german);
    return 0;
  }
  Bytes bytes(kNvFileSize);
  std::size_t got = 0;
  cause = FileErrorCause::Generic;
  const bool read = file->Read(bytes.data(), bytes.size(), &got, &cause);
  file->Close();
  if (!read || got != bytes.size()) {
    // A file that shrank under us ends early: restoring half of it is no restore.
    context.dialogs.ShowFileError(read ? FileErrorCause::EndOfFile : cause, path);
    context.failure = Format("the file %.*s cannot be read whole", static_cast<int>(path.size()), path.data());
    return 0;
  }
  const NvFileCheck check = CheckNvBackup(bytes.data(), bytes.size());
  if (!check.Ok()) return RefuseFile(context, NvFileFaultText(check, context.german));
  NvJournal journal;
  std::string why;
  switch (ReadNvJournal(context.files, path, &journal, &why)) {
    case NvJournalState::Missing:
      break;
    case NvJournalState::Broken:
      return RefuseFile(context, FormatIn(NvText::FileJournalDamaged, context.german, why.c_str()));
    case NvJournalState::Read: {
      Md5Digest digest{};
      ComputeMd5(bytes.data(), bytes.size(), &digest);
      if (digest != journal.digest) {
        return RefuseFile(context, FormatIn(NvText::FileNotJournal, context.german, journal.time.c_str()));
      }
      break;
    }
  }
  return ParseNvBackup(bytes.data(), bytes.size(), records) ? 1 : 0;
}

// Writes one record. false only when all four attempts failed.
bool WriteRecord(NvContext& context, NvBackupRecord& record) {
  ProtocolEngine& engine = context.engine;
  if (engine.WriteNvItem(record.item, record.data.data(), &record.status)) return true;
  if (record.status == kNvInactive || record.status == kNvReadOnly) return true;
  if (engine.WriteNvItem(record.item, record.data.data(), &record.status)) return true;
  context.clock.Sleep(kWriteRetryPauseMs);
  if (engine.WriteNvItem(record.item, record.data.data(), &record.status)) return true;
  context.clock.Sleep(kWriteRetryPauseMs);
  return engine.WriteNvItem(record.item, record.data.data(), &record.status) != 0;
}

}  // namespace

NvRecordPlan PlanNvRecord(const NvBackupRecord& record, NvPolicy policy) {
  // Nothing after the end record is ever written, whatever it holds.
  if (record.item >= kNvEndItem) return NvRecordPlan::End;
  if (policy == NvPolicy::RestoreRfOnly && IsImeiGroupItem(record.item)) return NvRecordPlan::Skip;
  // Not read correctly at backup time: its data is zeros, not the item.
  if (record.status != 0) return NvRecordPlan::Skip;
  return NvRecordPlan::Write;
}

std::vector<std::size_t> PlanNvRestore(const std::vector<NvBackupRecord>& records, NvPolicy policy) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const NvRecordPlan plan = PlanNvRecord(records[i], policy);
    if (plan == NvRecordPlan::End) break;
    if (plan == NvRecordPlan::Write) out.push_back(i);
  }
  return out;
}

int CheckNvBackupOwner(NvContext& context, std::string_view nvFilePath) {
  NvJournal journal;
  std::string why;
  if (ReadNvJournal(context.files, nvFilePath, &journal, &why) != NvJournalState::Read) return 1;
  std::uint32_t esn = 0;
  bool read = false;
  for (int attempt = 0; attempt < kEsnAttempts && !read; ++attempt) {
    read = context.engine.ReadEsn(&esn) != 0;
    if (!read) context.clock.Sleep(kEsnRetryPauseMs);
  }
  if (read && esn == journal.esn) return 1;
  const bool german = context.german;
  const std::string text = !read ? FormatIn(NvText::EsnUnreadForRestore, german, journal.esn)
                                 : FormatIn(NvText::OtherSticksBackup, german, journal.esn, esn);
  context.notify.AppendStatus(context.line, text, true);
  context.failure = text;
  return 0;
}

int CheckNvBackupFile(NvContext& context, std::string_view nvFilePath) {
  std::vector<NvBackupRecord> records;
  return LoadBackupFile(context, nvFilePath, &records);
}

int RestoreNvItems(NvContext& context, std::string_view nvFilePath, NvPolicy policy) {
  RunNvDownloadCheck(context);

  std::vector<NvBackupRecord> records;
  if (!LoadBackupFile(context, nvFilePath, &records)) return 0;
  if (PlanNvRestore(records, policy).empty()) {
    // Nothing would go back: calling that a restore would hide the loss.
    const std::string name(nvFilePath);
    const std::string text = FormatIn(NvText::NothingToRestore, context.german, name.c_str());
    context.notify.AppendStatus(context.line, text, true);
    context.dialogs.PlainBox(text);
    context.failure = text;
    return 0;
  }

  TryModeChange(context, [&] { return context.engine.GoOffline(); });

  for (std::size_t i = 0; i < records.size(); ++i) {
    context.notify.SetProgress(context.line, static_cast<int>(82 + (i * 13) / kNvRecordCount));
    NvBackupRecord& record = records[i];
    const NvRecordPlan plan = PlanNvRecord(record, policy);
    if (plan == NvRecordPlan::End) break;
    if (plan == NvRecordPlan::Skip) continue;
    if (!WriteRecord(context, record)) return 0;  // LastError says which item and why
  }

  TryModeChange(context, [&] { return context.engine.EnterMode4(); });
  // Every item is back: the backup is no longer the stick's only copy. Until
  // its journal says so the restore is not done, or a later run would write
  // this backup again over whatever the stick holds by then.
  NvJournal journal;
  std::string why;
  if (ReadNvJournal(context.files, nvFilePath, &journal, &why) == NvJournalState::Read && journal.Unfinished()) {
    FileErrorCause cause = FileErrorCause::Generic;
    if (!MarkNvUpdateStage(context.files, nvFilePath, NvStage::Done, &cause)) {
      const std::string text = NvJournalUnwrittenText(nvFilePath, cause, context.german);
      context.notify.AppendStatus(context.line, text, true);
      context.failure = text;
      return 0;
    }
  }
  return 1;
}

}  // namespace lx70
