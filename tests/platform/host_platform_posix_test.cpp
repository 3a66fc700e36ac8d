#include "platform/host.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "support/temp_prefix.h"

namespace lx70 {
namespace {

using testing::TempPrefix;

TEST(MakeHostPlatform, BuildsEveryInterfaceOverOnePrefixAndLaysItOut) {
  TempPrefix scratchOwner;
  const std::string root = scratchOwner.Scratch() + "/machine";
  HostOptions options;
  options.prefix = root;
  options.lockFolder = scratchOwner.Scratch();
  std::string error;
  auto host = MakeHostPlatform(options, &error);
  ASSERT_NE(host, nullptr) << error;
  Platform& p = host->Get();
  ASSERT_NE(p.clock, nullptr);
  ASSERT_NE(p.serial, nullptr);
  ASSERT_NE(p.registry, nullptr);
  ASSERT_NE(p.files, nullptr);
  ASSERT_NE(p.resources, nullptr);
  ASSERT_NE(p.processes, nullptr);
  ASSERT_NE(p.libraries, nullptr);
  ASSERT_NE(p.instances, nullptr);
  ASSERT_NE(p.locale, nullptr);

  EXPECT_TRUE(TempPrefix::HostExists(root + "/dosdevices/c:"));
  EXPECT_TRUE(TempPrefix::HostExists(root + "/dosdevices/z:"));
  EXPECT_TRUE(p.files->FindEntry("C:\\Program Files\\LX70 Updater"));
  EXPECT_FALSE(p.resources->Find(kEmbeddedFileType, 185).has_value());  // none carried

  // The registry lives in this prefix.
  TempPrefix::WriteHostFile(root + "/system.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Here]\n");
  std::unique_ptr<RegistryHandle> key;
  EXPECT_EQ(p.registry->OpenKey(RegistryRoot::LocalMachine, "Here", kKeyAllAccess, &key), kRegSuccess);
}

// Every prefix reaches the same sticks, so the single-instance lock is the
// machine's: a second prefix sees the first one's lock.
TEST(MakeHostPlatform, TheSingleInstanceLockIsTheMachinesNotThePrefixs) {
  TempPrefix scratchOwner;
  const std::string locks = scratchOwner.Scratch() + "/locks";
  TempPrefix::MakeHostFolder(locks);
  std::unique_ptr<HostPlatform> hosts[2];
  for (int i = 0; i < 2; ++i) {
    HostOptions options;
    options.prefix = scratchOwner.Scratch() + "/machine" + std::to_string(i);
    options.lockFolder = locks;
    std::string error;
    hosts[i] = MakeHostPlatform(options, &error);
    ASSERT_NE(hosts[i], nullptr) << error;
  }
  bool existed = true;
  auto first = hosts[0]->Get().instances->Create("name", &existed);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_TRUE(TempPrefix::HostExists(locks + "/name.lock"));
  EXPECT_FALSE(TempPrefix::HostExists(scratchOwner.Scratch() + "/machine0/name.lock"));
  auto second = hosts[1]->Get().instances->Create("name", &existed);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(existed);
}

TEST(MakeHostPlatform, FailsWithAReasonWhenThePrefixCannotBeMade) {
  TempPrefix scratchOwner;
  TempPrefix::WriteHostFile(scratchOwner.Scratch() + "/file", "x");
  HostOptions options;
  // A regular file stands where a parent folder is needed, so creating the prefix must fail.
  options.prefix = scratchOwner.Scratch() + "/file/prefix";
  std::string error;
  EXPECT_EQ(MakeHostPlatform(options, &error), nullptr);
  EXPECT_NE(error.find("file"), std::string::npos);
}

}  // namespace
}  // namespace lx70
