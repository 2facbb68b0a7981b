/*
 * Assembles each line in a stack buffer, stamp first and message behind it, cuts it to fit and
 * writes it while holding the log lock. The category test is separate: the two writers do not look
 * at the mask, so a caller that wants filtering asks upnp_log_check first.
 */
#include "common/log_radiofeed.h"

#include <cstdarg>
#include <cstdio>

#include "common/log.h"
#include "common/log_lock.h"
#include "common/log_state.h"

namespace {

constexpr std::size_t kLineArea = 8192;

}  // namespace

int upnp_log_check(std::uint32_t category, int level) {
  const std::uint32_t mask = the_log().mask;
  if (mask == 0) return 0;
  if (level >= LOG_LEVEL_PROBLEM && level <= LOG_LEVEL_FATAL) return 1;
  return (mask & category) == category;
}

int upnp_log_timestamp(char* buffer, std::size_t size) {
  return log_format_timestamp(buffer, size);
}

void upnp_log_text(int /*level*/, const char* format, ...) {
  // Taken before the stamp, so lines from this function stand in the order their stamps were read.
  upnp_log_lock();
  char line[kLineArea];
  int used = log_format_timestamp(line, sizeof line);
  if (used < 0) used = 0;
  va_list args;
  va_start(args, format);
  const int message = std::vsnprintf(line + used, sizeof line - used, format, args);
  va_end(args);
  std::size_t length = static_cast<std::size_t>(used);
  // vsnprintf returns the full length wanted: 13 + 10000 gives 10013, cut to 8191 below.
  if (message > 0) length += static_cast<std::size_t>(message);
  if (length > sizeof line - 1) length = sizeof line - 1;  // cut where the area ends

  std::FILE* out = log_output();
  std::fwrite(line, 1, length, out);
  std::fwrite("\n", 1, 1, out);
  std::fflush(out);
  upnp_log_unlock();
}

void upnp_log_console(int /*level*/, const char* format, ...) {
  char line[kLineArea];
  int used = log_format_timestamp(line, sizeof line);
  if (used < 0) used = 0;
  upnp_log_lock();
  // The message is cut so that it and the time stamp hold 8189 bytes; the newline follows.
  constexpr std::size_t kText = kLineArea - 3;
  va_list args;
  va_start(args, format);
  // The size counts the terminator: 8190 - 13 leaves 8176 message bytes, so stamp and text end at
  // 8189.
  const int message = std::vsnprintf(line + used, kText + 1 - used, format, args);
  va_end(args);
  std::size_t length = static_cast<std::size_t>(used);
  if (message > 0) length += static_cast<std::size_t>(message);
  if (length > kText) length = kText;
  line[length++] = '\n';
  std::fwrite(line, 1, length, stdout);
  std::fflush(stdout);
  upnp_log_unlock();
}
