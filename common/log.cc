#include "common/log.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/behaviour.h"
#include "common/log_lock.h"
#include "common/log_state.h"

namespace {

log_state g_log;
bool g_echo_failures = false;

// strerror_r comes in two forms, and the C library chooses one; each overload takes the
// result of one of them. The GNU form returns its text, which need not be in `area`; the XSI
// form fills `area` and returns 0.
[[maybe_unused]] const char* error_text_of(const char* gnu_result, const char* /*area*/) {
  return gnu_result;
}
[[maybe_unused]] const char* error_text_of(int xsi_result, const char* area) {
  return xsi_result == 0 ? area : "Unknown error";
}

// Closes the log stream when it is a file of ours; standard output stays open.
void close_log_stream() {
  if (g_log.stream != nullptr && g_log.stream != stdout) std::fclose(g_log.stream);
  g_log.stream = nullptr;
}

}  // namespace

log_state& the_log() {
  return g_log;
}

std::FILE* log_output() {
  return g_log.stream != nullptr ? g_log.stream : stdout;
}

int log_format_timestamp(char* out, std::size_t size) {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  return std::snprintf(out, size, "%s:%03ld ", clock, static_cast<long>(now.tv_usec / 1000));
}

void upnp_log_set_mask(std::uint32_t mask) {
  g_log.mask = mask;
}

void upnp_log_echo_failures(bool on) {
  g_echo_failures = on;
}

void upnp_log_echo_failure(const char* text, int error) {
  if (!g_echo_failures || text == nullptr) return;
  if (error == 0) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, text);
    return;
  }
  char area[256] = "";
  std::fprintf(stderr, "%s: %s: %s\n", kProgramName, text,
               error_text_of(strerror_r(error, area, sizeof area), area));
}

void upnp_log_echo_notice(const char* text) {
  upnp_log_echo_failure(text);
}

int upnp_log_enabled(std::uint32_t category) {
  return (g_log.mask & category) == category;
}

void upnp_log_open(const char* path) {
  if constexpr (kLogLock) {
    // The first open creates the log lock; later ones leave it as it is.
    static bool opened_before = false;
    if (!opened_before) upnp_log_lock_init();
    opened_before = true;
  }
  // A second log file replaces the first; the first is closed rather than leaked.
  close_log_stream();
  g_log.stream = stdout;
  g_log.path.clear();
  if (path == nullptr) return;

  g_log.path = path;
  g_log.stream = std::fopen(path, "a+");
  if (g_log.stream == nullptr) return;
  if constexpr (kLogInitLine) {
    std::fputs("***** LOG INIT *****\n", g_log.stream);
    std::fflush(g_log.stream);
  }
}

void upnp_log_reset() {
  if (g_log.path.empty()) return;
  if constexpr (kLogLock) upnp_log_lock();
  close_log_stream();
  g_log.stream = std::fopen(g_log.path.c_str(), "w");
  if constexpr (kLogLock) upnp_log_unlock();
}

void upnp_log_close() {
  if (!g_log.path.empty()) {
    close_log_stream();
    g_log.stream = stdout;
  }
  if constexpr (kLogLock) upnp_log_lock_destroy();
}

std::optional<std::string> upnp_log_path() {
  if (g_log.path.empty()) return std::nullopt;
  return g_log.path;
}
