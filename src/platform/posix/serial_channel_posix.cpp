// COM ports on Linux: termios on the tty (or pseudo-terminal) that the
// prefix's dosdevices/com%d links to, or without a link the stick's tty that
// the kernel's device list numbers COM%d; raw, exclusive and non-blocking,
// with every wait bounded by poll().
#include "platform/posix/serial_channel_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <utility>

#include "platform/posix/posix_texts.h"
#include "platform/posix/process_table.h"

namespace lx70 {
namespace {

// The one place where errno becomes a SerialError.
SerialError SerialErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EISDIR:
    case ENODEV:
    case ENXIO:
    case ENOTTY:  // the link leads to something that is not a terminal
      return SerialError::NotFound;
    case EBUSY:        // TIOCEXCL held by another opener
    case EWOULDBLOCK:  // flock held by another opener (EAGAIN is the same value)
      return SerialError::Busy;
    case EACCES:
    case EPERM:
    case EROFS:
      return SerialError::AccessDenied;
    case EINVAL:
      return SerialError::BadSettings;
    default:
      return SerialError::Io;
  }
}

bool SpeedFor(int baud, speed_t* speed) {
  switch (baud) {
    case 1200: *speed = B1200; return true;
    case 2400: *speed = B2400; return true;
    case 4800: *speed = B4800; return true;
    case 9600: *speed = B9600; return true;
    case 19200: *speed = B19200; return true;
    case 38400: *speed = B38400; return true;
    case 57600: *speed = B57600; return true;
    case 115200: *speed = B115200; return true;
    case 230400: *speed = B230400; return true;
    case 460800: *speed = B460800; return true;
    case 921600: *speed = B921600; return true;
    default: return false;
  }
}

bool CharacterSizeFor(int dataBits, tcflag_t* size) {
  switch (dataBits) {
    case 5: *size = CS5; return true;
    case 6: *size = CS6; return true;
    case 7: *size = CS7; return true;
    case 8: *size = CS8; return true;
    default: return false;
  }
}

// Applies the settings to a termios record; false when a value has no
// termios equivalent.
bool ApplySettings(const SerialSettings& settings, termios* tio) {
  speed_t speed = 0;
  tcflag_t size = 0;
  if (!SpeedFor(settings.baud, &speed) || !CharacterSizeFor(settings.dataBits, &size)) return false;
  if (settings.stopBits != 1 && settings.stopBits != 2) return false;
  if (settings.parity != 'n' && settings.parity != 'e' && settings.parity != 'o') return false;

  // Raw: no line editing, no CR/LF translation, no XON/XOFF (0x11 and 0x13
  // are ordinary bytes of a frame), no signals from 0x03 and the like.
  cfmakeraw(tio);
  tio->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio->c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  tio->c_cflag |= size | CLOCAL | CREAD;
  if (settings.stopBits == 2) tio->c_cflag |= CSTOPB;
  if (settings.parity != 'n') tio->c_cflag |= PARENB;
  if (settings.parity == 'o') tio->c_cflag |= PARODD;
  // read() returns at once with what is there; the waits are poll()'s.
  tio->c_cc[VMIN] = 0;
  tio->c_cc[VTIME] = 0;
  return cfsetispeed(tio, speed) == 0 && cfsetospeed(tio, speed) == 0;
}

// The time-outs are the OS wait bounds under SerialPort's own bounds, as
// WaitForSingleObject is on Windows, so they run on the steady clock.
class Deadline {
 public:
  explicit Deadline(std::uint32_t ms)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
  // Milliseconds left for poll(), rounded up so that a wait never ends early.
  int RemainingMs() const {
    const auto left = end_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

// Waits for events on fd until the deadline. True when one of wanted is
// ready; false on time-out, hang-up or error.
bool WaitFor(int fd, short wanted, const Deadline& deadline) {
  for (;;) {
    pollfd p{fd, wanted, 0};
    const int ready = poll(&p, 1, deadline.RemainingMs());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) return false;
    return (p.revents & wanted) != 0;
  }
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

class PosixSerialChannel final : public SerialChannel {
 public:
  PosixSerialChannel(int fd, double timeScale) : fd_(fd), timeScale_(timeScale) {}
  ~PosixSerialChannel() override {
    // Give up exclusive mode explicitly: a pseudo-terminal's slave outlives
    // this descriptor while its master is open. The flock goes with close.
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }
  PosixSerialChannel(const PosixSerialChannel&) = delete;
  PosixSerialChannel& operator=(const PosixSerialChannel&) = delete;

  bool Purge(bool discardBuffers) override {
    // Writes here finish before they return and reads never stay pending, so
    // there are no outstanding transfers to abort; only the queues can be
    // emptied.
    if (!discardBuffers) return true;
    return tcflush(fd_, TCIOFLUSH) == 0;
  }

  std::size_t Write(const std::uint8_t* data, std::size_t length,
                    std::uint32_t timeoutMs) override {
    const Deadline deadline(timeoutMs);
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = write(fd_, data + done, length - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return 0;
      // The output queue is full: wait for room, within the bound. Bytes
      // already handed over cannot be taken back; the caller sees 0.
      if (!WaitFor(fd_, POLLOUT, deadline)) return 0;
    }
    return done;
  }

  std::size_t QueuedBytes() override {
    // Line errors (framing, overrun) are only counted by the Linux tty
    // layer, never latched, so there is no error state to clear here.
    int queued = 0;
    if (ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
  }

  std::size_t Read(std::uint8_t* buffer, std::size_t maxLength, std::uint32_t timeoutMs) override {
    if (maxLength == 0) return 0;
    const Deadline deadline(timeoutMs);
    // Like a Windows read with ReadIntervalTimeout MAXDWORD: return at once
    // with what is there, else wait up to the bound for the first bytes.
    // With VMIN = VTIME = 0 an empty tty reads 0 rather than EAGAIN.
    for (bool waited = false;; waited = true) {
      const ssize_t n = read(fd_, buffer, maxLength);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return 0;
      if (waited || !WaitFor(fd_, POLLIN, deadline)) return 0;
    }
  }

  bool WaitForInput(std::uint32_t boundMs) override {
    // ppoll, not poll: at a small time scale the bound is a fraction of a
    // millisecond, and poll would round it to 0 (a spin) or up to 1 ms.
    const auto bound = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(static_cast<double>(boundMs) * timeScale_));
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const auto left = std::max(end - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec wait{static_cast<time_t>(seconds.count()),
                          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
      pollfd p{fd_, POLLIN, 0};
      const int ready = ppoll(&p, 1, &wait, nullptr);
      if (ready < 0 && errno == EINTR) continue;
      // A hang-up (the device went away) also reports readable, with
      // nothing to read: only queued bytes count.
      return ready > 0 && QueuedBytes() > 0;
    }
  }

 private:
  int fd_;
  double timeScale_;
};

}  // namespace

std::unique_ptr<SerialChannel> PosixSerialDevices::Open(std::string_view devicePath,
                                                        std::string_view settingsText,
                                                        SerialError* why) {
  auto fail = [why](SerialError error) -> std::unique_ptr<SerialChannel> {
    if (why != nullptr) *why = error;
    return nullptr;
  };
  if (why != nullptr) *why = SerialError::None;

  const int number = ComPortNumber(devicePath);
  if (number == 0) return fail(SerialError::NotFound);
  SerialSettings settings;
  if (!ParseSerialSettings(settingsText, &settings)) return fail(SerialError::BadSettings);

  // Wine's layout: dosdevices/com7 is a symbolic link to the device; open()
  // follows it. O_NONBLOCK keeps open() from waiting for carrier detect
  // (CLOCAL is not set yet) and makes every later transfer return at once,
  // so that poll() alone bounds the waits. O_NOCTTY: the port must never
  // become this process's controlling terminal.
  std::string path;
  SerialError missing = SerialError::NotFound;
  if (!DevicePath(number, &path, &missing)) return fail(missing);
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    // A link or number that was there but whose device is not: unplugged.
    if (error == ENOENT || error == ENODEV || error == ENXIO) return fail(SerialError::Gone);
    return fail(SerialErrorFromErrno(error));
  }

  termios tio{};
  if (tcgetattr(fd.get(), &tio) != 0) return fail(SerialErrorFromErrno(errno));

  // Windows opens a COM port unshared; two exclusions give the same here.
  // flock: TIOCEXCL does not stop root (CAP_SYS_ADMIN), and the updater and
  // the simulated stick may well run as root; every opener through this
  // class takes the lock, so a second one fails at once.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail(SerialErrorFromErrno(errno));
  // TIOCEXCL: makes the kernel refuse further opens of the tty (EBUSY) by
  // other programs that do not know about the lock (modem managers, terminal
  // programs).
  if (ioctl(fd.get(), TIOCEXCL) != 0) return fail(SerialErrorFromErrno(errno));

  // The driver queue sizes (4096 each way on Windows) have no termios
  // equivalent; the tty layer's own buffers are larger.
  if (!ApplySettings(settings, &tio)) {
    ioctl(fd.get(), TIOCNXCL);
    return fail(SerialError::BadSettings);
  }
  if (tcsetattr(fd.get(), TCSANOW, &tio) != 0) {
    const int error = errno;
    ioctl(fd.get(), TIOCNXCL);
    return fail(SerialErrorFromErrno(error));
  }
  return std::make_unique<PosixSerialChannel>(fd.release(), timeScale_);
}

bool PosixSerialDevices::DevicePath(int number, std::string* path, SerialError* why) {
  *path = dosdevices_ + "/com" + std::to_string(number);
  struct stat st {};
  if (lstat(path->c_str(), &st) == 0) return true;  // a link wins
  if (sysfs_ == nullptr) {
    *why = SerialError::NotFound;
    return false;
  }
  bool known = false;
  if (sysfs_->DeviceFor(number, path, &known)) return true;
  *why = known ? SerialError::Gone : SerialError::NotFound;
  return false;
}

SerialPortDetails PosixSerialDevices::Details(int portNumber, bool findHolder) {
  SerialPortDetails details;
  std::string path;
  SerialError why = SerialError::None;
  if (!DevicePath(portNumber, &path, &why)) return details;
  std::error_code ec;
  const std::filesystem::path device = std::filesystem::canonical(path, ec);
  if (ec) return details;  // a dangling link: nothing to show
  // The name the user knows: what the link names, or the node under /dev.
  const std::filesystem::path named = std::filesystem::read_symlink(path, ec);
  details.device = ec || path.rfind(dosdevices_ + "/", 0) != 0 ? path : named.string();
  details.stableName = StableNameFor(sysfs_ != nullptr ? sysfs_->DevRoot() : "/dev", device.string());
  if (findHolder) details.holder = ProcessHolding(device.string());
  return details;
}

std::string PosixSerialDevices::AccessAdvice(bool german) {
  return TextIn(PosixText::AccessAdvice, german);
}

}  // namespace lx70
