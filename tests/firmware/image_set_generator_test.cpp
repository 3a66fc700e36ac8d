/*
 * Checks that GenerateImageSet produces a set the firmware code can work with, and that
 * WriteImageSet and WritePackingSources put it on disk together with the sources that embed it.
 * One set is generated for the whole GeneratedSet suite and read by name through File and Word.
 * Tests compare it with the kEmbeddedFiles table, with fixed layouts and with a second generation.
 * The disk test works in its own temporary folder and has to write the set before the packing
 * sources, which refer to its files by path.
 */
#include "tools/image_set_generator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "base/bytes.h"
#include "firmware/embedded_files.h"
#include "firmware/image_catalogue.h"
#include "firmware/image_check.h"
#include "firmware/recorders.h"
#include "platform/fakes/memory_file_system.h"

namespace lx70 {
namespace {

// Opening at the end makes tellg return the size, and seekg then goes back to the start for the
// read. A file that can't be opened comes back as an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadDiskFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Shares one generated set between the tests of this suite, so they must only read it. The map is
// sorted by file name; a test that needs the original order or the resource ids calls
// GenerateImageSet again.
class GeneratedSet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_ = new std::map<std::string, std::vector<std::uint8_t>>();
    // The bytes are moved out of the returned list, which lives until the loop ends. If two files
    // had the same name, only the later one would remain.
    for (auto& file : GenerateImageSet()) (*set_)[file.name] = std::move(file.bytes);
  }
  static void TearDownTestSuite() {
    // SetUpTestSuite allocates a new map whenever the suite is repeated, so each round frees its
    // own.
    delete set_;
    set_ = nullptr;
  }
  // at throws for a name that is not in the set, which fails the test instead of adding an empty
  // file. The reference stays valid until the suite is torn down.
  static const std::vector<std::uint8_t>& File(const std::string& name) { return set_->at(name); }
  // Reads four bytes, lowest first, with no bounds check, so offset + 4 must not exceed the file
  // size. The tests assert the size before they call it.
  static std::uint32_t Word(const std::string& name, std::size_t offset) { return LoadLe32(File(name).data() + offset); }

  static std::map<std::string, std::vector<std::uint8_t>>* set_;
};
std::map<std::string, std::vector<std::uint8_t>>* GeneratedSet::set_ = nullptr;

TEST_F(GeneratedSet, HasTheDeliveredNamesAndSizes) {
  const auto files = GenerateImageSet();
  ASSERT_EQ(files.size(), kEmbeddedFiles.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    // Order counts here: file i must match row i of kEmbeddedFiles in name, resource id and size.
    EXPECT_EQ(files[i].name, kEmbeddedFiles[i].fileName);
    EXPECT_EQ(files[i].resourceId, kEmbeddedFiles[i].resourceId);
    if (files[i].resourceId == kResetUsbResourceId) {
      EXPECT_TRUE(files[i].bytes.empty()) << "no library yet";
    } else {
      EXPECT_EQ(files[i].bytes.size(), kEmbeddedFiles[i].deliveredSize);
    }
  }
  // A library passed in by the caller must come through unchanged as the last file of the set.
  const std::vector<std::uint8_t> library = {'M', 'Z', 0x90, 0};
  EXPECT_EQ(GenerateImageSet(library).back().bytes, library);
}

TEST_F(GeneratedSet, HeadersMatchTheImagesTheyDescribe) {
  struct Case {
    const char* header;
    std::uint32_t id;
    std::uint64_t imageSize;
  };
  // The first two images are separate files, so their headers hold the full file size.
  // nandprgcombined.mbn carries its header in front, so the header size is taken off before
  // comparing.
  for (const Case& c : {Case{"amsshd.mbn", 2, File("amss.mbn").size()},
                        Case{"oemsblhd.mbn", 1, File("oemsbl.mbn").size()},
                        Case{"nandprghd.mbn", 5, File("nandprgcombined.mbn").size() - kImageHeaderSize}}) {
    SCOPED_TRACE(c.header);
    ASSERT_EQ(File(c.header).size(), kImageHeaderSize);
    EXPECT_EQ(Word(c.header, kHeaderImageId), c.id);
    EXPECT_EQ(Word(c.header, kHeaderVersion), 3u);
    EXPECT_EQ(Word(c.header, kHeaderImageSize), c.imageSize);
  }
  // The loop compares the generated files only with each other; this fixes the value itself.
  EXPECT_EQ(Word("nandprghd.mbn", kHeaderImageSize), 102668u);
  const auto& combined = File("nandprgcombined.mbn");
  EXPECT_TRUE(std::equal(File("nandprghd.mbn").begin(), File("nandprghd.mbn").end(), combined.begin()))
      << "nandprgcombined.mbn starts with its header";
}

TEST_F(GeneratedSet, PartitionTableShape) {
  const auto& table = File("partition.mbn");
  ASSERT_EQ(table.size(), 464u);
  EXPECT_EQ(Word("partition.mbn", 0), kPartitionMagic1);
  EXPECT_EQ(Word("partition.mbn", 4), kPartitionMagic2);
  EXPECT_EQ(Word("partition.mbn", 8), 3u);
  EXPECT_EQ(Word("partition.mbn", 12), 10u);
  // Entries start at 16, after the four header words, the last of which gives the count of ten.
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const std::uint8_t* entry = table.data() + 16 + i * kPartitionEntrySize;
    // If the field has no zero, std::find returns its end and nameLength equals
    // kPartitionNameSize, which the second check rejects. The rest of the field after the name has
    // to be zero as well.
    const std::size_t nameLength = std::find(entry, entry + kPartitionNameSize, 0) - entry;
    EXPECT_GT(nameLength, 0u);
    EXPECT_LT(nameLength, kPartitionNameSize) << "zero-terminated within 16 bytes";
    EXPECT_TRUE(std::all_of(entry + nameLength, entry + kPartitionNameSize, [](std::uint8_t b) { return b == 0; }));
  }
  const std::size_t end = 16 + 10 * kPartitionEntrySize;
  EXPECT_TRUE(std::all_of(table.begin() + static_cast<std::ptrdiff_t>(end), table.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(GeneratedSet, DownloadCheckMarkerIsTheFirstAlignedOneAndNotAtZero) {
  // An offset that is no multiple of four would never be found, and a marker at zero would not
  // show that the search moves on. Both are ruled out at compile time.
  static_assert(kGeneratedMarkerOffset % 4 == 0 && kGeneratedMarkerOffset != 0);
  const auto& amss = File("amss.mbn");
  // Read it back the way the job does: the first 4-aligned match wins.
  MemoryFileSystem files;
  files.AddFile("C:\\Set\\amss.mbn", amss);
  testing::RecordingNotifications notifications;
  std::array<std::uint8_t, kCheckBlockSize> block{};
  ASSERT_EQ(ReadDownloadCheckBlock(files, notifications, 0, "C:\\Set\\amss.mbn", block.data()), 1);
  // All 128 bytes must match at the generator's offset. An earlier aligned marker would make the
  // reader copy from there instead.
  EXPECT_TRUE(std::equal(block.begin(), block.end(), amss.begin() + kGeneratedMarkerOffset));
  EXPECT_TRUE(std::equal(kDownloadCheckMarker.begin(), kDownloadCheckMarker.end(), block.begin()));
}

TEST_F(GeneratedSet, ContentsNeedEscapingAndAreTheSameEveryTime) {
  for (const char* name : {"amss.mbn", "efs.mbn", "lxsbl.mbn", "armprg.bin"}) {
    SCOPED_TRACE(name);
    const auto& bytes = File(name);
    // 0x7E and 0x7D are the flag and escape bytes of HDLC-style framing, which can't be sent raw.
    // A file must hold both, so that sending it goes through both escapes.
    EXPECT_NE(std::find(bytes.begin(), bytes.end(), 0x7E), bytes.end());
    EXPECT_NE(std::find(bytes.begin(), bytes.end(), 0x7D), bytes.end());
  }
  // The right side has the same length but repeats the first byte throughout, so a constant fill
  // is rejected.
  EXPECT_NE(File("efs.mbn"), std::vector<std::uint8_t>(File("efs.mbn").size(), File("efs.mbn")[0]));
  const auto again = GenerateImageSet();
  // A second generation must equal the shared one byte for byte. Comparing with a set generated
  // during the build depends on this too.
  for (const auto& file : again) EXPECT_EQ(file.bytes, File(file.name)) << file.name;
}

TEST_F(GeneratedSet, StopScriptIsExact) {
  // The first argument picks the branch: W2K and NT4 jump to kill_2k, while anything else, an
  // empty argument included, reaches kill_xp. Lines end with CR LF except the last exit, which has
  // no line end.
  const std::string expected =
      "if \"%1\"==\"W2K\" goto kill_2k\r\n"
      "if \"%1\"==\"NT4\" goto kill_2k\r\n"
      "if NOT \"%1\"==\"W2K\" goto kill_xp\r\n"
      "\r\n"
      ":kill_2k\r\n"
      "Kill /f mcserver.exe\r\n"
      "Kill /f dbus-daemon.exe\r\n"
      "Kill /f db_daemon.exe\r\n"
      "Kill /f gconfd-2.exe\r\n"
      "Kill /f phoneserver.exe\r\n"
      "exit & rem W2K/NT4\r\n"
      "\r\n"
      ":kill_xp\r\n"
      "taskkill /F /IM mcserver.exe\r\n"
      "taskkill /F /IM dbus-daemon.exe\r\n"
      "taskkill /F /IM db_daemon.exe\r\n"
      "taskkill /F /IM gconfd-2.exe\r\n"
      "taskkill /F /IM phoneserver.exe\r\n"
      "\r\n"
      "exit";
  EXPECT_EQ(StopScriptText(), expected);
  // The returned text and the bytes stored in the set are both compared, so the two can't drift
  // apart.
  EXPECT_EQ(std::string(File("killsvr.bat").begin(), File("killsvr.bat").end()), expected);
  EXPECT_EQ(expected.size(), 415u);
}

TEST_F(GeneratedSet, NvAppIniIsAnIniText) {
  const std::string text(File("NVApp.ini").begin(), File("NVApp.ini").end());
  ASSERT_EQ(text.size(), 474u);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  // A bracket right after a line end means that a section starts below the first line.
  EXPECT_NE(text.find("\r\n["), std::string::npos);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << "at " << i;
    }
    // Only CR, LF and printable ASCII pass; tabs and bytes from 0x7F up are rejected.
    EXPECT_TRUE(text[i] == '\r' || text[i] == '\n' || (text[i] >= 0x20 && text[i] < 0x7F)) << "at " << i;
  }
}

// Gives each test a folder named after it below the system's temporary folder. It is removed
// beforehand, in case an aborted run left it, and again afterwards. SetUp does not create it, so
// WriteImageSet has to make the missing parents itself.
class ImageSetOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("lx70_image_set_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

TEST_F(ImageSetOnDisk, WrittenFilesAndPackingSources) {
  const auto set = GenerateImageSet();
  std::string error;
  ASSERT_TRUE(WriteImageSet(folder / "set", set, &error)) << error;
  for (const auto& file : set) EXPECT_EQ(ReadDiskFile(folder / "set" / file.name), file.bytes) << file.name;

  std::filesystem::path dll = folder / "Reset.dll";
  // The folder exists by now because WriteImageSet created it; before that, this stream would fail
  // without a message. The temporary stream closes at the end of the statement, so the file is
  // complete before it is packed.
  std::ofstream(dll, std::ios::binary) << "MZ";
  // The last path is a stem: embedded.S, embedded_table.cpp and embedded.rc are named after it.
  ASSERT_TRUE(WritePackingSources(folder / "set", dll, folder / "gen" / "embedded", &error)) << error;
  const auto text = [&](const char* name) {
    const auto bytes = ReadDiskFile(folder / "gen" / name);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string assembly = text("embedded.S");
  const std::string table = text("embedded_table.cpp");
  const std::string rc = text("embedded.rc");
  for (const EmbeddedFile& row : kEmbeddedFiles) {
    SCOPED_TRACE(row.fileName);
    // The paths use forward slashes, because a backslash inside the quoted strings would be read
    // as an escape. The library's row points to the file given here and not into the set.
    const std::string path = row.resourceId == kResetUsbResourceId ? dll.generic_string()
                                                                   : (folder / "set" / row.fileName).generic_string();
    const std::string symbol = "lx70_embedded_" + std::to_string(row.resourceId);
    // The end label must follow the data directly, since it marks where the file's bytes stop.
    EXPECT_NE(assembly.find(symbol + "_data:\n  .incbin \"" + path + "\"\n" + symbol + "_end:"), std::string::npos);
    EXPECT_NE(table.find("{\"SOURCEMBN\", " + std::to_string(row.resourceId) + ", " + symbol + "_data"),
              std::string::npos);
    EXPECT_NE(rc.find(std::to_string(row.resourceId) + " SOURCEMBN \"" + path + "\"\n"), std::string::npos);
  }
  EXPECT_NE(assembly.find(".section .rodata"), std::string::npos) << "read-only section";

  std::filesystem::remove(folder / "set" / "efs.mbn");
  // A missing input must stop the packing and be named in the error, so the fault does not first
  // appear in the assembler.
  EXPECT_FALSE(WritePackingSources(folder / "set", {}, folder / "gen2" / "embedded", &error));
  EXPECT_NE(error.find("efs.mbn"), std::string::npos);
}

#ifdef LX70_IMAGE_SET_DIR_BUILT
// Compiled only when the build passes in the folder it generated. It catches a stale folder as
// well as a generator that gives different bytes in another run.
TEST_F(GeneratedSet, BuildGeneratedTheSameSet) {
  const std::filesystem::path built = LX70_IMAGE_SET_DIR_BUILT;
  for (const auto& [name, bytes] : *set_) {
    if (name == "ResetUSB.dll") continue;  // may be a real library given to the build
    EXPECT_EQ(ReadDiskFile(built / name), bytes) << name;
  }
}
#endif

}  // namespace
}  // namespace lx70
