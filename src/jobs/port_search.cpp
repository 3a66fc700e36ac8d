#include "jobs/port_search.h"

#include "jobs/line_operations.h"

namespace lx70 {

void RunPortSearch(JobEnvironment& env, int line, SearchGate& gate) {
  CLumardDoc& doc = env.doc;
  LineContext& ctx = doc.Line(line);
  JobHost& host = env.host;
  Clock& clock = *env.platform.clock;
  auto sleep = [&](std::uint32_t ms) { return SleepUnlessQuit(clock, gate, ms); };

  host.AppendStatus(line, host.GermanUi() ? "Gerät wird gesucht..." : "Searching communication ports...", true);
  doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);

  while (gate.Checkpoint()) {
    // The registry is polled without pause; every fifth poll puts the panel
    // back to its searching state while no stick is there.
    for (int polls = 0;;) {
      const int found = FindLinePorts(env);
      if (++polls == 5) {
        polls = 0;
        ctx.ClearVersionSlot(kSlotWindows);
        ctx.ClearVersionSlot(kSlotMac);
        host.ShowVersionTexts(line);
        host.ShowPortLabel(line);
      }
      if (found) break;
      if (!gate.Checkpoint()) return;
    }

    doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);
    doc.OpenDataPort(line, ctx.record.DataPort(), kBaudRate);
    if (ctx.record.DataPort() != 0) doc.OpenDataPort(line, ctx.record.DataPort(), kBaudRate);

    if (!ctx.engine.SendSpc()) {
      if (!sleep(300)) return;
      ctx.engine.SendSpc();
    }
    if (!sleep(50)) return;

    bool found = false;
    if (doc.IdentifyStick(line)) {
      found = true;
      if (!sleep(1000)) return;
    } else {
      doc.OpenDiagPort(line, ctx.record.DiagPort(), kBaudRate);
      if (doc.IdentifyStick(line)) {
        found = true;
        if (!sleep(1000)) return;
      }
      if (!sleep(1000)) return;
    }
    if (!found) ctx.SetState(LineState::NoStick);
    host.ShowVersionTexts(line);
    host.ShowPortLabel(line);
  }
}

}  // namespace lx70
