#include "firmware/embedded_files.h"

#include "base/text.h"
#include "firmware/image_catalogue.h"

namespace lx70 {

const EmbeddedFile* FindEmbeddedFile(int resourceId) {
  for (const EmbeddedFile& row : kEmbeddedFiles) {
    if (row.resourceId == resourceId) return &row;
  }
  return nullptr;
}

std::string EmbeddedFileFailureMessage(std::string_view fileName) {
  for (const EmbeddedFile& row : kEmbeddedFiles) {
    if (row.fileName == fileName) return std::string(row.failureMessage);
  }
  return "read " + std::string(fileName) + " fail!";
}

int WriteEmbeddedFile(Resources& resources, FileSystem& files, Dialogs& dialogs, int resourceId,
                      std::string_view fileName, bool german, FileErrorCause* cause) {
  FileErrorCause why = FileErrorCause::Generic;
  const auto fail = [&] {
    if (cause != nullptr) *cause = why;
    std::string text = EmbeddedFileFailureMessage(fileName);
    const std::string named = WriteFailureCauseText(why, german);
    if (!named.empty()) text += "\n" + named;
    dialogs.PlainBox(text);
    return 0;
  };
  // A resource the program does not carry is not an error here: the file is
  // still created, empty, as the delivered program did.
  const auto data = resources.Find(kEmbeddedFileType, resourceId);
  auto file = files.Open(WorkFolderPath(fileName), FileAccess::Write, FileShare::Exclusive, &why);
  if (!file) return fail();
  // One write straight from the resource memory: no copy of the 14 MB image.
  bool written = true;
  why = FileErrorCause::Generic;
  if (data && !data->empty()) written = file->Write(data->data(), data->size(), &why);
  FileErrorCause closeWhy = FileErrorCause::Generic;
  const bool closed = file->Close(&closeWhy);
  if (written && !closed) why = closeWhy;
  if (!written || !closed) {
    // A full disk after the file was created: tell the user which file it
    // was, and leave no cut-off copy behind that a later stage could flash.
    files.Delete(WorkFolderPath(fileName));
    return fail();
  }
  if (cause != nullptr) *cause = FileErrorCause::None;
  return 1;
}

}  // namespace lx70
