// How the operating system knows the stick: its USB ids and the keys of the
// device registry that list its serial ports. The port search reads these
// keys, the posix registry answers them from the kernel's device list, and
// the simulated stick publishes them; all three take them from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lx70 {

inline constexpr std::uint16_t kStickVendorId = 0x2F3C;
// The product id of the stick's normal firmware.
inline constexpr std::uint16_t kStickProductId = 0x2000;

// Driver services searched, in this order, below HKEY_LOCAL_MACHINE.
inline constexpr std::array<std::string_view, 4> kModemServiceKeys = {
    "SYSTEM\\CurrentControlSet\\Services\\Tarvikusbnmea\\Enum",
    "SYSTEM\\CurrentControlSet\\Services\\Brisausbmdm6k\\Enum",
    "SYSTEM\\CurrentControlSet\\Services\\lxusbmdm6k\\Enum",
    "SYSTEM\\CurrentControlSet\\Services\\HSPADataCardusbmdm6k\\Enum",
};
inline constexpr std::array<std::string_view, 5> kDiagServiceKeys = {
    "SYSTEM\\CurrentControlSet\\Services\\Tarvikusbser6k\\Enum",
    "SYSTEM\\CurrentControlSet\\Services\\Brisausbser6k\\Enum",
    "SYSTEM\\CurrentControlSet\\Services\\lxusbser6k\\Enum",
    "SYSTEM\\CurrentControlSet\\Services\\HSPADataCardusbser6k\\Enum",
    "SYSTEM\\CurrentControlSet\\Services\\HSPADataCardusbser\\Enum",
};
// The services of this stick's own driver (lxusbser6k, lxusbmdm6k): where
// the kernel's stick ports are listed on Linux and the simulated stick
// lists its ports.
inline constexpr std::string_view kStickDiagServiceKey = kDiagServiceKeys[2];
inline constexpr std::string_view kStickModemServiceKey = kModemServiceKeys[2];

// An instance's port name lives in kDeviceEnumRoot + instance + kDeviceParameters.
inline constexpr std::string_view kDeviceEnumRoot = "SYSTEM\\CurrentControlSet\\Enum\\";
inline constexpr std::string_view kDeviceParameters = "\\Device Parameters";

}  // namespace lx70
