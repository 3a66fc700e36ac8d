#include "firmware/image_check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/text.h"
#include "firmware/firmware_texts.h"
#include "firmware/image_catalogue.h"

namespace lx70 {

namespace {

// Opens path for reading with writing denied to others; the length, or
// nothing when it cannot be opened. The file is closed on return.
std::optional<std::uint64_t> LengthOf(FileSystem& files, const std::string& path) {
  auto file = files.Open(path, FileAccess::Read, FileShare::DenyWrite);
  if (!file) return std::nullopt;
  const std::uint64_t length = file->Length();
  file->Close();
  return length;
}

}  // namespace

int CheckImageSet(FileSystem& files, Dialogs& dialogs, const ImageSetCheckInput& input) {
  if (input.imageFolder.empty()) return 0;
  if (input.deviceRequired && input.lineState != 2) return 0;

  const int lineNumber = input.line + 1;
  const auto partition = LengthOf(files, JoinPath(input.imageFolder, kPartitionFile));
  if (!partition) {
    std::string text = FormatIn(FirmwareText::PartitionUnopened, input.german, lineNumber);
    const std::string named = WriteFailureCauseText(input.writeFailure, input.german);
    if (!named.empty()) text += "\n" + named;
    dialogs.PlainBox(text);
    return 0;
  }
  if (*partition < 2) {
    dialogs.PlainBox(FormatIn(FirmwareText::PartitionWrong, input.german, lineNumber));
    return 0;
  }

  auto usable = [&](std::string_view name) {
    const auto length = LengthOf(files, JoinPath(input.imageFolder, name));
    return length && *length >= 2;
  };
  for (const std::string_view name : kCheckedImageFiles) {
    if (name == kEfsFile && input.checkEfsImage == 0) continue;
    if (!usable(name)) return 0;
  }
  return 1;
}

int ReadDownloadCheckBlock(FileSystem& files, LineNotifications& notifications, int line,
                           std::string_view amssPath, std::uint8_t* block) {
  auto file = files.Open(amssPath, FileAccess::Read, FileShare::DenyWrite);
  if (!file) {
    notifications.AppendStatus(line, "open file fail", true);
    return 0;
  }
  const std::uint64_t length = file->Length();
  // Word by word from the start: only 4-aligned offsets are candidates, and
  // the scan stops before a word that would run past the end.
  for (std::uint64_t offset = 0; offset + 3 < length; offset += 4) {
    std::size_t got = 0;
    if (!file->Read(block, 4, &got) || got != 4) break;
    if (std::equal(kDownloadCheckMarker.begin(), kDownloadCheckMarker.end(), block)) {
      // Reading the word moved the position to offset + 4; going back makes the block begin with
      // the marker itself.
      if (!file->Seek(offset)) break;
      file->Read(block, kCheckBlockSize, &got);
      file->Close();
      return 1;
    }
  }
  file->Close();
  return 0;
}

SmallFileStatus ReadSmallFile(FileSystem& files, std::string_view path, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  auto file = files.Open(path, FileAccess::Read, FileShare::DenyWrite);
  if (!file) return SmallFileStatus::OpenFailed;
  const std::uint64_t length = file->Length();
  if (length == 0) return SmallFileStatus::BadLength;
  // Bounded before the resize, so the cast loses nothing and a huge file costs no memory: 1024
  // bytes pass, 1025 do not.
  if (length > kSmallFileLimit) return SmallFileStatus::TooLong;
  bytes->resize(static_cast<std::size_t>(length));
  std::size_t got = 0;
  // A read that succeeds but comes up short counts as a failure too.
  if (!file->Read(bytes->data(), bytes->size(), &got) || got != bytes->size()) {
    bytes->clear();
    return SmallFileStatus::OpenFailed;
  }
  file->Close();
  return SmallFileStatus::Ok;
}

}  // namespace lx70
