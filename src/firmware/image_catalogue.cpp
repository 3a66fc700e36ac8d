/*
 * Builds image paths by plain joining and removes the extracted images one by one.
 * DeleteImageFiles relies on FileInFolderExists turning the folder string into the full path,
 * which it then deletes.
 */
#include "firmware/image_catalogue.h"

namespace lx70 {

std::string JoinPath(std::string_view folder, std::string_view fileName) {
  std::string path;
  path.reserve(folder.size() + 1 + fileName.size());
  path.append(folder);
  path.push_back('\\');
  path.append(fileName);
  return path;
}

std::string WorkFolderPath(std::string_view fileName) { return JoinPath(kWorkFolder, fileName); }

int FileInFolderExists(FileSystem& files, std::string* folder, std::string_view fileName) {
  // A drive root already ends in its backslash.
  const bool driveRoot = folder->size() == 3 && (*folder)[1] == ':';
  if (!driveRoot) folder->push_back('\\');
  folder->append(fileName);
  return files.FindEntry(*folder) ? 1 : 0;
}

void DeleteImageFiles(FileSystem& files) {
  for (std::string_view name : kDeletedImageFiles) {
    // A fresh copy for each name: a reused string would already hold the previous file's path.
    std::string path(kWorkFolder);
    if (FileInFolderExists(files, &path, name) != 0) files.Delete(path);
  }
}

}  // namespace lx70
