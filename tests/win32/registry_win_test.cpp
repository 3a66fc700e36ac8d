#include "platform/win32/registry_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/connection_manager.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/fakes/memory_resources.h"
#include "platform/fakes/recording_processes.h"
#include "platform/win32/wide_text.h"

namespace lx70 {
namespace {

// A key of our own under HKLM\SOFTWARE, written with the registry API and
// removed again, read back through the back end.
class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "SOFTWARE\\LX70 Updater Tests\\" + std::to_string(GetCurrentProcessId()) + "\\Device Parameters";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Widen(path_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    SetString(key, L"PortName", L"COM7");
    // Letters beyond code page 1252, stored as UTF-16: read back as UTF-8.
    SetString(key, L"Place", L"Z\u00fcrich \u6d4b\u8bd5");
    const DWORD count = 3;
    RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
    // Stored without its terminator, as some drivers write it.
    RegSetValueExW(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"COM12"), 5 * sizeof(wchar_t));
    RegCloseKey(key);
  }
  void TearDown() override {
    const std::wstring root = L"SOFTWARE\\LX70 Updater Tests\\" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, root.c_str());
  }
  static void SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  std::string ReadString(RegistryHandle& key, const char* name, std::uint32_t* status) {
    char buffer[64] = {};
    std::uint32_t size = sizeof buffer;
    *status = key.ReadString(name, buffer, &size);
    return buffer;
  }

  std::string path_;
  Win32Registry registry_;
};

TEST_F(Win32RegistryTest, ReadsStringsAndDwordsWithWin32StatusCodes) {
  std::unique_ptr<RegistryHandle> key;
  ASSERT_EQ(registry_.OpenKey(RegistryRoot::LocalMachine, path_, KEY_READ, &key), kRegSuccess);
  std::uint32_t status = 0;
  EXPECT_EQ(ReadString(*key, "PortName", &status), "COM7");
  EXPECT_EQ(status, kRegSuccess);
  EXPECT_EQ(ReadString(*key, "portname", &status), "COM7");  // names ignore case
  EXPECT_EQ(ReadString(*key, "Bare", &status), "COM12");
  EXPECT_EQ(ReadString(*key, "Place", &status), "Z\xC3\xBCrich \xE6\xB5\x8B\xE8\xAF\x95");
  std::uint32_t count = 0;
  EXPECT_EQ(key->ReadDword("Count", &count), kRegSuccess);
  EXPECT_EQ(count, 3u);

  EXPECT_EQ(key->ReadDword("PortName", &count), kRegInvalidData);
  ReadString(*key, "Count", &status);
  EXPECT_EQ(status, kRegInvalidData);
  ReadString(*key, "Missing", &status);
  EXPECT_EQ(status, kRegFileNotFound);

  // Too small a buffer: more data, with the size needed (UTF-8 bytes and
  // the terminator).
  char small[4] = {};
  std::uint32_t size = sizeof small;
  EXPECT_EQ(key->ReadString("Place", small, &size), kRegMoreData);
  EXPECT_EQ(size, 15u);
  size = 0;
  EXPECT_EQ(key->ReadString("PortName", nullptr, &size), kRegSuccess);
  EXPECT_EQ(size, 5u);
}

TEST_F(Win32RegistryTest, AMissingKeyIsFileNotFound) {
  std::unique_ptr<RegistryHandle> key;
  EXPECT_EQ(registry_.OpenKey(RegistryRoot::LocalMachine, path_ + "\\Nothing", KEY_READ, &key), kRegFileNotFound);
  EXPECT_FALSE(key);
}

class NoBoxes final : public Dialogs {
 public:
  BoxAnswer ShowBox(const BoxRequest&) override { return BoxAnswer::Ok; }
  void ShowFileError(FileErrorCause, std::string_view) override {}
  std::optional<std::string> AskSaveFileName(std::string_view) override { return std::nullopt; }
};

// The connection manager's uninstall key written into one view of 64-bit
// Windows' registry (the 32-bit one is Wow6432Node), removed again.
class ConnectionManagerKey {
 public:
  ConnectionManagerKey(REGSAM view, const std::wstring& folder) : view_(view) {
    HKEY key = nullptr;
    created_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Widen(kConnectionManagerKey).c_str(), 0, nullptr, 0,
                               KEY_ALL_ACCESS | view, nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (!created_) return;
    RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~ConnectionManagerKey() {
    if (created_) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Widen(kConnectionManagerKey).c_str(), view_, 0);
  }
  ConnectionManagerKey(const ConnectionManagerKey&) = delete;
  ConnectionManagerKey& operator=(const ConnectionManagerKey&) = delete;
  bool created() const { return created_; }

 private:
  REGSAM view_;
  bool created_ = false;
};

TEST(Win32RegistryViews, EachViewSeesOnlyItsOwnKey) {
  Win32Registry registry;
  const ConnectionManagerKey only32(KEY_WOW64_32KEY, L"C:\\CM32");
  ASSERT_TRUE(only32.created());
  std::unique_ptr<RegistryHandle> key;
  EXPECT_EQ(registry.OpenKey(RegistryRoot::LocalMachine, kConnectionManagerKey, KEY_READ | kKeyWow64_32Key, &key),
            kRegSuccess);
  key.reset();
  EXPECT_EQ(registry.OpenKey(RegistryRoot::LocalMachine, kConnectionManagerKey, KEY_READ | kKeyWow64_64Key, &key),
            kRegFileNotFound);
}

TEST(Win32RegistryViews, TheConnectionManagerIsFoundInEitherViewThe32BitOneFirst) {
  MemoryFileSystem files;
  files.AddFolder("C:\\CM32\\Bin");
  files.AddFolder("C:\\CM64\\Bin");
  MemoryResources resources;
  RecordingProcesses processes;
  NoBoxes boxes;
  Win32Registry registry;
  struct Case {
    const char* name;
    bool in32;
    bool in64;
    const char* folder;
  } cases[] = {
      {"Only32", true, false, "C:\\CM32"},
      {"Only64", false, true, "C:\\CM64"},
      {"Both", true, true, "C:\\CM32"},
  };
  for (const Case& k : cases) {
    std::optional<ConnectionManagerKey> key32;
    std::optional<ConnectionManagerKey> key64;
    if (k.in32) {
      ASSERT_TRUE(key32.emplace(KEY_WOW64_32KEY, L"C:\\CM32").created()) << k.name;
    }
    if (k.in64) {
      ASSERT_TRUE(key64.emplace(KEY_WOW64_64KEY, L"C:\\CM64").created()) << k.name;
    }
    ConnectionManager manager(registry, files, resources, processes, boxes);
    EXPECT_EQ(manager.FindConnectionManager(), 1);
    EXPECT_EQ(manager.Found(), 1) << k.name;
    EXPECT_EQ(manager.InstallFolder(), k.folder) << k.name;
  }
  ConnectionManager none(registry, files, resources, processes, boxes);
  none.FindConnectionManager();
  EXPECT_EQ(none.Found(), 0);
}

}  // namespace
}  // namespace lx70
