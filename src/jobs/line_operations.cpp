#include "jobs/line_operations.h"

#include <algorithm>

#include "firmware/image_check.h"
#include "jobs/job_texts.h"
#include "nv/nv_backup.h"
#include "nv/nv_restore.h"

namespace lx70 {
namespace {

// The line clock as the NV layer gets it: its pauses are entered in the
// line's pause ledger.
class LedgerClock final : public Clock {
 public:
  LedgerClock(JobEnvironment& env, int line) : clock_(*env.platform.clock), ledger_(*env.pauses), line_(line) {}
  void Sleep(std::uint32_t ms) override {
    clock_.Sleep(ms);
    ledger_.Add(line_, ms);
  }
  std::uint32_t TickCount() override { return clock_.TickCount(); }
  LocalTime Now() override { return clock_.Now(); }
  double RealMsPerMs() const override { return clock_.RealMsPerMs(); }

 private:
  Clock& clock_;
  PauseLedger& ledger_;
  int line_;
};

NvContext MakeNvContext(JobEnvironment& env, int line, Clock& clock) {
  return NvContext{env.doc.Line(line).engine,
                   *env.platform.files,
                   clock,
                   env.host,
                   env.dialogs,
                   line,
                   env.host.GermanUi(),
                   [&env, line](std::uint8_t* block) { return ReadLineDownloadCheckBlock(env, line, block); }};
}

}  // namespace

int FindLinePorts(JobEnvironment& env, int line) {
  LineRecord& record = env.doc.Line(line).record;
  const LinePlaces::Look look = env.doc.Places().LookFor(*env.platform.registry, line);
  record.SetNumber(RecordNumber::DiagPort, look.diagPort);
  record.SetNumber(RecordNumber::DataPort, look.dataPort);
  return look.found ? 1 : 0;
}

int ReadLineDownloadCheckBlock(JobEnvironment& env, int line, std::uint8_t* block) {
  const std::string amss = env.doc.Line(line).record.Path(RecordPath::Amss);
  return ReadDownloadCheckBlock(*env.platform.files, env.host, line, amss, block);
}

int BackupLineNvItems(JobEnvironment& env, int line, std::string_view nvFilePath) {
  LedgerClock clock(env, line);
  NvContext context = MakeNvContext(env, line, clock);
  return BackupNvItems(context, nvFilePath);
}

int RestoreLineNvItems(JobEnvironment& env, int line, std::string_view nvFilePath, NvPolicy policy) {
  LedgerClock clock(env, line);
  NvContext context = MakeNvContext(env, line, clock);
  return RestoreNvItems(context, nvFilePath, policy);
}

int SaveLineNvForUpdate(JobEnvironment& env, int line, std::string_view nvFilePath) {
  LedgerClock clock(env, line);
  NvContext context = MakeNvContext(env, line, clock);
  return SaveNvForUpdate(context, nvFilePath);
}

bool MarkLineNvStage(JobEnvironment& env, std::string_view nvFilePath, NvStage stage, FileErrorCause* cause) {
  return MarkNvUpdateStage(*env.platform.files, nvFilePath, stage, cause);
}

int CheckLineNvFile(JobEnvironment& env, int line, std::string_view nvFilePath) {
  LedgerClock clock(env, line);
  NvContext context = MakeNvContext(env, line, clock);
  return CheckNvBackupFile(context, nvFilePath);
}

// The streaming no-op is sent only when the DMSS one got no answer. None means just that neither
// was answered, which a silent stick gives too.
StickLeftIn ProbeLeftIn(ProtocolEngine& engine) {
  StickLeftIn where = StickLeftIn::None;
  if (engine.DmssNop()) {
    where = StickLeftIn::Downloader;
  } else if (engine.ProbeStreamNop()) {
    where = StickLeftIn::Programmer;
  }
  // Runs on each outcome, so the caller can go on with DIAG requests.
  engine.SetMode(ProtocolMode::Diag);
  return where;
}

std::string LeftInText(StickLeftIn where, bool german) {
  switch (where) {
    case StickLeftIn::None:
      return {};
    case StickLeftIn::Downloader:
      return TextIn(JobText::LeftInDownloader, german);
    case StickLeftIn::Programmer:
      return TextIn(JobText::LeftInProgrammer, german);
  }
  return {};
}

std::string_view LeftInState(StickLeftIn where) {
  switch (where) {
    case StickLeftIn::None:
      return "normal firmware";
    case StickLeftIn::Downloader:
      return "in its downloader";
    case StickLeftIn::Programmer:
      return "in its flash programmer";
  }
  return {};
}

bool UnfinishedJournalOf(JobEnvironment& env, int line, NvJournal* journal) {
  std::string why;
  const std::string nvFile = env.doc.Line(line).record.Path(RecordPath::NvFile);
  return ReadNvJournal(*env.platform.files, nvFile, journal, &why) == NvJournalState::Read && journal->KeepsBackup();
}

// 250 ms become slices of 100, 100 and 50, with the gate asked before each and once at the end, so
// a quit waits for one slice at most. With ms 0 it only reports the gate.
bool SleepUnlessQuit(Clock& clock, SearchGate& gate, std::uint32_t ms) {
  constexpr std::uint32_t kSliceMs = 100;
  while (ms > 0) {
    if (gate.QuitRequested()) return false;
    const std::uint32_t slice = std::min(ms, kSliceMs);
    clock.Sleep(slice);
    ms -= slice;
  }
  return !gate.QuitRequested();
}

}  // namespace lx70
