#pragma once

// Time services: sleeping and measuring in milliseconds, and the local time of day as text.

#include <cstddef>
#include <cstdint>

// Sleeps for `milliseconds` (whole seconds and the nanosecond remainder). Returns 0, or -1
// when a signal ended the sleep early (the rest is not slept) or the time is negative.
int upnp_sleep_ms(int milliseconds);

// A time of day: seconds since 1970 and the microseconds of that second.
struct upnp_time_of_day {
  std::int64_t seconds = 0;
  std::int64_t microseconds = 0;
};

// Returns the milliseconds from `then` to `now` as upnp_clock_ms counts them: each time is
// cut to whole milliseconds, and the difference wraps as a signed 32-bit count.
std::int32_t upnp_clock_ms_between(upnp_time_of_day then, upnp_time_of_day now);

// Returns the milliseconds since the first call, by the time of day, as a signed 32-bit
// count that wraps after about 24.8 days; the first call returns 0. Setting the system
// clock moves it. Meant for one thread: the first call is not locked.
std::int32_t upnp_clock_ms();

// Writes the local time of day of the calendar time `time` (seconds since 1970) into
// `area` of `size` bytes as "HH:MM:SS", cut to fit. Returns the length of the whole text,
// 8. A time the system cannot convert is written as "00:00:00".
int upnp_time_text(std::int64_t time, char* area, std::size_t size);
