// The service programming code setting (--spc or LX70_SPC). The code is a
// secret of the carrier: it is checked here and handed to the document, and
// never printed, logged or written anywhere.
#pragma once

#include <string>
#include <string_view>

#include "protocol/protocol_engine.h"  // kDefaultServiceCode

namespace lx70 {

inline constexpr std::string_view kServiceCodeRefusal =
    "The service programming code must be exactly six digits (0-9).";

// Exactly six ASCII digits.
bool ValidServiceCode(std::string_view code);

// The code to use: the command line's when given, else the environment's
// (LX70_SPC, passed in as environmentCode, null or empty when unset), else the
// default. false when the chosen text is not a valid code; *code is then
// left empty.
bool ChooseServiceCode(const std::string* commandLineCode, const char* environmentCode,
                       std::string* code);

}  // namespace lx70
