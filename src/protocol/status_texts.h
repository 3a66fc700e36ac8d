// The stick's reason codes as the updater words them. The texts are the
// stick protocol's own and are shown to the user unchanged (including the
// odd spelling "unknow reason" and the trailing blank of NV status 10).
//
// Pure functions; any thread.
#pragma once

#include <cstdint>

namespace lx70 {

// A DIAG answer whose first byte is not the request's command code.
const char* DiagErrorText(std::uint8_t firstByte);
// A non-zero NV status word in an otherwise good NV item answer; "" when unknown.
const char* NvStatusText(std::uint16_t status);
// The reason of a DMSS negative acknowledgement; "" when unknown.
const char* DmssNakText(std::uint16_t reason);
// The code of a streaming error answer; "Illegal reason" when unknown.
const char* StreamErrorText(std::uint32_t code);

}  // namespace lx70
