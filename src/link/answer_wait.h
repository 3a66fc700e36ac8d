// The one wait for an answer after a request has been written, shared by
// every exchange (DIAG, DMSS download, streaming download, stream writes,
// AT commands). It reads the answer as it arrives and ends as soon as the
// answer is whole:
//   - framed answers: the bytes end with the closing flag 0x7E after at
//     least one other byte (several frames in a row end the same way);
//   - AT replies: the text ends with a final result line, "\r\nOK\r\n" or
//     "\r\nERROR\r\n".
// An answer that has stopped growing for one gap (the exchange's poll
// interval) is taken as it stands, so a cut-off answer reaches its decoder
// and fails there. No byte within the time-out is no answer.
//
// Time goes through the Clock; the port's WaitForInput does the sleeping.
// Bytes queued before the wait began (a stream write keeps them) count as
// part of the answer, but cannot end it on their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/serial_port.h"
#include "platform/clock.h"

namespace lx70 {

enum class AnswerEnd {
  ClosingFlag,  // DIAG, DMSS, streaming frames
  ResultLine,   // AT replies
};

struct AnswerRule {
  AnswerEnd end = AnswerEnd::ClosingFlag;
  // From the start of the wait; no byte by then means no answer.
  std::uint32_t timeoutMs = 0;
  // An answer that has not grown for this long is taken as it stands.
  std::uint32_t gapMs = 0;
  // Added to the gap each time a started answer grows (the stream write's
  // growing poll).
  std::uint32_t gapGrowthMs = 0;
};

struct Answer {
  std::size_t length = 0;  // bytes read into the buffer
  bool complete = false;   // ended by its end mark, not by a gap or the time-out
  bool overflow = false;   // more arrived than the buffer holds; the rest stays queued
};

// True when the bytes form a whole answer by the rule's end mark.
bool AnswerIsWhole(AnswerEnd end, const std::uint8_t* data, std::size_t length);

struct AnswerStart {
  std::uint32_t tick = 0;         // the clock's tick count at the write
  std::size_t queuedBefore = 0;   // input kept queued across the write (stream writes)
};

// Waits from the write for the answer and reads it into buffer (at most
// capacity bytes).
Answer AwaitAnswer(SerialPort& port, Clock& clock, const AnswerRule& rule, const AnswerStart& start,
                   std::uint8_t* buffer, std::size_t capacity);

}  // namespace lx70
