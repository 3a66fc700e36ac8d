// COM ports on Windows: CreateFile overlapped, DCB from the settings text,
// driver queues, event mask and time-outs, PurgeComm, ClearCommError.
#include "platform/win32/serial_channel_win.h"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/win32/wide_text.h"

namespace lx70 {
namespace {

constexpr DWORD kQueueSize = 4096;
// Clear-to-send, data-set-ready, receive-line-signal-detect and break, as
// the port has always had them, plus a received character: WaitForInput
// waits for EV_RXCHAR. The line events only end a wait early.
constexpr DWORD kEventMask = EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_BREAK;
static_assert(kEventMask == 0x79, "event mask");

// The one place where GetLastError becomes a SerialError.
SerialError SerialErrorFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_READY:
      return SerialError::NotFound;
    // A COM port that another process has open (it is never shared) reports
    // access denied to the second opener, so this is "busy", not a
    // permission problem.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return SerialError::Busy;
    case ERROR_INVALID_PARAMETER:
      return SerialError::BadSettings;
    default:
      return SerialError::Io;
  }
}

// An owned kernel handle; null and INVALID_HANDLE_VALUE both mean none.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~OwnedHandle() {
    if (h_ != nullptr) CloseHandle(h_);
  }
  OwnedHandle(OwnedHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&&) = delete;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

class Win32SerialChannel final : public SerialChannel {
 public:
  Win32SerialChannel(OwnedHandle port, OwnedHandle readEvent, OwnedHandle writeEvent,
                     OwnedHandle waitEvent, double timeScale)
      : port_(std::move(port)),
        readEvent_(std::move(readEvent)),
        writeEvent_(std::move(writeEvent)),
        waitEvent_(std::move(waitEvent)),
        timeScale_(timeScale) {
    readRecord_.hEvent = readEvent_.get();
    writeRecord_.hEvent = writeEvent_.get();
  }
  // Members close in reverse order: the events, then the port handle.
  // No transfer is left pending (timed-out ones are cancelled and waited
  // for), so nothing still uses the events when they go.
  ~Win32SerialChannel() override = default;
  Win32SerialChannel(const Win32SerialChannel&) = delete;
  Win32SerialChannel& operator=(const Win32SerialChannel&) = delete;

  bool Purge(bool discardBuffers) override {
    DWORD flags = PURGE_TXABORT | PURGE_RXABORT;
    if (discardBuffers) flags |= PURGE_TXCLEAR | PURGE_RXCLEAR;
    return PurgeComm(port_.get(), flags) != 0;
  }

  std::size_t Write(const std::uint8_t* data, std::size_t length,
                    std::uint32_t timeoutMs) override {
    if (length > MAXDWORD) return 0;
    const DWORD wanted = static_cast<DWORD>(length);
    DWORD written = 0;
    ResetEvent(writeEvent_.get());
    if (WriteFile(port_.get(), data, wanted, &written, &writeRecord_)) return Whole(written, wanted);
    if (GetLastError() != ERROR_IO_PENDING) return 0;
    if (WaitForSingleObject(writeEvent_.get(), timeoutMs) != WAIT_OBJECT_0) {
      // The record and the data must stay valid until the driver lets go of
      // them: cancel, then wait for the cancelled transfer to end.
      CancelIo(port_.get());
      GetOverlappedResult(port_.get(), &writeRecord_, &written, TRUE);
      return 0;
    }
    if (!GetOverlappedResult(port_.get(), &writeRecord_, &written, FALSE)) return 0;
    writeRecord_.Offset += written;
    return Whole(written, wanted);
  }

  std::size_t QueuedBytes() override {
    // ClearCommError also clears the framing and overrun errors that would
    // otherwise stop further transfers on the port.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port_.get(), &errors, &status)) return 0;
    return status.cbInQue;
  }

  std::size_t Read(std::uint8_t* buffer, std::size_t maxLength, std::uint32_t timeoutMs) override {
    if (maxLength == 0) return 0;
    const DWORD wanted = maxLength > MAXDWORD ? MAXDWORD : static_cast<DWORD>(maxLength);
    DWORD got = 0;
    ResetEvent(readEvent_.get());
    if (ReadFile(port_.get(), buffer, wanted, &got, &readRecord_)) return got;
    if (GetLastError() != ERROR_IO_PENDING) return 0;
    if (WaitForSingleObject(readEvent_.get(), timeoutMs) != WAIT_OBJECT_0) {
      // Cancel and wait for the end, so that neither the buffer nor the
      // record is used after we return; bytes that did arrive are kept.
      CancelIo(port_.get());
      got = 0;
      GetOverlappedResult(port_.get(), &readRecord_, &got, TRUE);
      return got;
    }
    if (!GetOverlappedResult(port_.get(), &readRecord_, &got, FALSE)) return 0;
    return got;
  }

  bool WaitForInput(std::uint32_t boundMs) override {
    if (QueuedBytes() > 0) return true;
    OVERLAPPED record{};
    record.hEvent = waitEvent_.get();
    ResetEvent(waitEvent_.get());
    DWORD events = 0;
    if (WaitCommEvent(port_.get(), &events, &record)) return QueuedBytes() > 0;
    const DWORD error = GetLastError();
    // Wine cannot wait for the events of a port on a pseudo-terminal (the
    // simulated stick): there the queue is watched a millisecond at a time.
    if (error == ERROR_NOT_SUPPORTED) return WatchQueue(RealMs(boundMs));
    if (error != ERROR_IO_PENDING) return false;  // the port is gone
    // A byte that arrived between the count and the start of the wait
    // raised its event before anyone waited: look again before sleeping.
    if (QueuedBytes() == 0) WaitForSingleObject(waitEvent_.get(), RealMs(boundMs));
    // Setting the mask completes a pending WaitCommEvent; should a driver
    // not do so, cancel it. Either way the record must not be left in use.
    SetCommMask(port_.get(), kEventMask);
    if (WaitForSingleObject(waitEvent_.get(), 0) != WAIT_OBJECT_0) CancelIo(port_.get());
    DWORD ignored = 0;
    GetOverlappedResult(port_.get(), &record, &ignored, TRUE);
    return QueuedBytes() > 0;
  }

 private:
  bool WatchQueue(DWORD realMs) {
    const DWORD start = GetTickCount();
    for (;;) {
      if (QueuedBytes() > 0) return true;
      if (GetTickCount() - start >= realMs) return false;
      Sleep(1);
    }
  }

  // The bound in real milliseconds, rounded up so that a wait never ends
  // early.
  DWORD RealMs(std::uint32_t boundMs) const {
    const double ms = static_cast<double>(boundMs) * timeScale_;
    if (ms >= static_cast<double>(INFINITE - 1)) return INFINITE - 1;
    const auto whole = static_cast<DWORD>(ms);
    return static_cast<double>(whole) < ms ? whole + 1 : whole;
  }

  // The driver's own write time-out (1 ms per byte plus 50 ms) may end a
  // write early with a short count; callers get all bytes or 0.
  static std::size_t Whole(DWORD written, DWORD wanted) { return written == wanted ? written : 0; }

  OwnedHandle port_;
  OwnedHandle readEvent_;
  OwnedHandle writeEvent_;
  OwnedHandle waitEvent_;
  double timeScale_;
  OVERLAPPED readRecord_{};
  OVERLAPPED writeRecord_{};
};

}  // namespace

std::unique_ptr<SerialChannel> Win32SerialDevices::Open(std::string_view devicePath,
                                                        std::string_view settings,
                                                        SerialError* why) {
  auto fail = [why](SerialError error) -> std::unique_ptr<SerialChannel> {
    if (why != nullptr) *why = error;
    return nullptr;
  };
  if (why != nullptr) *why = SerialError::None;
  // Only "\\.\COM%d" is ever opened: a registry value must not be able to
  // name some other device or file.
  if (ComPortNumber(devicePath) == 0) return fail(SerialError::NotFound);

  const std::wstring path = Widen(devicePath);
  const std::wstring settingsText = Widen(settings);
  // Unshared (share mode 0): a second opener fails while we hold the port.
  OwnedHandle port(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
  if (!port) return fail(SerialErrorFromWin32(GetLastError()));

  // Manual-reset, initially clear, unnamed.
  OwnedHandle readEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OwnedHandle writeEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OwnedHandle waitEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!readEvent || !writeEvent || !waitEvent) return fail(SerialErrorFromWin32(GetLastError()));

  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  static_assert(sizeof(DCB) == 28, "DCB layout");
  if (!GetCommState(port.get(), &dcb)) return fail(SerialErrorFromWin32(GetLastError()));
  if (!BuildCommDCBW(settingsText.c_str(), &dcb) || !SetCommState(port.get(), &dcb)) {
    return fail(SerialError::BadSettings);
  }

  // ReadIntervalTimeout and ReadTotalTimeoutMultiplier both MAXDWORD with a
  // constant below MAXDWORD is the documented special case: a read returns
  // at once with whatever is queued, and only an empty queue makes it wait,
  // for the first byte, up to the constant (30 s). The updater reads only
  // what is already queued, so that wait is never relied on; our own bound
  // (WaitForSingleObject) is the one that counts.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = 30000;
  timeouts.WriteTotalTimeoutMultiplier = 1;
  timeouts.WriteTotalTimeoutConstant = 50;
  if (!SetupComm(port.get(), kQueueSize, kQueueSize) || !SetCommMask(port.get(), kEventMask) ||
      !SetCommTimeouts(port.get(), &timeouts)) {
    return fail(SerialErrorFromWin32(GetLastError()));
  }
  return std::make_unique<Win32SerialChannel>(std::move(port), std::move(readEvent),
                                              std::move(writeEvent), std::move(waitEvent), timeScale_);
}

}  // namespace lx70
