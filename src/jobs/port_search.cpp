#include "jobs/port_search.h"

#include "jobs/line_operations.h"

namespace lx70 {

bool WaitForStickPorts(JobEnvironment& env, int line, const PortWait& wait) {
  Clock& clock = *env.platform.clock;
  std::uint32_t lastLook = 0;
  for (int looks = 0;;) {
    if (looks > 0) {
      const std::uint32_t since = clock.TickCount() - lastLook;
      if (since < kPortLookIntervalMs) {
        const std::uint32_t rest = kPortLookIntervalMs - since;
        if (wait.gate == nullptr) {
          clock.Sleep(rest);
        } else if (!SleepUnlessQuit(clock, *wait.gate, rest)) {
          return false;
        }
        env.pauses->Add(line, rest);
      }
    }
    // The pause is taken right before a look, so a resumed search looks at
    // once.
    if (wait.gate != nullptr && !wait.gate->Checkpoint()) return false;
    if (wait.stopping && wait.stopping()) return false;
    lastLook = clock.TickCount();
    const bool found = FindLinePorts(env, line) != 0;
    ++looks;
    if (wait.afterLook) wait.afterLook(looks, found);
    if (found) return true;
  }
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

  // Every fifth look puts the panel back to its searching state.
  const bool found = WaitForStickPorts(env, line, {&gate, nullptr, [&](int looks, bool there) {
                                               if (!there) ctx.leftIn.store(0);
                                               if (looks % 5 != 0) return;
                                               ctx.ClearVersionSlot(kSlotWindows);
                                               ctx.ClearVersionSlot(kSlotMac);
                                               host.ShowVersionTexts(line);
                                               host.ShowPortLabel(line);
                                             }});
  if (!found) return false;

  doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);
  doc.OpenDataPort(line, ctx.record.DataPort(), kBaudRate);
  if (ctx.record.DataPort() != 0) doc.OpenDataPort(line, ctx.record.DataPort(), kBaudRate);

  if (!ctx.engine.SendSpc()) {
    if (!sleep(300)) return false;
    ctx.engine.SendSpc();
  }
  if (!sleep(kSearchAfterServiceCodeMs)) return false;

  bool identified = false;
  if (doc.IdentifyStick(line)) {
    identified = true;
    if (!sleep(kSearchAfterIdentifyMs)) return false;
  } else {
    doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);
    if (doc.IdentifyStick(line)) {
      identified = true;
      if (!sleep(kSearchAfterIdentifyMs)) return false;
    }
    if (!sleep(1000)) return false;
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
  host.AppendStatus(line, host.GermanUi() ? "Gerät wird gesucht..." : "Searching communication ports...", true);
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
