// An updater machine in memory for the application's tests: virtual time,
// the in-memory simulated stick as serial devices and registry, an
// in-memory file system, a small image set carried as the program's
// embedded files, and fakes for the rest.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "firmware/image_catalogue.h"
#include "sim/stick_verdict.h"
#include "support/fake_machine.h"
#include "support/image_set_files.h"

namespace lx70::testing {

inline constexpr const char* kRigNvFile = "C:\\Program Files\\LX70 Updater\\\\Channel1.nvm";

// Small files with the shapes the job needs, and the connection manager's
// stop script.
inline std::map<std::string, Bytes> TinyImageSet() {
  std::map<std::string, Bytes> set =
      MakeImageSet({0x2468ACE, 2, 6, 3000, 5000, 20 * 1024 + 10, 2048, 12 * 1024, 2500, 4000});
  set["killsvr.bat"] = Bytes{'@', 'e', 'c', 'h', 'o', ' ', 'o', 'f', 'f'};
  return set;
}

// The machine before start-up: the program folder exists, the image set is
// only in the program's embedded files.
struct AppRig : FakeMachine {
  explicit AppRig(FaultScript faults = {}, std::uint16_t language = kLangEnglishUs,
                  StickConfig config = {})
      : FakeMachine(TinyImageSet(), nullptr, std::move(config), std::move(faults), language) {
    files.SetCurrentDirectory(kStartDirectory);
    files.AddFolder(kStartDirectory);
    files.SetProgramFilePath(kProgramFile);
    files.AddFolder("C:\\Program Files");
    files.AddFolder("C:\\Program Files\\LX70 Updater");
    AddResources();
    AddBitmaps();
  }

  static std::string WorkFile(std::string_view name) {
    return std::string(kWorkFolder) + "\\" + std::string(name);
  }
};

// A temporary stream whose text can be read back.
class Transcript {
 public:
  Transcript() : file_(std::tmpfile()) {
    // The Windows runtime makes its temporary files by a counter in one
    // folder, which test programs running side by side under Wine can
    // collide on; a file of our own naming takes over then.
    std::random_device random;
    for (int attempt = 0; file_ == nullptr && attempt < 100; ++attempt) {
      std::error_code error;
      const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
      if (error) break;
      const std::filesystem::path candidate = folder / ("lx70-transcript-" + std::to_string(random()) + ".txt");
      if (std::filesystem::exists(candidate, error)) continue;
      file_ = std::fopen(candidate.string().c_str(), "w+b");
      if (file_ != nullptr) path_ = candidate;
    }
    if (file_ == nullptr) std::abort();  // a test without its transcript would only crash later
  }
  ~Transcript() {
    if (file_ != nullptr) std::fclose(file_);
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove(path_, ignored);
  }
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  std::FILE* Stream() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
    std::fseek(file_, 0, SEEK_END);
    return text;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    const std::string text = Text();
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

 private:
  std::FILE* file_;
  std::filesystem::path path_;
};

}  // namespace lx70::testing
