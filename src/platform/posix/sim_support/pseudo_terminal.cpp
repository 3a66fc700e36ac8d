/*
 * Creates raw pseudo-terminal pairs, moves bytes through their master ends without blocking, and
 * swaps the symbolic links under which the slaves are found. Open keeps both ends for the life of
 * the object; WaitReadable polls several masters at once, after which Read fetches what has come.
 * The link functions work on paths alone and need no PseudoTerminal.
 */
#include "platform/posix/sim_support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lx70 {
namespace {

// Reads errno, so it has to run before a close or another call can change it.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::Open(std::string* error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) {
    *error = ErrnoText("posix_openpt");
    return nullptr;
  }
  char name[128] = {};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    *error = ErrnoText("pty setup");
    close(master);
    return nullptr;
  }
  // Holding the slave keeps the master from reading EIO/hang-up between
  // updater opens, and lets raw mode be set before anyone else opens it:
  // with the default line discipline the slave would echo what the stick
  // writes straight back to it.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    *error = ErrnoText("open pty slave");
    close(master);
    return nullptr;
  }
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver. A failure to set the
    // mode does not fail Open.
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &tio);
  }
  return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(master, slave, name));
}

PseudoTerminal::~PseudoTerminal() {
  close(slave_);
  close(master_);
}

long PseudoTerminal::Read(std::uint8_t* buffer, std::size_t max) {
  for (;;) {
    const ssize_t n = read(master_, buffer, max);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EIO) return 0;
    return -1;
  }
}

long PseudoTerminal::Write(const std::uint8_t* data, std::size_t length) {
  for (;;) {
    const ssize_t n = write(master_, data, length);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

bool WaitReadable(const std::vector<PseudoTerminal*>& ptys, int timeoutMs, std::vector<bool>* readable) {
  // fds leaves out null entries, so index maps back: for {a, null, b} it holds {0, 2}, and input
  // on fds[1] sets (*readable)[2].
  std::vector<pollfd> fds;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < ptys.size(); ++i) {
    if (ptys[i] == nullptr) continue;
    fds.push_back(pollfd{ptys[i]->master_, POLLIN, 0});
    index.push_back(i);
  }
  readable->assign(ptys.size(), false);
  const int n = poll(fds.data(), fds.size(), timeoutMs);
  // A signal counts as a wait that found nothing: true, with every flag still false.
  if (n < 0) return errno == EINTR;
  for (std::size_t k = 0; k < fds.size(); ++k) {
    // POLLHUP alone (no one holds the slave) is not input.
    if (fds[k].revents & POLLIN) (*readable)[index[k]] = true;
  }
  return true;
}

bool ReplaceSymlink(const std::string& target, const std::string& linkPath, std::string* error) {
  // The process id keeps two processes from using the same temporary name; it lies beside linkPath
  // because rename cannot cross file systems.
  const std::string temporary = linkPath + ".new" + std::to_string(getpid());
  // A leftover of that name would make symlink fail with EEXIST.
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) {
    *error = ErrnoText(("symlink " + temporary).c_str());
    return false;
  }
  if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
    *error = ErrnoText(("rename to " + linkPath).c_str());
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool RemoveSymlink(const std::string& linkPath) {
  struct stat st {};
  // lstat looks at the link itself, so a link whose target has gone is still found and removed.
  if (lstat(linkPath.c_str(), &st) != 0) return errno == ENOENT;
  // Anything but a link, such as a real file or folder, is left in place and reported as false.
  if (!S_ISLNK(st.st_mode)) return false;
  return unlink(linkPath.c_str()) == 0 || errno == ENOENT;
}

}  // namespace lx70
