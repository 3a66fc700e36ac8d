// A Locale for tests: answers the language it was given (English, US by
// default). Threads: any.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/locale.h"

namespace lx70 {

class FakeLocale final : public Locale {
 public:
  explicit FakeLocale(std::uint16_t language = kLangEnglishUs) : language_(language) {}
  void Set(std::uint16_t language) { language_.store(language); }
  std::uint16_t SystemDefaultLanguage() override {
    reads_.fetch_add(1);
    return language_.load();
  }
  int Reads() const { return reads_.load(); }

 private:
  std::atomic<std::uint16_t> language_;
  std::atomic<int> reads_{0};
};

}  // namespace lx70
