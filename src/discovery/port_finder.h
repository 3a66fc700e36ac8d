// Where the stick's ports are now: the device registry entries of the USB
// serial drivers (each driver service's Enum key lists its device instances;
// each instance's Device Parameters hold its COM port name).
//
// Threads: the line's job or port search thread; no state, every call reads
// the registry afresh and closes every key it opened.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/registry.h"
#include "platform/stick_identity.h"

namespace lx70 {

// The driver services (kModemServiceKeys, kDiagServiceKeys) and instance
// keys searched are the stick's identity (platform/stick_identity.h).

// Finds the last listed instance of the first modem service that lists one,
// and likewise of the diagnostic services, and stores their port numbers
// ("COM12" -> 12). The modem port is left as it was when no modem instance or
// no readable PortName is found; the diagnostic port becomes 0 when no
// diagnostic instance is found and is left as it was when its PortName cannot
// be read. The callers pass line 1's fields whatever line asked.
// Returns 1 when either group yielded an instance, else 0.
int FindStickPorts(Registry& registry, std::int32_t* diagPort, std::int32_t* dataPort);

// The port number of a PortName text: its first three characters (the "COM")
// dropped, then the leading decimal digits; 0 when there are none.
std::int32_t PortNumberFromName(std::string_view portName);

}  // namespace lx70
