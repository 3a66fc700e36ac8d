// The document-wide NV policy: whether a download saves and restores the NV
// items, from which file, and whether the IMEI item goes back too.
#pragma once

#include <cstdint>

namespace lx70 {

enum class NvPolicy : std::int32_t {
  NoBackup = 0,          // no backup, no restore
  RestoreRfOnly = 1,     // backup; restore all but items 550 and 4051
  RestoreRfAndImei = 2,  // backup; restore everything saved (the default)
  LoadDefaultFile = 3,   // no backup; restore from line 1's default NV file
};

}  // namespace lx70
