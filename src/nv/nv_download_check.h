// The download check that opens an NV backup and an NV restore: the line's
// download-check block sent with subsystem id 0xA3, once more after 100 ms
// when refused. The outcome does not stop the caller.
//
// Runs on the line's job thread; uses the context's engine and clock.
#pragma once

#include <cstdint>

#include "nv/nv_context.h"

namespace lx70 {

inline constexpr std::uint8_t kNvCheckSubsystemId = 0xA3;

// 1 when the stick accepted the check (first or second send), else 0.
int RunNvDownloadCheck(NvContext& context);

}  // namespace lx70
