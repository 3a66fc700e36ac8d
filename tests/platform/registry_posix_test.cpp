#include "platform/posix/registry_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

class RegistryOverFile : public ::testing::Test {
 protected:
  void Write(std::string_view text) { TempPrefix::WriteHostFile(prefix.Get().SystemReg(), text); }
  std::unique_ptr<RegistryHandle> Open(std::string_view path, std::uint32_t* status) {
    std::unique_ptr<RegistryHandle> handle;
    *status = registry.OpenKey(RegistryRoot::LocalMachine, path, kKeyAllAccess, &handle);
    return handle;
  }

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
  size = 0;
  EXPECT_EQ(key->ReadString("InstallLocation", nullptr, &size), kRegSuccess);
  EXPECT_EQ(size, 6u);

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
  size = sizeof buffer;
  ASSERT_EQ(first->ReadString("V", buffer, &size), kRegSuccess);
  EXPECT_STREQ(buffer, "one");
}

TEST_F(RegistryOverFile, AFileThatDoesNotParseOrCannotBeReadOpensNothing) {
  Write("garbage\n");
  std::uint32_t status = 0;
  EXPECT_EQ(Open("A", &status), nullptr);
  EXPECT_EQ(status, kRegBadDb);

  Write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n");
  ASSERT_EQ(::chmod(prefix.Get().SystemReg().c_str(), 0), 0);
  if (::geteuid() != 0) {  // root reads it anyway
    EXPECT_EQ(Open("A", &status), nullptr);
    EXPECT_EQ(status, kRegAccessDenied);
  }
}

}  // namespace
}  // namespace lx70
