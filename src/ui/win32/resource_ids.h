// Resource ids of the Windows program beside the form's bitmaps and icons
// (ui/control_ids.h) and the embedded files. Shared by the program and the
// build-time tool that writes its resource scripts.
#pragma once

namespace lx70::win32_resource {

inline constexpr int kFormDialog = 101;      // the main form, a dialog template
inline constexpr int kFrame = 128;           // the frame's icon and accelerator table
inline constexpr int kSaveCommand = 0xE103;  // the framework's File Save command (Ctrl+S)

}  // namespace lx70::win32_resource
