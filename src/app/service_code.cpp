/*
 * Picks the service code by precedence and hands it on only when it is exactly six ASCII digits.
 */
#include "app/service_code.h"

namespace lx70 {

bool ValidServiceCode(std::string_view code) {
  if (code.size() != 6) return false;
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ChooseServiceCode(const std::string* commandLineCode, const char* environmentCode,
                       std::string* code) {
  std::string chosen(kDefaultServiceCode);
  // A code given on the command line but empty still counts as chosen, so it is refused without a
  // fallback.
  if (commandLineCode != nullptr) {
    chosen = *commandLineCode;
  } else if (environmentCode != nullptr && *environmentCode != 0) {  // set but empty means unset
    chosen = environmentCode;
  }
  code->clear();
  if (!ValidServiceCode(chosen)) return false;
  *code = std::move(chosen);
  return true;
}

}  // namespace lx70
