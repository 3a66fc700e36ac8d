#include "nv/nv_backup.h"

#include <memory>
#include <string>

#include "base/dialogs.h"
#include "base/line_notifications.h"
#include "base/text.h"
#include "nv/nv_backup_file.h"
#include "nv/nv_download_check.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "protocol/protocol_engine.h"

namespace lx70 {
namespace {

constexpr int kReadAttempts = 3;
constexpr std::uint32_t kReadRetryPauseMs = 100;

// Reads one record's item, leaving in the record what the last attempt left:
// the data and status 0, or zero data with the stick's NV status or 0xFFFF.
void ReadRecord(NvContext& context, NvBackupRecord& record) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (context.engine.ReadNvItem(record.item, record.data.data(), &record.status)) return;
    context.clock.Sleep(kReadRetryPauseMs);
  }
}

void ReportFileError(NvContext& context, std::string_view path, FileErrorCause cause) {
  context.dialogs.ShowFileError(cause, path);
  const std::string file(path);
  context.notify.AppendStatus(
      context.line,
      Format("线路 %d 失败,保存数据到 %s (%d)", context.line + 1, file.c_str(),
             static_cast<int>(cause)),
      true);
}

// Puts bytes into path by way of "<path>.tmp", so that a failed or cut-off
// write never leaves a half-written backup under the real name. false with
// *cause on any file error; the temporary file is then gone.
bool WriteFileInPlace(FileSystem& files, std::string_view path, const Bytes& bytes,
                      FileErrorCause* cause) {
  // An earlier backup that cannot be written to (read-only, locked) is refused
  // as writing over it directly would be; opening it without cutting leaves
  // its content alone.
  if (files.FindEntry(path)) {
    *cause = FileErrorCause::Generic;
    std::unique_ptr<File> probe = files.Open(path, FileAccess::ReadWrite, FileShare::DenyNone, cause);
    if (!probe) return false;
    probe->Close();
  }
  const std::string temp = std::string(path) + ".tmp";
  *cause = FileErrorCause::Generic;
  std::unique_ptr<File> file = files.Open(temp, FileAccess::Write, FileShare::Exclusive, cause);
  if (!file) {
    files.Delete(temp);
    return false;
  }
  *cause = FileErrorCause::Generic;
  bool written = file->Write(bytes.data(), bytes.size(), cause);
  if (written) {
    *cause = FileErrorCause::Generic;
    written = file->Close(cause);
  } else {
    file->Close();
  }
  file.reset();
  if (written && !files.Rename(temp, path)) {
    *cause = FileErrorCause::Generic;
    written = false;
  }
  if (!written) files.Delete(temp);
  return written;
}

}  // namespace

int BackupNvItems(NvContext& context, std::string_view nvFilePath) {
  RunNvDownloadCheck(context);

  std::vector<NvBackupRecord> records = MakeNvBackupTable();
  bool anyRead = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    context.notify.SetProgress(context.line, static_cast<int>(10 + (i * 10) / kNvRecordCount));
    NvBackupRecord& record = records[i];
    if (record.item >= kNvEndItem) break;
    ReadRecord(context, record);
    if (record.status == 0) anyRead = true;
  }

  // A stick that answered nothing would leave a file of empty records that
  // the restore then skips entirely: keep the earlier backup instead.
  if (!anyRead) {
    context.notify.AppendStatus(
        context.line,
        context.german
            ? Format("Linie %d: Kein NV-Eintrag konnte vom Gerät gelesen werden, die "
                     "NV-Sicherung wurde nicht gespeichert",
                     context.line + 1)
            : Format("Line %d: No NV item could be read from the stick, the NV backup was "
                     "not saved",
                     context.line + 1),
        true);
    return 0;
  }

  FileErrorCause cause = FileErrorCause::None;
  if (!WriteFileInPlace(context.files, nvFilePath, SerializeNvBackup(records), &cause)) {
    ReportFileError(context, nvFilePath, cause);
    return 0;
  }
  return 1;
}

}  // namespace lx70
