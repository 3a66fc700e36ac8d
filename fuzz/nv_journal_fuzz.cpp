// Fuzzes the update journal's parser and its reading from a file. Whatever
// the text, the parser either refuses it with a reason or yields a journal
// that writes out and parses back to itself; read from a file, a journal is
// Read exactly when the parser takes the text and it is short enough for
// one, else Broken with a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "nv/nv_journal.h"
#include "platform/fakes/memory_file_system.h"

namespace {

constexpr const char* kNvFile = "C:\\nv\\Channel1.nvm";
constexpr std::size_t kMaxJournalSize = 4096;

bool SameJournal(const lx70::NvJournal& a, const lx70::NvJournal& b) {
  return a.esn == b.esn && a.digest == b.digest && a.time == b.time && a.stage == b.stage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lx70::NvJournal journal;
  std::string why;
  const bool parsed = lx70::ParseNvJournal(text, &journal, &why);
  LX70_FUZZ_CHECK(parsed == why.empty());
  if (parsed) {
    const std::string written = lx70::SerializeNvJournal(journal);
    lx70::NvJournal again;
    std::string againWhy;
    LX70_FUZZ_CHECK(lx70::ParseNvJournal(written, &again, &againWhy));
    LX70_FUZZ_CHECK(SameJournal(journal, again));
    LX70_FUZZ_CHECK(lx70::SerializeNvJournal(again) == written);
    LX70_FUZZ_CHECK(lx70::NvStageName(journal.stage).size() > 0);
  }

  lx70::MemoryFileSystem files;
  files.AddFolder("C:\\nv");
  files.AddFile(lx70::NvJournalPath(kNvFile), std::string_view(text));
  lx70::NvJournal read;
  std::string readWhy;
  const lx70::NvJournalState state = lx70::ReadNvJournal(files, kNvFile, &read, &readWhy);
  const bool fits = size <= kMaxJournalSize;
  LX70_FUZZ_CHECK((state == lx70::NvJournalState::Read) == (parsed && fits));
  if (state == lx70::NvJournalState::Read) {
    LX70_FUZZ_CHECK(SameJournal(read, journal));
  } else {
    LX70_FUZZ_CHECK(state == lx70::NvJournalState::Broken);
    LX70_FUZZ_CHECK(!readWhy.empty());
  }
  return 0;
}
