// The fixed pauses a line's workers asked their clock for, summed per line:
// the download job's step pauses, retry pauses, progress pacing and waits
// between looks for the stick's ports, the NV layer's pauses inside the job,
// and the port search's own pauses. Exchanges are not in it: they end when
// their answer is whole. An update against a stick that answers at once takes
// these pauses and nothing else, so their sum is the floor that no update
// goes below (the update benchmarks compare their runs with it).
//
// Threads: any; each line's worker adds to its own line.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "jobs/line_record.h"

namespace lx70 {

class PauseLedger {
 public:
  void Add(int line, std::uint32_t ms) {
    if (line < 0 || line >= kLineCount || ms == 0) return;
    Line& l = lines_[static_cast<std::size_t>(line)];
    l.totalMs.fetch_add(ms);
    l.count.fetch_add(1);
  }
  // Milliseconds of clock time the line's pauses asked for.
  std::uint64_t TotalMs(int line) const { return At(line).totalMs.load(); }
  // How many pauses of more than 0 ms they were.
  std::uint64_t Count(int line) const { return At(line).count.load(); }
  void Clear(int line) {
    Line& l = lines_.at(static_cast<std::size_t>(line));
    l.totalMs.store(0);
    l.count.store(0);
  }

 private:
  struct Line {
    std::atomic<std::uint64_t> totalMs{0};
    std::atomic<std::uint64_t> count{0};
  };
  const Line& At(int line) const { return lines_.at(static_cast<std::size_t>(line)); }
  std::array<Line, kLineCount> lines_{};
};

}  // namespace lx70
