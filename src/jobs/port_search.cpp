#include "jobs/port_search.h"

#include "jobs/line_operations.h"

namespace lx70 {

bool WaitForStickPorts(JobEnvironment& env, const PortWait& wait) {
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
      }
    }
    // The pause is taken right before a look, so a resumed search looks at
    // once.
    if (wait.gate != nullptr && !wait.gate->Checkpoint()) return false;
    if (wait.stopping && wait.stopping()) return false;
    lastLook = clock.TickCount();
    const bool found = FindLinePorts(env) != 0;
    ++looks;
    if (wait.afterLook) wait.afterLook(looks, found);
    if (found) return true;
  }
}

void RunPortSearch(JobEnvironment& env, int line, SearchGate& gate) {
  CLumardDoc& doc = env.doc;
  LineContext& ctx = doc.Line(line);
  JobHost& host = env.host;
  Clock& clock = *env.platform.clock;
  auto sleep = [&](std::uint32_t ms) { return SleepUnlessQuit(clock, gate, ms); };

  host.AppendStatus(line, host.GermanUi() ? "Gerät wird gesucht..." : "Searching communication ports...", true);
  doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);

  while (gate.Checkpoint()) {
    // Every fifth look puts the panel back to its searching state.
    const bool found = WaitForStickPorts(env, {&gate, nullptr, [&](int looks, bool) {
                                                 if (looks % 5 != 0) return;
                                                 ctx.ClearVersionSlot(kSlotWindows);
                                                 ctx.ClearVersionSlot(kSlotMac);
                                                 host.ShowVersionTexts(line);
                                                 host.ShowPortLabel(line);
                                               }});
    if (!found) return;

    doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);
    doc.OpenDataPort(line, ctx.record.DataPort(), kBaudRate);
    if (ctx.record.DataPort() != 0) doc.OpenDataPort(line, ctx.record.DataPort(), kBaudRate);

    if (!ctx.engine.SendSpc()) {
      if (!sleep(300)) return;
      ctx.engine.SendSpc();
    }
    if (!sleep(kSearchAfterServiceCodeMs)) return;

    bool identified = false;
    if (doc.IdentifyStick(line)) {
      identified = true;
      if (!sleep(kSearchAfterIdentifyMs)) return;
    } else {
      doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);
      if (doc.IdentifyStick(line)) {
        identified = true;
        if (!sleep(kSearchAfterIdentifyMs)) return;
      }
      if (!sleep(1000)) return;
    }
    if (!identified) ctx.SetState(LineState::NoStick);
    host.ShowVersionTexts(line);
    host.ShowPortLabel(line);
  }
}

}  // namespace lx70
