#include "link/answer_wait.h"

#include <algorithm>
#include <string_view>

#include "link/framing.h"

namespace lx70 {
namespace {

bool EndsWith(const std::uint8_t* data, std::size_t length, std::string_view tail) {
  return length >= tail.size() &&
         std::equal(tail.begin(), tail.end(), data + (length - tail.size()),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

bool AnswerIsWhole(AnswerEnd end, const std::uint8_t* data, std::size_t length) {
  switch (end) {
    case AnswerEnd::ClosingFlag:
      // A lone flag (or a run of them) is a frame's start, not its end.
      return length >= 2 && data[length - 1] == kFlagByte &&
             std::any_of(data, data + length - 1, [](std::uint8_t b) { return b != kFlagByte; });
    case AnswerEnd::ResultLine:
      return EndsWith(data, length, "\r\nOK\r\n") || EndsWith(data, length, "\r\nERROR\r\n");
  }
  return false;
}

Answer AwaitAnswer(SerialPort& port, Clock& clock, const AnswerRule& rule, const AnswerStart& start,
                   std::uint8_t* buffer, std::size_t capacity) {
  Answer answer;
  const std::size_t before = start.queuedBefore;
  const std::uint32_t startTick = start.tick;
  std::size_t seen = 0;  // bytes read plus bytes still queued, at the last growth
  std::uint32_t lastGrowth = startTick;
  std::uint32_t gapMs = rule.gapMs;
  for (;;) {
    std::size_t queued = port.BytesWaiting();
    std::size_t n = 0;
    if (queued > 0 && answer.length < capacity) {
      n = port.Read(buffer + answer.length, capacity - answer.length);
      answer.length += n;
      queued = n < queued ? queued - n : 0;
    }
    const std::size_t total = answer.length + queued;
    const std::uint32_t now = clock.TickCount();
    if (total > seen) {
      // An answer still growing earns a longer gap; one that is quiet does
      // not, so the quiet time always catches up with it.
      if (seen > 0) gapMs += rule.gapGrowthMs;
      seen = total;
      lastGrowth = now;
    }
    answer.overflow = queued > 0 && answer.length == capacity;
    if (!answer.overflow && total > before && AnswerIsWhole(rule.end, buffer, answer.length)) {
      answer.complete = true;
      return answer;
    }
    const std::uint32_t elapsed = now - startTick;
    const std::uint32_t quiet = now - lastGrowth;
    if (seen > 0 && quiet >= gapMs) return answer;
    if (elapsed > rule.timeoutMs) return answer;

    // Until the first byte, wait out the time-out; then one gap at a time.
    std::uint32_t bound = rule.timeoutMs - elapsed + 1;
    if (seen > 0) bound = std::min(bound, gapMs - quiet);
    // Input still queued after a read that took some: read on at once. A
    // full buffer (or a read that takes nothing) leaves input queued, which
    // would end the port's wait at once: watch the queue on the clock then.
    if (queued > 0 && n > 0 && !answer.overflow) continue;
    // A channel that wakes without input must not make this loop spin.
    const bool arrived = queued == 0 && port.WaitForInput(bound) && port.BytesWaiting() > 0;
    if (!arrived) {
      const std::uint32_t waited = clock.TickCount() - now;
      if (waited < bound) clock.Sleep(bound - waited);
    }
  }
}

}  // namespace lx70
