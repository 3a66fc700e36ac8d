// The texts the shared helpers say to the user (see base/text_table.h).
#pragma once

#include <string_view>

#include "base/text_table.h"

namespace lx70 {

// The German of every failed download, whatever the English of the case.
inline constexpr std::string_view kGermanDownloadFailed = "Download fehlgeschlagen";

enum class BaseText {
  DiskFull,
  DiskReadOnly,
};

inline constexpr auto kBaseTexts = std::to_array<TextRow<BaseText>>({
    {BaseText::DiskFull, {"The disk is full.", "Der Datenträger ist voll."}},
    {BaseText::DiskReadOnly, {"The disk is read-only.", "Der Datenträger ist schreibgeschützt."}},
});
static_assert(InIdOrder(kBaseTexts));

constexpr std::string_view InLanguage(BaseText id, bool german) { return FormIn(kBaseTexts, id, german); }

}  // namespace lx70
