// Texts as the terminal's user reads them. Some of the updater's own status
// and box texts are Chinese: the terminal form shows their English or German
// meaning, and the action log keeps the original with the meaning beside it.
// The form's instructions speak of Windows versions, clicks and a duration
// measured on Windows PCs; in the terminal they are said on Linux's terms.
// The status history, the Win32 form and --auto keep every text as it is.
//
// Threads: pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lx70 {

// text with every Chinese phrase of the updater replaced by its meaning in
// the language; other texts unchanged.
std::string UserMeaning(std::string_view text, bool german);

// A status history with the meaning beside each line that holds a Chinese
// phrase: "打开文件失败! (open file failed!)".
std::string WithMeanings(std::string_view history, bool german);

// The terminal's wording of the form's instruction text in control, in the
// language; none where the form's own text holds.
std::optional<std::string_view> TerminalInstruction(int control, bool german);

}  // namespace lx70
