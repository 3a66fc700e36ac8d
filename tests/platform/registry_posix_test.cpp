#include "platform/posix/registry_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

// GoogleTest builds a new fixture for each test, so a test starts without a system.reg and with a
// registry that has parsed nothing.
class RegistryOverFile : public ::testing::Test {
 protected:
  void Write(std::string_view text) { TempPrefix::WriteHostFile(prefix.Get().SystemReg(), text); }
  // Gives back a null handle if OpenKey stores none, so a failed open can be checked by status, by
  // pointer or by both.
  std::unique_ptr<RegistryHandle> Open(std::string_view path, std::uint32_t* status) {
    std::unique_ptr<RegistryHandle> handle;
    *status = registry.OpenKey(RegistryRoot::LocalMachine, path, kKeyAllAccess, &handle);
    return handle;
  }

  // Must stay declared before registry, whose initializer asks it for the path; members are built
  // in the order of declaration.
  TempPrefix prefix;
  PosixRegistry registry{prefix.Get().SystemReg()};
};

TEST_F(RegistryOverFile, ReadsValuesIgnoringCaseWithTheStringSizeContract) {
  Write("Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\CM]\r\n"
        "\"InstallLocation\"=\"C:\\\\CM\"\r\n\"Count\"=dword:00000003\r\n");
  std::uint32_t status = 99;
  auto key = Open("software\\VENDOR\\cm", &status);
  ASSERT_EQ(status, kRegSuccess);
  ASSERT_NE(key, nullptr);

  std::uint32_t count = 0;
  EXPECT_EQ(key->ReadDword("COUNT", &count), kRegSuccess);
  EXPECT_EQ(count, 3u);

  char buffer[16];
  // The filler makes an untouched buffer recognisable; the read that is one byte short relies on
  // it as well.
  std::memset(buffer, 'x', sizeof buffer);
  std::uint32_t size = sizeof buffer;
  EXPECT_EQ(key->ReadString("installlocation", buffer, &size), kRegSuccess);
  EXPECT_EQ(size, 6u);  // "C:\CM" and its terminator
  EXPECT_STREQ(buffer, "C:\\CM");

  size = 6;  // exactly enough
  EXPECT_EQ(key->ReadString("InstallLocation", buffer, &size), kRegSuccess);
  size = 5;  // one short: nothing stored, the size needed reported
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(key->ReadString("InstallLocation", buffer, &size), kRegMoreData);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(buffer[0], 'x');
  // With a null buffer the call is a question about the size and succeeds, whereas a real buffer
  // that is too small gives kRegMoreData.
  size = 0;
  EXPECT_EQ(key->ReadString("InstallLocation", nullptr, &size), kRegSuccess);
  EXPECT_EQ(size, 6u);

  // The size query left 6 here, so the capacity is set again. The four reads below separate a
  // value of the wrong type, kRegInvalidData, from a name that does not exist, kRegFileNotFound.
  size = sizeof buffer;
  EXPECT_EQ(key->ReadString("Count", buffer, &size), kRegInvalidData);
  EXPECT_EQ(key->ReadDword("InstallLocation", &count), kRegInvalidData);
  EXPECT_EQ(key->ReadString("Absent", buffer, &size), kRegFileNotFound);
  EXPECT_EQ(key->ReadDword("Absent", &count), kRegFileNotFound);

  Open("SOFTWARE\\Vendor\\Other", &status);
  EXPECT_EQ(status, kRegFileNotFound);
  Open("SOFTWARE\\Vendor", &status);  // a parent with no section of its own
  EXPECT_EQ(status, kRegFileNotFound);
}

TEST_F(RegistryOverFile, EveryOpenReadsTheFileAfreshAndAnOpenKeyIsASnapshot) {
  std::uint32_t status = 99;
  Open("A", &status);
  EXPECT_EQ(status, kRegFileNotFound);  // no file: an empty registry

  Write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"one\"\n");
  // Held open across the replacement below, to be read last.
  auto first = Open("A", &status);
  ASSERT_EQ(status, kRegSuccess);
  RegFileStore store(prefix.Get().SystemReg());
  std::vector<RegKey> keys;
  SetValue(AddKey(&keys, "A"), "V", std::string("two"));
  std::string error;
  ASSERT_TRUE(store.Replace(keys, &error)) << error;

  auto second = Open("A", &status);
  ASSERT_EQ(status, kRegSuccess);
  char buffer[8];
  std::uint32_t size = sizeof buffer;
  ASSERT_EQ(second->ReadString("V", buffer, &size), kRegSuccess);
  EXPECT_STREQ(buffer, "two");
  // The read before stored 4 here, "two" and its terminator, so the size goes back to the full
  // capacity.
  size = sizeof buffer;
  ASSERT_EQ(first->ReadString("V", buffer, &size), kRegSuccess);
  EXPECT_STREQ(buffer, "one");
}

TEST_F(RegistryOverFile, AFileThatDoesNotParseOrCannotBeReadOpensNothing) {
  Write("garbage\n");
  std::uint32_t status = 0;
  EXPECT_EQ(Open("A", &status), nullptr);
  EXPECT_EQ(status, kRegBadDb);

  // This text is valid, so the failure below can come from the file mode alone and must be told
  // apart from kRegBadDb.
  Write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n");
  ASSERT_EQ(::chmod(prefix.Get().SystemReg().c_str(), 0), 0);
  if (::geteuid() != 0) {  // root reads it anyway
    EXPECT_EQ(Open("A", &status), nullptr);
    EXPECT_EQ(status, kRegAccessDenied);
  }
}

// What is not a registry file of a sane size is not read: a file above
// 64 MB, a FIFO (never waited on), a link. The note says why, once.
TEST(RegistryFileGuards, OversizedFifoOrLinkedFilesAreRefusedWithANote) {
  enum class Plant { Oversized, Fifo, Link };
  for (const Plant plant : {Plant::Oversized, Plant::Fifo, Plant::Link}) {
    SCOPED_TRACE(static_cast<int>(plant));
    TempPrefix prefix;
    std::vector<std::string> notes;
    PosixRegistry registry(prefix.Get().SystemReg(), nullptr, [&](const std::string& n) { notes.push_back(n); });
    const std::string path = prefix.Get().SystemReg();
    const std::string sane = prefix.Scratch() + "/sane.reg";
    TempPrefix::WriteHostFile(sane, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n");
    switch (plant) {
      case Plant::Oversized: {
        TempPrefix::WriteHostFile(path, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n");
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxRegFileSize) + 1), 0);  // sparse
        break;
      }
      case Plant::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case Plant::Link:
        ASSERT_EQ(::symlink(sane.c_str(), path.c_str()), 0);
        break;
    }
    for (int open = 0; open < 2; ++open) {
      std::unique_ptr<RegistryHandle> key;
      EXPECT_EQ(registry.OpenKey(RegistryRoot::LocalMachine, "A", kKeyAllAccess, &key), kRegBadDb);
      EXPECT_EQ(key, nullptr);
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("system.reg"), std::string::npos) << notes[0];
    if (plant == Plant::Oversized) {
      EXPECT_NE(notes[0].find("64 MB"), std::string::npos) << notes[0];
    }
  }
}

// On a German system the note is German; the reason after it is the
// file's own (its path and the system's error).
TEST(RegistryFileGuards, TheNoteSpeaksTheSystemsLanguage) {
  TempPrefix prefix;
  std::vector<std::string> notes;
  PosixRegistry registry(
      prefix.Get().SystemReg(), nullptr, [&](const std::string& n) { notes.push_back(n); }, true);
  ASSERT_EQ(::mkfifo(prefix.Get().SystemReg().c_str(), 0600), 0);
  std::unique_ptr<RegistryHandle> key;
  EXPECT_EQ(registry.OpenKey(RegistryRoot::LocalMachine, "A", kKeyAllAccess, &key), kRegBadDb);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("die Registrierungsdatei wird nicht verwendet: ", 0), 0u) << notes[0];
  EXPECT_NE(notes[0].find("system.reg"), std::string::npos) << notes[0];
}

}  // namespace
}  // namespace lx70

namespace lx70 {
namespace {

// A system.reg of sections many drivers might leave: 'sections' keys of two
// values each, the last one carrying marker.
std::string BigRegFile(int sections, std::string_view marker) {
  // The padding makes a section more than 300 characters long, so 3000 of them pass a million.
  // Port numbers repeat after 200 sections: section 203 has COM3 again.
  std::string text = "Windows Registry Editor Version 5.00\r\n";
  for (int i = 0; i < sections; ++i) {
    text += "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_" + std::to_string(i) +
            "\\Device Parameters]\r\n\"PortName\"=\"COM" + std::to_string(i % 200) + "\"\r\n\"Padding\"=\"" +
            std::string(300, 'x') + "\"\r\n";
  }
  // The marker has a section of its own after the numbered ones, so finding it means the text was
  // read to its end.
  text += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Marker]\r\n\"Text\"=\"" + std::string(marker) + "\"\r\n";
  return text;
}

// A failed open and a failed read both give an empty string. The marker has to fit in 63
// characters and its terminator; a longer one would read as empty too.
std::string MarkerOf(PosixRegistry& registry) {
  std::unique_ptr<RegistryHandle> key;
  if (registry.OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Marker", kKeyAllAccess, &key) != kRegSuccess) return {};
  char buffer[64] = {};
  std::uint32_t size = sizeof buffer;
  return key->ReadString("Text", buffer, &size) == kRegSuccess ? std::string(buffer) : std::string();
}

// Every key open used to parse the whole file again; now the file is parsed
// once per change of it, however many keys are opened.
TEST_F(RegistryOverFile, ParsesTheFileOncePerChange) {
  const std::string first = BigRegFile(3000, "first");
  ASSERT_GT(first.size(), 1000000u);
  Write(first);
  for (int i = 0; i < 200; ++i) {
    std::uint32_t status = 0;
    // Steps of 7 spread the opens over the file: the last is section 199 * 7 = 1393, well below
    // 3000, and its port is COM193.
    auto key = Open("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_" + std::to_string(i * 7) +
                        "\\Device Parameters",
                    &status);
    ASSERT_EQ(status, kRegSuccess) << i;
    char buffer[16] = {};
    std::uint32_t size = sizeof buffer;
    ASSERT_EQ(key->ReadString("portname", buffer, &size), kRegSuccess);
    EXPECT_EQ(std::string(buffer), "COM" + std::to_string((i * 7) % 200));
  }
  EXPECT_EQ(MarkerOf(registry), "first");
  // By now 201 keys have been opened, the marker included, on a single parse.
  EXPECT_EQ(registry.Parses(), 1u);

  // A writer replaces the file (a new file renamed over it): the next open
  // sees it, parsed once more.
  RegFileStore store(prefix.Get().SystemReg());
  std::vector<RegKey> keys;
  std::string error;
  // The store reads the file by itself, which does not add to the registry's count.
  ASSERT_TRUE(store.Load(&keys, &error)) << error;
  SetValue(AddKey(&keys, "SOFTWARE\\Marker"), "Text", std::string("second"));
  ASSERT_TRUE(store.Replace(keys, &error)) << error;
  EXPECT_EQ(MarkerOf(registry), "second");
  // The repeated open finds the file unchanged, so the count stops at 2.
  EXPECT_EQ(MarkerOf(registry), "second");
  EXPECT_EQ(registry.Parses(), 2u);
}

}  // namespace
}  // namespace lx70
