#include "jobs/usb_replug.h"

#include <memory>

#include "base/text.h"
#include "jobs/line_operations.h"
#include "platform/libraries.h"
#include "platform/stick_identity.h"

namespace lx70 {

std::string ReplugDeviceText() { return Format("USB\\Vid_%04X&Pid_%04X", kStickVendorId, kStickProductId); }

int RunUsbReplug(JobEnvironment& env, SearchGate& gate) {
  std::unique_ptr<Library> library = env.platform.libraries->Load(kResetUsbPath);
  if (!library) {
    env.dialogs.PlainBox("Load ResetUSB.dll fail");
    return -1;
  }
  auto replug = reinterpret_cast<ReplugFunction>(library->Find(kReplugExport));
  if (replug == nullptr) {
    env.dialogs.PlainBox("Load ResetUSB.dll -> Replug() fail!");
    return -1;
  }
  Clock& clock = *env.platform.clock;
  const std::string device = ReplugDeviceText();
  while (gate.Checkpoint()) {
    const int result = replug(device.c_str());
    if (!SleepUnlessQuit(clock, gate, result != 0 ? 5000 : 3000)) break;
  }
  return 0;
}

}  // namespace lx70
