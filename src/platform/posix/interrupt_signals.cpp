#include "platform/posix/interrupt_signals.h"

#include <atomic>
#include <csignal>

namespace lx70 {
namespace {

std::atomic<bool> g_deferred{false};
std::atomic<unsigned> g_count{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

extern "C" void OnInterruptSignal(int signal) {
  if (g_deferred.load()) {
    g_count.fetch_add(1);
    return;
  }
  // Not in a job: the signal's own default action, so the exit status says
  // which signal ended the run.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void InstallInterruptSignals() {
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void SetSignalsDeferred(bool deferred) { g_deferred.store(deferred); }

unsigned TakeDeferredSignals() { return g_count.exchange(0); }

}  // namespace lx70
