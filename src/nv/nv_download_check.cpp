#include "nv/nv_download_check.h"

#include <array>

#include "platform/clock.h"
#include "protocol/protocol_engine.h"

namespace lx70 {

int RunNvDownloadCheck(NvContext& context) {
  std::array<std::uint8_t, 128> block{};
  // Sent whatever the search left in the block; a refused check is not fatal.
  if (context.readDownloadCheckBlock) context.readDownloadCheckBlock(block.data());
  if (context.engine.DownloadCheck(block.data(), kNvCheckSubsystemId)) return 1;
  context.clock.Sleep(100);
  return context.engine.DownloadCheck(block.data(), kNvCheckSubsystemId) ? 1 : 0;
}

}  // namespace lx70
