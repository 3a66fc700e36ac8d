#include <gtest/gtest.h>

#include "platform/fakes/fake_instance_lock.h"
#include "platform/fakes/fake_libraries.h"
#include "platform/fakes/memory_resources.h"
#include "platform/fakes/recording_processes.h"

namespace lx70 {
namespace {

int ReplugOk(const char*) { return 1; }

TEST(FakeLibraries, ExportsByPathIgnoringCaseAndCountsWhatIsLoaded) {
  FakeLibraries libraries;
  libraries.AddReplug("C:\\Work\\ResetUSB.dll", &ReplugOk);
  EXPECT_EQ(libraries.Load("C:\\Work\\Missing.dll"), nullptr);
  auto library = libraries.Load("c:\\work\\resetusb.DLL");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(libraries.LoadedNow(), 1);
  auto replug = reinterpret_cast<ReplugFunction>(library->Find("Replug"));
  ASSERT_NE(replug, nullptr);
  EXPECT_EQ(replug("USB\\Vid_2F3C&Pid_2000"), 1);
  EXPECT_EQ(library->Find("replug"), nullptr);  // export names are exact
  library.reset();
  EXPECT_EQ(libraries.LoadedNow(), 0);
  // Unlike LoadedNow, this total is not lowered by the unload; the failed load of the other path
  // is not in it either.
  EXPECT_EQ(libraries.LoadCount("C:\\Work\\ResetUSB.dll"), 1);

  // A library may outlive the fake that loaded it.
  auto survivor = std::make_unique<FakeLibraries>();
  survivor->AddLibrary("X.dll");
  auto kept = survivor->Load("X.dll");
  // The fake goes first on purpose: releasing kept afterwards must not touch state that died with
  // it.
  survivor.reset();
  kept.reset();
}

TEST(FakeInstanceLock, HeldWhileAHandleLivesOrAnotherProcessHoldsIt) {
  FakeInstanceLock lock;
  // Starts as true so that the first Create has to write false for the check to pass.
  bool existed = true;
  auto first = lock.Create("m", &existed);
  EXPECT_FALSE(existed);
  auto second = lock.Create("m", &existed);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(existed);
  EXPECT_EQ(lock.Holders("m"), 2);
  first.reset();
  second.reset();
  EXPECT_EQ(lock.Holders("m"), 0);
  // This fake has no live handle of its own now, yet the next Create must report that the lock
  // existed.
  lock.HoldElsewhere("m");
  auto third = lock.Create("m", &existed);
  EXPECT_TRUE(existed);
  lock.Refuse(true);
  EXPECT_EQ(lock.Create("other", &existed), nullptr);
  // Counts attempts, not successes: first, second, third and the refused one make 4.
  EXPECT_EQ(lock.CreateCount(), 4);
}

TEST(RecordingProcesses, RecordsRunsAndActsOnlyWhenTheProgramStarted) {
  RecordingProcesses processes;
  int acted = 0;
  processes.onRun = [&](const ProcessRun& run) { acted += run.program == "cmd" ? 1 : 0; };
  EXPECT_TRUE(processes.RunHiddenAndWait("cmd", "/c call killsvr.bat", "C:\\W"));
  processes.SetRunResult(false);
  EXPECT_FALSE(processes.RunHiddenAndWait("cmd", "/c call mcserver.bat", "C:\\W"));
  // Both runs are recorded below, but onRun is called only for the one that started, so this is 1
  // and not 2.
  EXPECT_EQ(acted, 1);
  EXPECT_EQ(processes.Runs(), (std::vector<ProcessRun>{{"cmd", "/c call killsvr.bat", "C:\\W"},
                                                       {"cmd", "/c call mcserver.bat", "C:\\W"}}));
}

TEST(MemoryResources, FindsByTypeIgnoringCase) {
  MemoryResources resources;
  resources.AddEmbedded(185, "script");
  resources.AddBitmap(140);
  auto found = resources.Find("sourcembn", 185);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(std::string(found->begin(), found->end()), "script");
  // Number and type must both match: 186 fails on the number, and BITMAP with 185 fails on the
  // type.
  EXPECT_FALSE(resources.Find(kEmbeddedFileType, 186).has_value());
  EXPECT_FALSE(resources.Find("BITMAP", 185).has_value());
  EXPECT_TRUE(resources.HasBitmap(140));
  EXPECT_FALSE(resources.HasBitmap(141));
}

}  // namespace
}  // namespace lx70
