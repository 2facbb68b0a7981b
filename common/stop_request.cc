#include "common/stop_request.h"

#include <signal.h>

#include <csignal>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written only by the handler (and cleared by catch_stop_signals); 0 while no stop signal
// came.
volatile std::sig_atomic_t g_stop_signal = 0;

// Async-signal-safe: it records the first stop signal and nothing else.
void record_stop_signal(int signal) {
  if (g_stop_signal == 0) g_stop_signal = signal;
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
  g_stop_signal = 0;
  start_catching_stop_signals();
}

int stop_signal() {
  return g_stop_signal;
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
