#include "common/stop_request.h"

#include <signal.h>

#include <atomic>
#include <csignal>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written only by the handler (and cleared by catch_stop_signals); 0 while no stop signal
// came. Lock-free, so that the handler may write it and a reading thread of the run's own
// may look at it.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop request is written by a handler");

// Async-signal-safe: it records the first stop signal and nothing else.
void record_stop_signal(int signal) {
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

}  // namespace

void start_catching_stop_signals() {
  struct sigaction action {};
  action.sa_handler = record_stop_signal;
  action.sa_flags = 0;  // no SA_RESTART: an interrupted wait returns to look at the request
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kStopSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) continue;
    const bool ours = current.sa_handler == record_stop_signal;
    if (current.sa_handler != SIG_DFL && !ours) continue;
    sigaction(signal, &action, nullptr);
  }
}

void catch_stop_signals() {
  g_stop_signal.store(0, std::memory_order_relaxed);
  start_catching_stop_signals();
}

int stop_signal() {
  return g_stop_signal.load(std::memory_order_relaxed);
}

const char* stop_signal_name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}
