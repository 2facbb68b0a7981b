/*
 * Sleeps, measures milliseconds by the system's time of day, and formats local time. The first
 * clock reading is stored as the origin that later calls are measured from.
 */
#include "services/timing.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace {

bool g_clock_started = false;
upnp_time_of_day g_clock_start;

std::int64_t whole_milliseconds(const upnp_time_of_day& time) {
  return time.seconds * 1000 + time.microseconds / 1000;
}

upnp_time_of_day time_of_day_now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return upnp_time_of_day{now.tv_sec, now.tv_usec};
}

}  // namespace

int upnp_sleep_ms(int milliseconds) {
  timespec length{};
  length.tv_sec = milliseconds / 1000;
  // 1500 gives 1 second and 500000000 nanoseconds. The remainder of a negative time is negative or
  // its seconds are, and nanosleep refuses both.
  length.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  return nanosleep(&length, nullptr);
}

std::int32_t upnp_clock_ms_between(upnp_time_of_day then, upnp_time_of_day now) {
  // The conversion to 32 bits keeps the low 32 bits of the difference: the count wraps.
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(whole_milliseconds(now) - whole_milliseconds(then)));
}

std::int32_t upnp_clock_ms() {
  if (!g_clock_started) {
    g_clock_start = time_of_day_now();
    g_clock_started = true;
    return 0;
  }
  return upnp_clock_ms_between(g_clock_start, time_of_day_now());
}

int upnp_time_text(std::int64_t time, char* area, std::size_t size) {
  const time_t calendar = static_cast<time_t>(time);
  std::tm local{};
  localtime_r(&calendar, &local);
  // snprintf returns the length of the uncut text, so the result does not depend on `size`.
  return std::snprintf(area, size, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}
