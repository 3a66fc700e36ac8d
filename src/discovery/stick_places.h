// Every stick the USB serial drivers list now, each with the place on the bus
// it is plugged into. The place is what stays when a stick re-enumerates in
// another mode under new port numbers: the device instance's
// "LocationInformation" (on Linux the USB path, "1-4", "1-1.2"; on Windows
// the hub port the instance sits on). A stick's diagnostic and modem
// instances are paired by that place.
//
// Instances without a location (hand-made entries, older drivers) cannot be
// told apart: the last listed diagnostic and the last listed modem instance
// among them make one stick of unknown place (""), as the single-stick
// search has always described the most recently enumerated stick.
//
// Threads: any; no state, every call reads the registry afresh and closes
// every key it opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace lx70 {

struct ListedStick {
  std::string place;          // "" when the registry does not say
  std::int32_t diagPort = 0;  // 0: no diagnostic instance (or no PortName)
  std::int32_t dataPort = 0;  // 0: no modem instance (a downloader shows none)
};

// The sticks listed now, in the order their first instance is listed (a
// service's values "0" .. "Count-1", diagnostic services first, each group
// in its service order); the stick of unknown place, if any, comes last.
std::vector<ListedStick> ListStickPlaces(Registry& registry);

}  // namespace lx70
