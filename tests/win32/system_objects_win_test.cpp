// The named mutex, processes started hidden, and the program's resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/md5.h"
#include "platform/win32/file_system_win.h"
#include "platform/win32/instance_lock_win.h"
#include "platform/win32/process_win.h"
#include "platform/win32/resources_win.h"
#include "win32_scratch.h"

namespace lx70 {
namespace {

using testing::Win32Scratch;

// Windows keeps a named mutex for as long as one handle to it is open, so the name counts as free
// again once both owners have let go.
TEST(Win32InstanceLock, ASecondCreateSeesTheNameTakenUntilAllHandlesGo) {
  Win32InstanceLock lock;
  // The process id keeps two runs of this program at the same moment from meeting on one name.
  const std::string name = "lx70 test mutex " + std::to_string(GetCurrentProcessId());
  // Starts as true, the opposite of the first expected answer, so a Create that leaves it
  // unwritten fails the check.
  bool existed = true;
  auto first = lock.Create(name, &existed);
  ASSERT_TRUE(first);
  EXPECT_FALSE(existed);
  auto second = lock.Create(name, &existed);
  ASSERT_TRUE(second);
  EXPECT_TRUE(existed);
  first.reset();
  second.reset();
  auto again = lock.Create(name, &existed);
  ASSERT_TRUE(again);
  EXPECT_FALSE(existed);
}

TEST(Win32Processes, RunsHiddenInTheWorkingFolderAndWaits) {
  // Declared first so that it is destroyed last: the stream on done.txt is closed before the
  // folder is removed.
  Win32Scratch scratch;
  Win32Processes processes;
  // The file exists as soon as the call returns: the call waited.
  ASSERT_TRUE(processes.RunHiddenAndWait("cmd.exe", "/c echo stopped> done.txt", scratch.Folder()));
  std::ifstream in(scratch.Path("done.txt"));
  std::string line;
  std::getline(in, line);
  // If the file is missing, line stays empty; substr(0, 7) of an empty string is empty, so the
  // check fails without throwing.
  EXPECT_EQ(line.substr(0, 7), "stopped");
  EXPECT_FALSE(processes.RunHiddenAndWait(scratch.Path("missing.exe"), "", scratch.Folder()));
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, which the caller's size check must catch.
std::vector<std::uint8_t> HostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// High half first: the byte 0x9F becomes "9f".
std::string Hex(const Md5Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

TEST(Win32Md5, KnownDigests) {
  Md5Digest digest{};
  ASSERT_TRUE(ComputeMd5(reinterpret_cast<const std::uint8_t*>("abc"), 3, &digest));
  EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");  // RFC 1321
  // A null pointer with length 0 has to be accepted as the empty message.
  ASSERT_TRUE(ComputeMd5(nullptr, 0, &digest));
  EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

// This program carries amss.mbn of the generated set as SOURCEMBN 7001 and
// the ready picture as bitmap 151 (tests/win32/win32_tests.rc).
TEST(Win32Resources, AnEmbeddedImageReadsBackWhole) {
  Win32Resources resources;
  const auto image = resources.Find("SOURCEMBN", 7001);
  ASSERT_TRUE(image);
  const std::vector<std::uint8_t> expected = HostFile(LX70_IMAGE_SET_DIR_BUILT "/amss.mbn");
  // Without this bound, an empty resource and an unreadable file would compare as equal.
  ASSERT_GT(expected.size(), 1000000u);
  ASSERT_EQ(image->size(), expected.size());
  // This form of std::equal takes no end for the second range, so the size assertion above is what
  // keeps it inside expected.
  EXPECT_TRUE(std::equal(image->begin(), image->end(), expected.begin()));
  Md5Digest embedded{};
  Md5Digest onDisk{};
  ASSERT_TRUE(ComputeMd5(image->data(), image->size(), &embedded));
  ASSERT_TRUE(ComputeMd5(expected.data(), expected.size(), &onDisk));
  EXPECT_EQ(Hex(embedded), Hex(onDisk));

  EXPECT_TRUE(resources.Find("sourcembn", 7001));  // type names ignore case
  EXPECT_FALSE(resources.Find("SOURCEMBN", 7002));
  EXPECT_TRUE(resources.HasBitmap(151));
  EXPECT_FALSE(resources.HasBitmap(152));
}

}  // namespace
}  // namespace lx70
