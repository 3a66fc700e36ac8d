/*
 * Passes on the system's 16-bit language identifier unchanged, keeping no state.
 */
#include "platform/win32/locale_win.h"

#include <windows.h>

namespace lx70 {

std::uint16_t Win32Locale::SystemDefaultLanguage() { return GetSystemDefaultLangID(); }

}  // namespace lx70
