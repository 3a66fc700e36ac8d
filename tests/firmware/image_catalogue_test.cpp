#include "firmware/image_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "firmware/embedded_files.h"
#include "platform/fakes/memory_file_system.h"

namespace lx70 {
namespace {

TEST(FileInFolderExists, JoinsAndSearches) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
    int exists;
  };
  MemoryFileSystem files;
  files.AddFile("C:\\a.bin", "x");
  files.AddFile("C:\\Set\\a.bin", "x");
  files.AddFolder("C:\\Set\\Sub");
  for (const Case& c : {
           Case{"C:\\", "a.bin", "C:\\a.bin", 1},             // drive root: no second backslash
           Case{"C:\\Set", "a.bin", "C:\\Set\\a.bin", 1},
           Case{"C:\\Set\\", "a.bin", "C:\\Set\\\\a.bin", 1},  // kept doubled; Windows accepts it
           Case{"C:\\Set", "Sub", "C:\\Set\\Sub", 1},          // a folder of that name counts
           Case{"C:\\Set", "b.bin", "C:\\Set\\b.bin", 0},
           Case{"C:", "a.bin", "C:\\a.bin", 1},                // two characters: not a root by the rule
           Case{"", "a.bin", "\\a.bin", 1},                    // root of the current drive
       }) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
    // A fresh string per case, because the call replaces the folder with the joined path. It does
    // so even when the result is 0, as the b.bin case shows.
    std::string folder = c.folder;
    EXPECT_EQ(FileInFolderExists(files, &folder, c.name), c.exists);
    EXPECT_EQ(folder, c.joined);
  }
}

class DeleteImageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const EmbeddedFile& row : kEmbeddedFiles) files.AddFile(WorkFolderPath(row.fileName), "data");
    // Not a row of the embedded table; added to show that deletion leaves other files alone. The
    // folder then holds 15 files, of which 9 are deleted and 6 stay.
    files.AddFile(WorkFolderPath("mcserver.bat"), "set");
  }
  MemoryFileSystem files;
};

TEST_F(DeleteImageFilesTest, DeletesTheNineImagesInOrderAndKeepsTheRest) {
  DeleteImageFiles(files);
  const std::vector<std::string> expected = {
      WorkFolderPath("amss.mbn"),   WorkFolderPath("armprg.bin"),   WorkFolderPath("partition.mbn"),
      WorkFolderPath("lxsblhd_cfgdata.mbn"), WorkFolderPath("lxsbl.mbn"), WorkFolderPath("oemsblhd.mbn"),
      WorkFolderPath("oemsbl.mbn"), WorkFolderPath("amsshd.mbn"),   WorkFolderPath("efs.mbn"),
  };
  // The log keeps the order of deletion, so a reordered list in DeleteImageFiles fails here even
  // if the same files go.
  EXPECT_EQ(files.Deleted(), expected);
  // Listed alphabetically ignoring case, which puts NVApp.ini after nandprghd.mbn.
  EXPECT_EQ(files.List(kWorkFolder),
            (std::vector<std::string>{WorkFolderPath("killsvr.bat"), WorkFolderPath("mcserver.bat"),
                                      WorkFolderPath("nandprgcombined.mbn"), WorkFolderPath("nandprghd.mbn"),
                                      WorkFolderPath("NVApp.ini"), WorkFolderPath("ResetUSB.dll")}));
}

TEST_F(DeleteImageFilesTest, FilesAlreadyGoneOrInUseAreSkipped) {
  files.Delete(WorkFolderPath("amss.mbn"));
  files.Delete(WorkFolderPath("lxsbl.mbn"));
  // While this handle is held the file cannot be deleted. amsshd.mbn comes later in the order and
  // still goes, so a refusal does not end the loop.
  auto inUse = files.Open(WorkFolderPath("oemsbl.mbn"), FileAccess::Read, FileShare::DenyWrite);
  files.FailDelete(WorkFolderPath("efs.mbn"));
  // The two deletions made above are in the log too, so the comparison starts after them. Of nine
  // images, two are gone and two refuse, leaving five new entries.
  const std::size_t before = files.Deleted().size();

  DeleteImageFiles(files);

  const auto deleted = files.Deleted();
  EXPECT_EQ(std::vector<std::string>(deleted.begin() + static_cast<std::ptrdiff_t>(before), deleted.end()),
            (std::vector<std::string>{WorkFolderPath("armprg.bin"), WorkFolderPath("partition.mbn"),
                                      WorkFolderPath("lxsblhd_cfgdata.mbn"), WorkFolderPath("oemsblhd.mbn"),
                                      WorkFolderPath("amsshd.mbn")}));
  EXPECT_TRUE(files.FileExists(WorkFolderPath("oemsbl.mbn")));
  EXPECT_TRUE(files.FileExists(WorkFolderPath("efs.mbn")));
}

TEST(ImageCatalogue, WorkFolderPathsAndFieldNames) {
  EXPECT_EQ(WorkFolderPath("amss.mbn"), "C:\\Program Files\\Windows Service\\LX50newversion\\amss.mbn");
  EXPECT_EQ(kWorkFolderChain.back(), kWorkFolder);
  // Record order of the path fields, with their file names.
  std::map<int, std::string_view> byField;
  for (const ImageFile& file : kImageSet) {
    if (file.recordField) {
      EXPECT_TRUE(byField.emplace(static_cast<int>(*file.recordField), file.fileName).second) << file.fileName;
    }
  }
  std::string names;
  for (const auto& [field, name] : byField) names += std::string(name) + " ";
  EXPECT_EQ(names,
            "partition.mbn pbl.mbn lxsblhd_cfgdata.mbn lxsbl.mbn oemsblhd.mbn oemsbl.mbn amsshd.mbn amss.mbn "
            "efs.mbn nandprghd.mbn nandprgcombined.mbn NVApp.ini armprg.bin ");
}

}  // namespace
}  // namespace lx70
