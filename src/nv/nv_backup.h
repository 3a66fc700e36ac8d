// The NV item backup that a download makes before it replaces the firmware:
// reads every item of the backup list from the stick and saves the records
// into the line's NV backup file.
//
// Runs on the line's job thread, the only user of the line's engine while the
// job runs. Progress goes from 10 towards 15. An item that is refused or gets
// no answer within the engine's time-outs is tried 3 times and then kept with
// its status and zero data; the backup goes on. A file error shows the
// file-error box and a status line with the cause code.
#pragma once

#include <string_view>

#include "nv/nv_context.h"

namespace lx70 {

// 1 when the file now holds the new backup. 0 when no item at all could be
// read (nothing is written) or when writing the file failed; either way an
// earlier file of that name is left as it was, because the records go to
// "<path>.tmp" first and are renamed into place only when complete.
int BackupNvItems(NvContext& context, std::string_view nvFilePath);

}  // namespace lx70
