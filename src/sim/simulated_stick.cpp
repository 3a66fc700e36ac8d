/*
 * Models one stick as a state machine driven by the caller's clock. Bytes enter through Receive,
 * are cut into frames or text lines and classified, and Dispatch applies a matching fault, runs
 * the handler for the current mode and queues the answer with a due time until TakeOutputs hands
 * it over. Restarts wait in pending_ until Advance carries them out through Vanish and Appear,
 * which both raise the generation. Nothing here locks or reads a clock, so callers must serialise
 * their calls and pass times that do not go back.
 */
#include "sim/simulated_stick.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "link/framing.h"
#include "sim/at_modem.h"
#include "sim/diag_firmware.h"
#include "sim/dmss_downloader.h"
#include "sim/flash_programmer.h"

namespace lx70 {
namespace {

// The transcript keeps only this many leading bytes of a request and of its answer, next to their
// full lengths.
constexpr std::size_t kTranscriptBytes = 48;
constexpr std::size_t kWireLogBytes = 16;
constexpr std::string_view kTextProbe = "AT$LXDMG";

// These commands have their own latency, and only their acknowledgements can be held back by a
// batch fault.
bool IsStreamWriteCommand(StickCommand c) {
  return c == StickCommand::StreamWrite || c == StickCommand::StreamProbe;
}

// Relies on the enum order: the AT commands must stay together between AtGmr and AtOther.
bool IsAtCommand(StickCommand c) { return c >= StickCommand::AtGmr && c <= StickCommand::AtOther; }

// Frames payload; with corrupt set the check bytes are deliberately wrong.
void FrameInto(const Bytes& payload, bool leadingFlag, bool corrupt, Bytes* out) {
  out->resize(MaxFrameSize(payload.size()));
  if (!corrupt) {
    out->resize(EncodeFrame(payload.data(), payload.size(), leadingFlag, out->data(), out->size()));
    return;
  }
  // Built by hand because EncodeFrame puts in the right check bytes. Flipping the lowest bit of
  // each, so that 0x1234 becomes 0x1335, ensures a mismatch while flags and escaping stay correct:
  // the receiver finds the frame and then rejects it.
  std::uint16_t fcs = static_cast<std::uint16_t>(~FcsUpdate(kFcsInit, payload.data(), payload.size()));
  fcs ^= 0x0101;
  std::size_t n = 0;
  auto put = [&](std::uint8_t b) {
    if (b == kFlagByte || b == kEscapeByte) {
      (*out)[n++] = kEscapeByte;
      (*out)[n++] = static_cast<std::uint8_t>(b ^ kEscapeXor);
    } else {
      (*out)[n++] = b;
    }
  };
  if (leadingFlag) (*out)[n++] = kFlagByte;
  for (std::uint8_t b : payload) put(b);
  // The check bytes go low byte first and through the same escaping, otherwise one equal to the
  // flag would end the frame early.
  put(static_cast<std::uint8_t>(fcs & 0xFF));
  put(static_cast<std::uint8_t>(fcs >> 8));
  (*out)[n++] = kFlagByte;
  out->resize(n);
}

// FNV-1a over the whole message, so a wire log line stands for every byte.
std::uint64_t WireHash(const std::uint8_t* data, std::size_t length) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 1099511628211ULL;
  return h;
}

// Three bytes 01 02 03 give "3:010203"; a message longer than kWireLogBytes shows its first bytes
// and then the hash of the whole.
std::string WireText(const std::uint8_t* data, std::size_t length) {
  std::string out = Format("%zu:", length);
  for (std::size_t i = 0; i < std::min(length, kWireLogBytes); ++i) out += Format("%02X", data[i]);
  if (length > kWireLogBytes) out += Format("..%016llX", static_cast<unsigned long long>(WireHash(data, length)));
  return out;
}

}  // namespace

std::string_view StickPortName(StickPort port) { return port == StickPort::Diag ? "diag" : "modem"; }

StickState::StickState(const StickConfig& c)
    : config(c),
      versions(c.versions),
      buildText(c.buildText),
      diagMode(c.diagMode),
      flagAA(c.flagAA),
      autorun(c.autorun),
      nv(c.nvSeed, c.factorySeed, c.heldItems, c.inactiveItems, c.writeProtectedItems),
      ram(c.ramBase, c.ramSize) {
  // Keeps the list from being empty, since the first enumeration reads entry 0 and Appear divides
  // by the size.
  if (config.portSequence.empty()) config.portSequence.push_back(StickPorts{});
}

// The stick starts plugged in without going through Appear, so no event is sent for the first
// enumeration: onEvent can be assigned only once the object exists.
SimulatedStick::SimulatedStick(StickConfig config, FaultScript faults)
    : state_(config), faults_(std::move(faults)) {
  presence_.present = true;
  presence_.mode = StickMode::Normal;
  presence_.ports = state_.config.portSequence[0];
  presence_.generation = 1;
  enumerations_ = 1;
  // LX70_SIM_WIRE_LOG=BASE appends each exchange to BASE-<ESN>.wire: one file
  // per stick, without times, so two runs of one scenario compare with diff.
  if (const char* base = std::getenv("LX70_SIM_WIRE_LOG"); base && *base) {
    wireLog_.open(std::string(base) + Format("-%08X.wire", state_.config.esn), std::ios::app);
  }
}

// Covers restarts only; queued answers carry their own due times. A present stick waits for its
// vanishing, an absent one for its return, which may be kNever.
std::uint64_t SimulatedStick::NextEventMs() const {
  if (!pending_.active) return kNever;
  return presence_.present ? pending_.vanishAt : pending_.appearAt;
}

// A late call can do both steps at once: with vanishAt 100, appearAt 300 and now 500 the stick
// vanishes and reappears, and the generation rises by two. If appearAt is kNever, the stick stays
// away until PlugIn.
void SimulatedStick::Advance(std::uint64_t now) {
  if (!pending_.active) return;
  if (presence_.present && now >= pending_.vanishAt) Vanish(pending_.vanishAt);
  if (!presence_.present && pending_.appearAt != kNever && now >= pending_.appearAt) {
    pending_.active = false;
    Appear(pending_.into);
  }
}

// Anything already due happens first. The pending restart is then cleared before Vanish, so the
// stick does not return by itself and a final reset that was still waiting is not counted as a
// completed update.
void SimulatedStick::Unplug(std::uint64_t now) {
  Advance(now);
  pending_ = PendingRestart{};
  if (presence_.present) Vanish(now);
}

// Starts the normal firmware whatever mode the stick was in, and drops a scheduled return that
// would otherwise bring it up a second time.
void SimulatedStick::PlugIn(std::uint64_t now) {
  Advance(now);
  if (presence_.present) return;
  pending_ = PendingRestart{};
  Appear(StickMode::Normal);
}

bool SimulatedStick::PortExists(StickPort port) const {
  if (!presence_.present) return false;
  return port == StickPort::Diag ? presence_.ports.diag != 0 : presence_.ports.modem != 0;
}

void SimulatedStick::Receive(StickPort port, const std::uint8_t* data, std::size_t length,
                             std::uint64_t now) {
  // A restart that is already due takes effect first, so the bytes meet the new mode or are
  // dropped with a vanished port.
  Advance(now);
  if (!PortExists(port) || length == 0) return;
  Bytes& rx = port == StickPort::Diag ? rxDiag_ : rxModem_;
  rx.insert(rx.end(), data, data + length);
  if (port == StickPort::Diag) {
    ParseDiag(now);
  } else {
    ParseModem(now);
  }
}

// Handles every complete message in the buffer and keeps an unfinished tail for the next call. A
// handled message can make the stick vanish, which empties rxDiag_; the changed generation then
// forces a return, because the erase at the end would use a pos beyond the buffer.
void SimulatedStick::ParseDiag(std::uint64_t now) {
  const std::uint64_t generation = presence_.generation;
  std::size_t pos = 0;
  while (pos < rxDiag_.size()) {
    // The normal firmware also takes the plain-text "AT$LXDMG" probe; no
    // DIAG frame starts with "AT" (0x41 is followed by digits).
    const std::uint8_t first = rxDiag_[pos];
    if (presence_.mode == StickMode::Normal && (first == 'A' || first == 'a')) {
      // A lone A may begin the probe or a frame, so the decision waits for the next byte. An AT
      // line without its carriage return also stays buffered from its first letter.
      if (pos + 1 >= rxDiag_.size()) break;
      const std::uint8_t second = rxDiag_[pos + 1];
      if (second == 'T' || second == 't') {
        auto cr = std::find(rxDiag_.begin() + static_cast<std::ptrdiff_t>(pos), rxDiag_.end(), '\r');
        if (cr == rxDiag_.end()) break;
        const std::size_t end = static_cast<std::size_t>(cr - rxDiag_.begin());
        const std::string line(rxDiag_.begin() + static_cast<std::ptrdiff_t>(pos),
                               rxDiag_.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end + 1;
        HandleText(StickPort::Diag, line, now);
        if (presence_.generation != generation) return;
        continue;
      }
    }
    auto flag = std::find(rxDiag_.begin() + static_cast<std::ptrdiff_t>(pos), rxDiag_.end(), kFlagByte);
    if (flag == rxDiag_.end()) break;
    const std::size_t end = static_cast<std::size_t>(flag - rxDiag_.begin());
    const std::size_t start = pos;
    pos = end + 1;
    if (end == start) continue;  // a leading flag, or flags back to back
    // The frame is passed with its closing flag but without an opening one.
    HandleFrame(StickPort::Diag, rxDiag_.data() + start, end - start + 1, now);
    if (presence_.generation != generation) return;
  }
  rxDiag_.erase(rxDiag_.begin(), rxDiag_.begin() + static_cast<std::ptrdiff_t>(pos));
}

// Lines end at a carriage return. With CR LF endings the line feed arrives at the start of the
// next line, where it is skipped. As in ParseDiag, a changed generation means the buffer was
// cleared and must not be erased again.
void SimulatedStick::ParseModem(std::uint64_t now) {
  const std::uint64_t generation = presence_.generation;
  std::size_t pos = 0;
  while (pos < rxModem_.size()) {
    auto cr = std::find(rxModem_.begin() + static_cast<std::ptrdiff_t>(pos), rxModem_.end(), '\r');
    if (cr == rxModem_.end()) break;
    const std::size_t end = static_cast<std::size_t>(cr - rxModem_.begin());
    std::size_t start = pos;
    while (start < end && (rxModem_[start] == '\n' || rxModem_[start] == ' ')) ++start;
    const std::string line(rxModem_.begin() + static_cast<std::ptrdiff_t>(start),
                           rxModem_.begin() + static_cast<std::ptrdiff_t>(end));
    pos = end + 1;
    // In the download modes lines are consumed without an answer.
    if (line.empty() || presence_.mode != StickMode::Normal) continue;
    HandleText(StickPort::Modem, line, now);
    if (presence_.generation != generation) return;
  }
  rxModem_.erase(rxModem_.begin(), rxModem_.begin() + static_cast<std::ptrdiff_t>(pos));
}

void SimulatedStick::HandleText(StickPort port, std::string_view line, std::uint64_t now) {
  StickRequest request;
  // The request only points into the line, so it must not be kept beyond this call.
  request.payload = reinterpret_cast<const std::uint8_t*>(line.data());
  request.length = line.size();
  if (port == StickPort::Modem) {
    request.command = ClassifyAt(line, &request.argument);
  } else {
    // Other text on the diagnostic port is noise to the DIAG task.
    if (!EqualsIgnoreCase(line, kTextProbe)) return;
    request.command = StickCommand::DiagTextProbe;
  }
  Dispatch(port, request, now);
}

void SimulatedStick::HandleFrame(StickPort port, std::uint8_t* frame, std::size_t length,
                                 std::uint64_t now) {
  // Decoding overwrites its input, so it works on a copy; a bad frame can then still be recorded
  // as it arrived, less its closing flag.
  scratch_.assign(frame, frame + length);
  const DecodeResult decoded = DecodeFrame(scratch_.data(), scratch_.size(), false);
  StickRequest request;
  // Read for each frame, because an earlier frame in the same buffer may have switched the
  // downloader to the programmer.
  const StickMode mode = presence_.mode;
  // A usable frame has at least one command byte and the two check bytes that are subtracted
  // below.
  if (!decoded.ok || decoded.length < 3) {
    request.payload = frame;
    request.length = length - 1;
    request.command = mode == StickMode::Normal ? StickCommand::DiagBadFrame
                      : mode == StickMode::Dmss ? StickCommand::DmssBadFrame
                                                : StickCommand::StreamBadFrame;
  } else {
    request.payload = scratch_.data();
    request.length = decoded.length - 2;
    switch (mode) {
      case StickMode::Normal:
        request.command = ClassifyDiag(request.payload, request.length, &request.argument);
        break;
      case StickMode::Dmss:
        request.command = ClassifyDmss(request.payload, request.length);
        break;
      case StickMode::Programmer:
        request.command = ClassifyStream(state_, request.payload, request.length, &request.argument);
        break;
    }
  }
  Dispatch(port, request, now);
}

std::uint32_t SimulatedStick::LatencyFor(StickCommand command) const {
  if (IsStreamWriteCommand(command)) return state_.config.streamWriteLatencyMs;
  if (IsAtCommand(command)) return state_.config.atLatencyMs;
  return state_.config.answerLatencyMs;
}

// Builds the error answer of the running firmware without executing the command, so the stick's
// state stays as it was. The rule's value is cut to 8 bits for DIAG and 16 bits for the
// downloader, and is not used for AT commands.
void SimulatedStick::FaultReply(const FaultRule& rule, const StickRequest& request, StickReply* reply) const {
  const std::string_view line(reinterpret_cast<const char*>(request.payload), request.length);
  switch (presence_.mode) {
    case StickMode::Normal:
      if (IsAtCommand(request.command)) {
        reply->text = true;
        reply->payload = AtErrorReply(line);
      } else {
        reply->payload = DiagErrorPayload(static_cast<std::uint8_t>(rule.value), request.payload, request.length);
      }
      return;
    case StickMode::Dmss:
      reply->payload = DmssNakPayload(static_cast<std::uint16_t>(rule.value));
      return;
    case StickMode::Programmer:
      reply->payload = StreamErrorPayload(rule.value);
      return;
  }
}

// Every request passes through here once. The Vanish, Nak and Error faults keep it from the
// handler; under the others the handler still runs, so a dropped or corrupted answer can belong to
// a command that did take effect.
void SimulatedStick::Dispatch(StickPort port, StickRequest request, std::uint64_t now) {
  const StickCommand command = request.command;
  ++counts_[static_cast<std::size_t>(command)];
  const bool streamWrite = IsStreamWriteCommand(command);
  // Acknowledgements held back by a batch go out ahead of any other answer.
  if (!streamWrite) FlushHeldAcks(now);

  const FaultRule* rule = faults_.Match(command, request.argument);
  // Without a rule the action is a mere placeholder, so each test of it must check rule first.
  const FaultAction action = rule ? rule->action : FaultAction::Drop;
  const char* faultName = rule ? FaultActionName(action).data() : nullptr;

  if (rule && action == FaultAction::Vanish) {
    Record(port, request, {}, faultName, now);
    // A restart already under way keeps its target mode. Otherwise the normal firmware returns as
    // itself, and both download modes return in the downloader, since the programmer is lost with
    // the RAM.
    const StickMode into = pending_.active ? pending_.into
                           : presence_.mode == StickMode::Normal ? StickMode::Normal
                                                                 : StickMode::Dmss;
    pending_ = PendingRestart{true, now, rule->never ? kNever : now + state_.config.reappearAfterMs, into, false};
    Vanish(now);
    return;
  }

  const StickMode mode = presence_.mode;
  StickReply reply;
  if (rule && (action == FaultAction::Nak || action == FaultAction::Error)) {
    FaultReply(*rule, request, &reply);
  } else {
    // The handler still runs and is given the status to refuse with.
    if (rule && action == FaultAction::Refuse) request.refuseStatus = static_cast<std::uint16_t>(rule->value);
    if (IsAtCommand(command)) {
      HandleAt(state_, request, &reply);
    } else if (mode == StickMode::Normal) {
      HandleDiag(state_, request, &reply);
    } else if (mode == StickMode::Dmss) {
      HandleDmss(state_, request, &reply);
    } else {
      HandleStream(state_, request, &reply);
    }
  }

  // Mode changes that need no re-enumeration.
  if (command == StickCommand::DmssGo && mode == StickMode::Dmss && reply.payload.size() == 1 &&
      reply.payload[0] == kDmssAck) {
    presence_.mode = StickMode::Programmer;
    reply.events.push_back("mode programmer");
  }
  // Taken only once, so after a repeated attempt it still holds the items as they were before the
  // first entry into download mode.
  if (reply.restart == StickRestart::Dmss && !state_.nvBefore) state_.nvBefore = state_.nv;
  // Remembered until the next Appear, which decides from it whether a final reset is to be
  // expected.
  if (command == StickCommand::StreamReset && reply.restart != StickRestart::None) streamResetDone_ = true;
  for (const std::string& e : reply.events) Event(e);

  Bytes wire;
  if (!reply.silent) {
    if (reply.text) {
      wire = std::move(reply.payload);
    } else {
      FrameInto(reply.payload, mode != StickMode::Normal, rule && action == FaultAction::CorruptFcs, &wire);
    }
  }
  const std::uint32_t extra = rule && action == FaultAction::Delay ? rule->value : 0;
  const int p = port == StickPort::Diag ? 0 : 1;
  // Answers on one port never overtake each other: if the last one is due at 500, a request at 480
  // with 10 ms latency is answered at 500, not 490. A delay therefore also pushes back the answers
  // behind it, and a dropped or silent answer still takes its place in the order.
  const std::uint64_t due = std::max(now + LatencyFor(command) + extra, lastDue_[p]);
  lastDue_[p] = due;
  const bool dropped = rule && action == FaultAction::Drop;
  if (!dropped && !wire.empty()) answerMs_ += due - now;
  Record(port, request, dropped ? Bytes{} : wire, faultName, now);

  // The count includes the current acknowledgement: with a value of 3, this one and the next two
  // are held, and the third releases all of them as one output at its own due time. A rule that
  // matches during a running batch does not restart the count.
  if (rule && action == FaultAction::Batch && batchLeft_ == 0) batchLeft_ = rule->value;
  if (!dropped && !wire.empty()) {
    if (streamWrite && batchLeft_ > 0) {
      heldAcks_.insert(heldAcks_.end(), wire.begin(), wire.end());
      if (--batchLeft_ == 0) {
        Emit(port, due, std::move(heldAcks_));
        // A moved-from vector has no guaranteed content, so it is emptied explicitly before the
        // next batch.
        heldAcks_.clear();
      }
    } else {
      Emit(port, due, std::move(wire));
    }
  }
  if (reply.restart != StickRestart::None) {
    // A DIAG reset finishes an update only if Appear has marked it as awaited; the counting itself
    // happens in Vanish.
    const bool finalReset = command == StickCommand::DiagReset && awaitingFinalReset_;
    ScheduleRestart(reply.restart, due, finalReset);
  }
}

// The generation lets the receiver discard an answer whose enumeration has since ended.
void SimulatedStick::Emit(StickPort port, std::uint64_t due, Bytes bytes) {
  outputs_.push_back(StickOutput{port, due, presence_.generation, std::move(bytes)});
}

// Ends a batch early, so that acknowledgements short of the full count are not held forever once
// the host moves on to another command. Held bytes come from frames, which arrive only on the
// diagnostic port, hence the fixed port and lastDue_[0].
void SimulatedStick::FlushHeldAcks(std::uint64_t now) {
  if (heldAcks_.empty()) {
    batchLeft_ = 0;
    return;
  }
  const std::uint64_t due = std::max(now + state_.config.streamWriteLatencyMs, lastDue_[0]);
  lastDue_[0] = due;
  Emit(StickPort::Diag, due, std::move(heldAcks_));
  heldAcks_.clear();
  batchLeft_ = 0;
}

// Appends to *out without clearing it and hands over each output once.
void SimulatedStick::TakeOutputs(std::vector<StickOutput>* out) {
  for (StickOutput& o : outputs_) out->push_back(std::move(o));
  outputs_.clear();
}

// Counts from the answer's due time, so the answer falls due before the ports go. An answer due at
// 100 with 50 ms to vanish and 200 ms to reappear gives 150 and 350.
void SimulatedStick::ScheduleRestart(StickRestart restart, std::uint64_t answerDue, bool finalReset) {
  if (pending_.active) return;  // already on its way down
  pending_.active = true;
  pending_.vanishAt = answerDue + state_.config.vanishAfterMs;
  pending_.appearAt = pending_.vanishAt + state_.config.reappearAfterMs;
  pending_.into = restart == StickRestart::Dmss ? StickMode::Dmss : StickMode::Normal;
  pending_.finalReset = finalReset;
}

// Whatever is in flight is lost with the ports: partial input, held acknowledgements and outputs
// nobody has taken yet. The firmware state is left alone until Appear.
void SimulatedStick::Vanish(std::uint64_t) {
  presence_.present = false;
  ++presence_.generation;
  rxDiag_.clear();
  rxModem_.clear();
  heldAcks_.clear();
  batchLeft_ = 0;
  outputs_.clear();
  Event("ports gone");
  // The update counts as complete when the ports go down for the final reset, not when they
  // return; clearing both marks keeps it from being counted twice.
  if (pending_.finalReset) {
    pending_.finalReset = false;
    awaitingFinalReset_ = false;
    ++updatesCompleted_;
    Event(Format("update %d complete", updatesCompleted_));
  }
}

void SimulatedStick::Appear(StickMode mode) {
  StickState& s = state_;
  ++portIndex_;
  ++enumerations_;
  // Each appearance moves on to the next entry and wraps round at the end, so a list with one
  // entry keeps its port numbers.
  StickPorts ports = s.config.portSequence[portIndex_ % s.config.portSequence.size()];
  if (mode != StickMode::Normal && !s.config.modemPortInDownloadMode) ports.modem = 0;
  presence_.present = true;
  presence_.mode = mode;
  presence_.ports = ports;
  ++presence_.generation;
  rxDiag_.clear();
  rxModem_.clear();

  // A restart loses everything that lives in RAM.
  s.offline = false;
  s.challengeIssued = false;
  s.challengeAnswered = false;
  s.ram.Clear();
  s.phase = ProgrammerPhase::Idle;
  s.openType = -1;
  for (auto& [type, image] : s.images) {
    if (image.open) image.open = false;  // left incomplete
  }
  // New firmware takes over only at a normal start; a restart into the downloader leaves the old
  // versions in place. The newFirmware test makes the switch happen once.
  if (mode == StickMode::Normal && s.modemImageWritten && !s.newFirmware) {
    s.newFirmware = true;
    s.versions = s.config.newVersions;
    s.buildText = s.config.newBuildText;
  }
  // After a reset by the programmer, the first normal start expects one more DIAG reset only if
  // new firmware is running. A return into the downloader just drops the mark.
  if (mode == StickMode::Normal && streamResetDone_) awaitingFinalReset_ = s.newFirmware;
  streamResetDone_ = false;

  std::string line = Format("ports COM%d (diag)", ports.diag);
  if (ports.modem != 0) line += Format(" COM%d (modem)", ports.modem);
  Event(line);
  Event(std::string("mode ") + std::string(StickModeName(mode)) +
        (mode == StickMode::Normal && s.newFirmware ? ", new firmware" : ""));
}

// The answer is the bytes meant for the wire, empty when a fault swallowed them. Acknowledgements
// held by a batch are recorded here with their own request, before they are emitted.
void SimulatedStick::Record(StickPort port, const StickRequest& request, const Bytes& answer,
                            const char* fault, std::uint64_t now) {
  if (wireLog_.is_open()) {
    wireLog_ << StickPortName(port) << ' ' << StickModeName(presence_.mode) << ' ' << CommandName(request.command)
             << ' ' << WireText(request.payload, request.length) << " -> " << WireText(answer.data(), answer.size())
             << (fault ? " fault " : "") << (fault ? fault : "") << '\n';
    // Flushed after each line, so the log is complete up to the last exchange even if the process
    // is killed.
    wireLog_.flush();
  }
  if (state_.config.transcriptLimit == 0) return;
  TranscriptEntry entry;
  // At the limit the oldest entry is recycled, which lets its buffers be used again; every field
  // is therefore overwritten below.
  if (transcript_.size() >= state_.config.transcriptLimit) {
    entry = std::move(transcript_.front());
    transcript_.pop_front();
  }
  entry.timeMs = now;
  entry.port = port;
  entry.mode = presence_.mode;
  entry.command = request.command;
  entry.requestLength = request.length;
  entry.request.assign(request.payload, request.payload + std::min(request.length, kTranscriptBytes));
  entry.answerLength = answer.size();
  entry.answer.assign(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(std::min(answer.size(), kTranscriptBytes)));
  entry.fault = fault ? fault : "";
  transcript_.push_back(std::move(entry));
}

// The sink runs in the middle of a state change, so it must not call back into methods that alter
// the stick.
void SimulatedStick::Event(const std::string& line) {
  if (onEvent) onEvent(line);
}

// Commands that were never seen are left out.
std::map<std::string, std::uint64_t> SimulatedStick::Counts() const {
  std::map<std::string, std::uint64_t> out;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] != 0) out[std::string(CommandName(static_cast<StickCommand>(i)))] = counts_[i];
  }
  return out;
}

}  // namespace lx70
