#include "firmware/image_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "firmware/image_catalogue.h"
#include "firmware/recorders.h"
#include "platform/fakes/memory_file_system.h"
#include "support/bytes.h"

namespace lx70 {
namespace {

using testing::B;
using testing::Hex;
using testing::RecordingDialogs;
using testing::RecordingNotifications;

constexpr std::string_view kSet = "C:\\Images";

std::string InSet(std::string_view name) { return JoinPath(kSet, name); }

// A complete set: every file the check looks at, two bytes or more.
void AddCompleteSet(MemoryFileSystem& files) {
  for (const ImageFile& file : kImageSet) {
    if (file.recordField) files.AddFile(InSet(file.fileName), B("01 02 03"));
  }
}

// One row of the table. change edits the complete set and input edits the default request; either
// may be nullptr, which leaves an empty std::function that the test skips. expected is the return
// value, 1 for a usable set and 0 otherwise. boxes lists the message texts in order and is empty
// when a failure is silent.
struct CheckCase {
  const char* name;
  std::function<void(MemoryFileSystem&)> change;
  std::function<void(ImageSetCheckInput&)> input;
  int expected;
  std::vector<std::string> boxes;
};

class CheckImageSetCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckImageSetCases, ResultAndMessages) {
  const CheckCase& c = GetParam();
  MemoryFileSystem files;
  AddCompleteSet(files);
  if (c.change) c.change(files);
  RecordingDialogs dialogs;
  // Defaults for a passing run: line index 0, the folder, lineState 2, a device required, English
  // texts and checkEfsImage off. A case overrides single fields afterwards.
  ImageSetCheckInput input{0, kSet, 2, true, false, 0};
  if (c.input) c.input(input);

  EXPECT_EQ(CheckImageSet(files, dialogs, input), c.expected);
  // Compared for passing cases too, so an unexpected box fails the test just as a missing one
  // does.
  EXPECT_EQ(dialogs.Texts(), c.boxes);
  for (const auto& box : dialogs.boxes) {
    EXPECT_EQ(box.owner, BoxOwner::Plain);
    EXPECT_EQ(box.icon, BoxIcon::Exclamation);
  }
  EXPECT_EQ(files.OpenHandles(), 0);
  EXPECT_LE(files.PeakOpenHandles(), 1) << "each file is closed before the next is opened";
}

// Builds a change step for the table. The lambda keeps the string_view and not a copy of the
// characters, so the name must stay alive until the tests have run.
auto Remove(std::string_view name) {
  return [name](MemoryFileSystem& f) { f.Delete(InSet(name)); };
}
// Adding a file under an existing name replaces its content, so this cuts a three-byte file to 0,
// 1 or 2 bytes, around the limit.
auto Resize(std::string_view name, std::size_t size) {
  return [name, size](MemoryFileSystem& f) { f.AddFile(InSet(name), std::vector<std::uint8_t>(size, 0x5A)); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckImageSetCases,
    ::testing::Values(
        CheckCase{"CompleteSet", nullptr, nullptr, 1, {}},
        CheckCase{"EmptyFolderFieldSaysNothing", nullptr, [](auto& in) { in.imageFolder = ""; }, 0, {}},
        CheckCase{"NoStickIdentified", nullptr, [](auto& in) { in.lineState = 1; }, 0, {}},
        CheckCase{"NoStickButNotRequired", nullptr,
                  [](auto& in) {
                    in.lineState = 0;
                    // With this off, a line without an identified stick still passes.
                    in.deviceRequired = false;
                  },
                  1,
                  {}},
        CheckCase{"PartitionMissing", Remove(kPartitionFile), nullptr, 0, {"Line1: can't open partition.mbn!"}},
        CheckCase{"PartitionMissingLine3", Remove(kPartitionFile), [](auto& in) { in.line = 2; }, 0,
                  {"Line3: can't open partition.mbn!"}},
        CheckCase{"PartitionMissingGerman", Remove(kPartitionFile), [](auto& in) { in.german = true; }, 0,
                  {"Download fehlgeschlagen"}},
        CheckCase{"PartitionLockedByWriter",
                  [](MemoryFileSystem& f) { f.FailOpen(InSet(kPartitionFile), FileErrorCause::SharingViolation); },
                  nullptr, 0, {"Line1: can't open partition.mbn!"}},
        CheckCase{"PartitionEmpty", Resize(kPartitionFile, 0), nullptr, 0, {"Line1: Open wrong partition.mbn! "}},
        CheckCase{"PartitionOneByte", Resize(kPartitionFile, 1), nullptr, 0, {"Line1: Open wrong partition.mbn! "}},
        CheckCase{"PartitionOneByteGerman", Resize(kPartitionFile, 1), [](auto& in) { in.german = true; }, 0,
                  {"Download fehlgeschlagen"}},
        CheckCase{"PartitionTwoBytesPasses", Resize(kPartitionFile, 2), nullptr, 1, {}},
        CheckCase{"LxsblMissingSilent", Remove(kLxsblFile), nullptr, 0, {}},
        CheckCase{"LxsblHeaderOneByteSilent", Resize(kLxsblHeaderFile, 1), nullptr, 0, {}},
        CheckCase{"AmssMissingSilent", Remove(kAmssFile), nullptr, 0, {}},
        CheckCase{"AmssHeaderOneByteSilent", Resize(kAmssHeaderFile, 1), nullptr, 0, {}},
        CheckCase{"EfsMissingNotTested", Remove(kEfsFile), nullptr, 1, {}},
        CheckCase{"EfsMissingTested", Remove(kEfsFile), [](auto& in) { in.checkEfsImage = 1; }, 0, {}},
        CheckCase{"EfsOneByteTested", Resize(kEfsFile, 1), [](auto& in) { in.checkEfsImage = 1; }, 0, {}},
        // Files the check does not look at.
        CheckCase{"ProgrammersMissingPass",
                  [](MemoryFileSystem& f) {
                    f.Delete(InSet(kArmprgFile));
                    f.Delete(InSet(kNandprgFile));
                    f.Delete(InSet(kNandprgHeaderFile));
                  },
                  nullptr, 1, {}}),
    [](const ::testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.name); });

TEST(CheckImageSet, ReadsWithWritingDeniedAndAllowsAnotherReader) {
  MemoryFileSystem files;
  AddCompleteSet(files);
  // Another line reading amss.mbn at the same time does not stop the check.
  auto other = files.Open(InSet(kAmssFile), FileAccess::Read, FileShare::DenyWrite);
  ASSERT_TRUE(other);
  RecordingDialogs dialogs;
  // The trailing 1 turns on the efs.mbn check, which adds the eighth open counted below.
  EXPECT_EQ(CheckImageSet(files, dialogs, {0, kSet, 2, true, false, 1}), 1);
  const auto opens = files.Opens();
  ASSERT_EQ(opens.size(), 9u);  // the other reader, then eight files in order
  // The partition table comes first, and each header file is opened before its image. opens[0]
  // belongs to the other reader, hence the i + 1 in the loop.
  const std::vector<std::string_view> order = {kPartitionFile, kLxsblHeaderFile, kLxsblFile, kOemsblHeaderFile,
                                               kOemsblFile,    kAmssHeaderFile,  kAmssFile,  kEfsFile};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(opens[i + 1].path, InSet(order[i]));
    EXPECT_EQ(opens[i + 1].access, FileAccess::Read);
    EXPECT_EQ(opens[i + 1].share, FileShare::DenyWrite);
  }
  // A writer holding a file makes it unopenable with writing denied.
  other.reset();
  // The writer itself denies nothing. The clash comes from the check asking to deny writing while
  // a write handle is already open. So oemsbl.mbn can't be opened and the result is 0, without a
  // box because this is not the partition file.
  auto writer = files.Open(InSet(kOemsblFile), FileAccess::ReadWrite, FileShare::DenyNone);
  EXPECT_EQ(CheckImageSet(files, dialogs, {0, kSet, 2, true, false, 0}), 0);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// --- The download-check block -----------------------------------------------

class DownloadCheckBlock : public ::testing::Test {
 protected:
  static constexpr std::string_view kAmss = "C:\\Images\\amss.mbn";

  // count bytes of a pattern that contains no 4-aligned marker.
  static std::vector<std::uint8_t> Filler(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // The values step by 7 modulo 256 and repeat only after 256 bytes, so a copy from a nearby
    // wrong offset shows up. Offset 36 gives 253, and offset 37 gives 260 - 256 = 4.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
  }
  // The caller must leave room after offset for the whole marker, since std::copy does not grow
  // the vector.
  static void PutMarker(std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::copy(kDownloadCheckMarker.begin(), kDownloadCheckMarker.end(), bytes.begin() + offset);
  }

  int Read() { return ReadDownloadCheckBlock(files, notifications, 0, kAmss, block.data()); }

  MemoryFileSystem files;
  RecordingNotifications notifications;
  // Filled with 0xEE before each test, so that bytes the reader left alone can be told from bytes
  // it copied.
  std::array<std::uint8_t, kCheckBlockSize> block = Untouched();
  static std::array<std::uint8_t, kCheckBlockSize> Untouched() {
    std::array<std::uint8_t, kCheckBlockSize> b;
    b.fill(0xEE);
    return b;
  }
};

TEST_F(DownloadCheckBlock, MarkerAtZeroGivesTheFirst128Bytes) {
  auto bytes = Filler(300);
  PutMarker(bytes, 0);
  files.AddFile(kAmss, bytes);
  EXPECT_EQ(Read(), 1);
  EXPECT_EQ(Hex({block.begin(), block.end()}), Hex({bytes.begin(), bytes.begin() + 128}));
  EXPECT_TRUE(notifications.statuses.empty());
  EXPECT_EQ(files.OpenHandles(), 0);
  EXPECT_EQ(files.Opens().at(0).share, FileShare::DenyWrite);
}

TEST_F(DownloadCheckBlock, MarkerAfterEightWordsAndOnlyTheFirstCounts) {
  auto bytes = Filler(400);
  PutMarker(bytes, 32);
  PutMarker(bytes, 64);
  files.AddFile(kAmss, bytes);
  EXPECT_EQ(Read(), 1);
  // The block starts with the marker itself and runs for 128 bytes, from 32 to 160. It spans the
  // second marker at 64, which is copied as plain data and does not restart the block.
  EXPECT_EQ(Hex({block.begin(), block.end()}), Hex({bytes.begin() + 32, bytes.begin() + 160}));
}

TEST_F(DownloadCheckBlock, UnalignedMarkerIsNotFoundAndLastWordStays) {
  auto bytes = Filler(42);  // words at 0..36; the two bytes after 40 are never read
  PutMarker(bytes, 2);
  files.AddFile(kAmss, bytes);
  EXPECT_EQ(Read(), 0);
  // A failed search still changes the block. The 42 bytes hold 42 / 4 = 10 whole words, and the
  // last one, from offset 36, is left in the first four bytes. Callers can't expect their old
  // content back after a 0.
  EXPECT_EQ(Hex({block.begin(), block.begin() + 4}), Hex({bytes.begin() + 36, bytes.begin() + 40}));
  EXPECT_TRUE(std::all_of(block.begin() + 4, block.end(), [](std::uint8_t b) { return b == 0xEE; }));
  EXPECT_TRUE(notifications.statuses.empty());
  EXPECT_EQ(files.OpenHandles(), 0);
}

TEST_F(DownloadCheckBlock, MarkerCloseToTheEndCopiesWhatIsThere) {
  auto bytes = Filler(48);
  PutMarker(bytes, 40);
  files.AddFile(kAmss, bytes);
  EXPECT_EQ(Read(), 1);
  // Only 48 - 40 = 8 bytes remain from the marker on. They are copied and the result is still 1,
  // while the other 120 bytes keep their old value. A caller that needs defined padding has to
  // fill the block first.
  EXPECT_EQ(Hex({block.begin(), block.begin() + 8}), Hex({bytes.begin() + 40, bytes.end()}));
  EXPECT_TRUE(std::all_of(block.begin() + 8, block.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

TEST_F(DownloadCheckBlock, ThreeByteFileIsNotScanned) {
  // This is shorter than one four-byte word, so nothing reaches the block.
  files.AddFile(kAmss, B("2C 1A BE"));
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(block, Untouched());
}

TEST_F(DownloadCheckBlock, MissingFileReportsOpenFailWithTimeStamp) {
  EXPECT_EQ(ReadDownloadCheckBlock(files, notifications, 3, kAmss, block.data()), 0);
  EXPECT_EQ(notifications.statuses,
            (std::vector<RecordingNotifications::Status>{{3, "open file fail", true}}));
  EXPECT_EQ(block, Untouched());
}

TEST_F(DownloadCheckBlock, ReadErrorEndsTheSearch) {
  auto bytes = Filler(256);
  PutMarker(bytes, 0);
  files.AddFile(kAmss, bytes);
  // The marker sits at offset 0 and would match at once, so the 0 comes from the failed read. The
  // file must be closed on this path as well.
  files.FailRead(kAmss);
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(files.OpenHandles(), 0);
}

// --- Small files: the partition table and the header files -------------------

TEST(ReadSmallFile, LengthLimits) {
  struct Case {
    std::size_t size;
    SmallFileStatus status;
  };
  // Both edges of the accepted range: 1 and 1024 bytes load, 0 is BadLength and 1025 is TooLong.
  for (const Case c : {Case{0, SmallFileStatus::BadLength}, Case{1, SmallFileStatus::Ok},
                       Case{1024, SmallFileStatus::Ok}, Case{1025, SmallFileStatus::TooLong}}) {
    SCOPED_TRACE(c.size);
    MemoryFileSystem files;
    std::vector<std::uint8_t> content(c.size);
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<std::uint8_t>(i);
    files.AddFile("C:\\Images\\partition.mbn", content);
    // Starts with a stale byte, because the function has to replace or clear the vector in every
    // outcome.
    std::vector<std::uint8_t> bytes = {0x99};
    EXPECT_EQ(ReadSmallFile(files, "C:\\Images\\partition.mbn", &bytes), c.status);
    EXPECT_EQ(bytes, c.status == SmallFileStatus::Ok ? content : std::vector<std::uint8_t>{});
    EXPECT_EQ(files.OpenHandles(), 0);
    EXPECT_EQ(files.Opens().at(0).access, FileAccess::Read);
  }
}

TEST(ReadSmallFile, MissingOrUnreadableFileIsAnOpenFailure) {
  MemoryFileSystem files;
  std::vector<std::uint8_t> bytes = {1};
  EXPECT_EQ(ReadSmallFile(files, "C:\\Images\\amsshd.mbn", &bytes), SmallFileStatus::OpenFailed);
  EXPECT_TRUE(bytes.empty());
  files.AddFile("C:\\Images\\amsshd.mbn", std::vector<std::uint8_t>(40, 1));
  // Now the file exists but can't be read. The status is the same OpenFailed, so a caller can't
  // tell this from a missing file.
  files.FailRead("C:\\Images\\amsshd.mbn");
  EXPECT_EQ(ReadSmallFile(files, "C:\\Images\\amsshd.mbn", &bytes), SmallFileStatus::OpenFailed);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(files.OpenHandles(), 0);
}

}  // namespace
}  // namespace lx70
