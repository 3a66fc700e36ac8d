// Which stick belongs to which line: sticks are matched to lines by the
// place on the bus they are plugged into (discovery/stick_places.h). The
// first stick found takes the lowest free line and keeps it for as long as
// it stays in its place; a line whose job runs keeps its place even while
// its stick is away (re-enumerating in another mode), so no other stick can
// take the line, and no job ever looks at another place than its own. A
// stick for which no line is free waits until one is.
//
// A line is freed when its stick is no longer listed and no job holds it.
//
// Threads: any; every look runs under the object's lock, so the lines'
// port searches and jobs see one assignment.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discovery/stick_places.h"
#include "jobs/line_record.h"
#include "platform/registry.h"

namespace lx70 {

class LinePlaces {
 public:
  struct Look {
    bool found = false;  // the line's stick is listed now, with its diagnostic port
    std::int32_t diagPort = 0;
    std::int32_t dataPort = 0;
  };

  // Lines 0 .. count-1 take sticks (1 to kLineCount; one by default).
  void SetLinesInUse(int count);
  int LinesInUse() const;

  // Reads the registry and applies what it lists (Apply).
  Look LookFor(Registry& registry, int line);
  // One look with the sticks listed now: lines whose stick is gone are freed
  // unless held, sticks without a line take the lowest free lines in
  // listing order, and the line's own stick is described.
  Look Apply(const std::vector<ListedStick>& listed, int line);

  // A job holds its line from its start to its end.
  void Hold(int line, bool held);
  // The line's place; none while the line is free.
  std::optional<std::string> PlaceOf(int line) const;
  // The line of a place; -1 when no line has it.
  int LineOf(const std::string& place) const;
  // The places of the last look whose sticks wait for a free line.
  std::vector<std::string> Waiting() const;

 private:
  Look ApplyLocked(const std::vector<ListedStick>& listed, int line);

  struct Slot {
    bool assigned = false;
    bool held = false;
    std::string place;
  };

  mutable std::mutex mutex_;
  std::array<Slot, kLineCount> slots_{};
  int linesInUse_ = 1;
  std::vector<std::string> waiting_;
};

}  // namespace lx70
