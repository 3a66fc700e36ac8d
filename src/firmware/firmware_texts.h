// The texts the image set's check says to the user (see base/text_table.h).
// The English forms name the line; the German form does not.
#pragma once

#include <string_view>

#include "base/base_texts.h"
#include "base/text_table.h"

namespace lx70 {

enum class FirmwareText {
  PartitionUnopened,  // line number
  PartitionWrong,     // line number
};

inline constexpr auto kFirmwareTexts = std::to_array<TextRow<FirmwareText>>({
    {FirmwareText::PartitionUnopened, {"Line%d: can't open partition.mbn!", kGermanDownloadFailed}},
    {FirmwareText::PartitionWrong, {"Line%d: Open wrong partition.mbn! ", kGermanDownloadFailed}},
});
static_assert(InIdOrder(kFirmwareTexts));

constexpr std::string_view InLanguage(FirmwareText id, bool german) { return FormIn(kFirmwareTexts, id, german); }

}  // namespace lx70
