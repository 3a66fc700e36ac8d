#include "jobs/port_search.h"

#include "jobs/job_texts.h"
#include "jobs/line_operations.h"

namespace lx70 {

bool WaitForStickPorts(const PortWait& wait) {
  Clock& clock = *wait.clock;
  const PortLooks& pacing = wait.pacing;
  // false when the gate quit during the pause.
  auto pause = [&](std::uint32_t ms) {
    if (ms == 0) return true;
    if (wait.gate == nullptr) {
      clock.Sleep(ms);
    } else if (!SleepUnlessQuit(clock, *wait.gate, ms)) {
      return false;
    }
    if (wait.ledger != nullptr) wait.ledger->Add(wait.ledgerLine, ms);
    return true;
  };
  std::uint32_t lastLook = 0;
  for (int looks = 0;;) {
    // The pause is taken right before a look, so a resumed search looks at
    // once.
    if (looks > 0 && pacing.everyMs > 0) {
      const std::uint32_t since = clock.TickCount() - lastLook;
      if (since < pacing.everyMs && !pause(pacing.everyMs - since)) return false;
    }
    if (wait.gate != nullptr && !wait.gate->Checkpoint()) return false;
    if (wait.stopping && wait.stopping()) return false;
    lastLook = clock.TickCount();
    const bool found = wait.look();
    ++looks;
    const bool goOn = !wait.afterLook || wait.afterLook(looks, found);
    if (found) return pause(pacing.afterFoundMs);
    if (!goOn || !pause(pacing.afterMissMs)) return false;
    if (wait.afterMissPause) wait.afterMissPause(looks);
  }
}

PortWait LinePortWait(JobEnvironment& env, int line, const PortLooks& pacing) {
  PortWait wait;
  wait.clock = env.platform.clock;
  wait.look = [&env, line] { return FindLinePorts(env, line) != 0; };
  wait.pacing = pacing;
  wait.ledger = env.pauses.get();
  wait.ledgerLine = line;
  return wait;
}

Identification SendServiceCodeAndIdentify(CLumardDoc& doc, int line,
                                          const std::function<bool(std::uint32_t ms)>& pause) {
  ProtocolEngine& engine = doc.Line(line).engine;
  if (!engine.SendSpc()) {
    if (!pause(kStickWaits.serviceCodeRetryMs)) return Identification::Interrupted;
    engine.SendSpc();
  }
  if (!pause(kStickWaits.afterServiceCodeMs)) return Identification::Interrupted;
  return doc.IdentifyStick(line) ? Identification::Identified : Identification::Silent;
}

namespace {

// Unidentified search cycles (about 2 s each) after which a stick that
// answered neither DIAG nor a probe is probed again: each probe of a silent
// port costs the two no-ops' time-outs.
constexpr int kReprobeCycles = 15;

}  // namespace

bool SearchRound(JobEnvironment& env, int line, SearchGate& gate, SearchRounds& rounds) {
  CLumardDoc& doc = env.doc;
  LineContext& ctx = doc.Line(line);
  JobHost& host = env.host;
  Clock& clock = *env.platform.clock;
  auto sleep = [&](std::uint32_t ms) {
    const bool slept = SleepUnlessQuit(clock, gate, ms);
    if (slept) env.pauses->Add(line, ms);
    return slept;
  };

  PortWait wait = LinePortWait(env, line, kStickWaits.search);
  wait.gate = &gate;
  // Every fifth look puts the panel back to its searching state.
  wait.afterLook = [&](int looks, bool there) {
    if (!there) ctx.leftIn.store(0);
    if (looks % 5 != 0) return true;
    ctx.ClearVersionSlot(kSlotWindows);
    ctx.ClearVersionSlot(kSlotMac);
    host.ShowVersionTexts(line);
    host.ShowPortLabel(line);
    return true;
  };
  if (!WaitForStickPorts(wait)) return false;

  doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);
  doc.OpenDataPort(line, ctx.record.DataPort(), kBaudRate);
  if (ctx.record.DataPort() != 0) doc.OpenDataPort(line, ctx.record.DataPort(), kBaudRate);

  bool identified = false;
  switch (SendServiceCodeAndIdentify(doc, line, sleep)) {
    case Identification::Interrupted:
      return false;
    case Identification::Identified:
      identified = true;
      if (!sleep(kStickWaits.searchAfterIdentifyMs)) return false;
      break;
    case Identification::Silent:
      doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);
      if (doc.IdentifyStick(line)) {
        identified = true;
        if (!sleep(kStickWaits.searchAfterIdentifyMs)) return false;
      }
      if (!sleep(kStickWaits.searchAfterSilentMs)) return false;
      break;
  }
  if (identified) {
    ctx.leftIn.store(static_cast<std::int32_t>(StickLeftIn::None));
    rounds.probedPort = 0;
  } else {
    ctx.SetState(LineState::NoStick);
    // Silent to DIAG: perhaps still in the downloader or the programmer of
    // an update that was cut off. Asked once per port, and again now and then.
    const std::int32_t port = ctx.record.DiagPort();
    if (port != rounds.probedPort || ++rounds.sinceProbe >= kReprobeCycles) {
      rounds.probedPort = port;
      rounds.sinceProbe = 0;
      const StickLeftIn where = ProbeLeftIn(ctx.engine);
      const StickLeftIn before = static_cast<StickLeftIn>(ctx.leftIn.exchange(static_cast<std::int32_t>(where)));
      if (where != StickLeftIn::None && where != before) host.AppendStatus(line, LeftInText(where, host.GermanUi()), true);
    }
  }
  host.ShowVersionTexts(line);
  host.ShowPortLabel(line);
  return true;
}

void StartPortSearch(JobEnvironment& env, int line) {
  JobHost& host = env.host;
  LineContext& ctx = env.doc.Line(line);
  host.AppendStatus(line, InLanguage(JobText::Searching, host.GermanUi()), true);
  env.doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);
}

void RunPortSearch(JobEnvironment& env, int line, SearchGate& gate) {
  StartPortSearch(env, line);
  SearchRounds rounds;
  while (gate.Checkpoint()) {
    if (!SearchRound(env, line, gate, rounds)) return;
  }
}

}  // namespace lx70
