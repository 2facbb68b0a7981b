/*
 * Filters, formats and writes log lines and hex dumps. upnp_log and upnp_log_dump ask the same
 * filter, which reads the mask of the shared log state. A dump sends its header through upnp_log,
 * which gives it the stamp and words of a normal line, then prints ruler and rows straight to the
 * stream.
 */
#include "common/log_plistfeed.h"

#include <cstdarg>
#include <cstdio>

#include "common/log.h"
#include "common/log_state.h"
#include "common/behaviour.h"

namespace {

constexpr std::size_t kDumpRowBytes = 16;

bool passes_filter(unsigned severity, std::uint32_t category) {
  const std::uint32_t mask = the_log().mask;
  // Tested first: with mask 0, category 0 would pass the bit test below, and problem lines would
  // pass without any test.
  if (mask == 0) return false;
  // Mask 128 with category 129 leaves 128, so one missing bit drops an ordinary line.
  if (severity == LOG_SEVERITY_ORDINARY) return (mask & category) == category;
  return true;
}

const char* category_word(std::uint32_t category) {
  switch (category) {
    case LOG_SYSTEM: return "SYSTEM:";
    case LOG_SSDP: return "SSDP:";
    case LOG_DB: return "DB:";
    case LOG_HTTP: return "HTTP:";
    case LOG_CLIENT_DB: return "CLIENT-DB:";
    case LOG_EVENTING: return "EVENTING:";
    case LOG_XML: return "XML:";
    case LOG_PLUGIN: return "PLUGIN:";
    case LOG_SCAN: return "SCAN:";
    default: return nullptr;
  }
}

__attribute__((format(printf, 3, 0))) void write_line(unsigned severity, std::uint32_t category,
                                                      const char* format, va_list args) {
  std::FILE* out = log_output();

  // plistfeed-base leaves the time stamp out while the log has no stream at all.
  if (kStampWithoutStream || the_log().stream != nullptr) {
    char stamp[32];
    log_format_timestamp(stamp, sizeof stamp);
    std::fputs(stamp, out);
  }

  if (severity == LOG_SEVERITY_PROBLEM) {
    std::fputs("[Problem]", out);
  } else if (severity == LOG_SEVERITY_ERROR) {
    std::fputs("[ERROR]", out);
  } else if (severity == LOG_SEVERITY_CRITICAL) {
    char message[1024];
    va_list copy;
    // vsnprintf uses up the list it reads, and vfprintf below needs args from the start.
    va_copy(copy, args);
    std::vsnprintf(message, sizeof message, format, copy);
    va_end(copy);
    // Goes to standard output whatever the log stream is, so a critical message shows twice when
    // both are the same. This copy is cut to 1023 bytes; the log line is whole.
    std::printf("!!! CRITICAL ERROR!!!\n%s\n", message);
  }

  if (const char* word = category_word(category)) std::fputs(word, out);
  std::vfprintf(out, format, args);
  if (the_log().stream != nullptr) std::fflush(the_log().stream);
}

// Lays out one row of at most 16 bytes: hex column of 48, " : ", text column of 16, newline.
// `row` holds at least 69 bytes.
void format_row(char* row, const unsigned char* bytes, std::size_t count) {
  static const char kHex[] = "0123456789ABCDEF";
  char* hex = row;
  char* text = row + 3 * kDumpRowBytes + 3;
  // Runs over all 16 columns, so blanks pad a short row and the text column still starts at 51.
  for (std::size_t k = 0; k < kDumpRowBytes; ++k) {
    if (k < count) {
      const unsigned char b = bytes[k];
      hex[3 * k] = kHex[b >> 4];
      hex[3 * k + 1] = kHex[b & 0x0F];
      text[k] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    } else {
      hex[3 * k] = ' ';
      hex[3 * k + 1] = ' ';
      text[k] = ' ';
    }
    hex[3 * k + 2] = ' ';
  }
  row[3 * kDumpRowBytes] = ' ';
  row[3 * kDumpRowBytes + 1] = ':';
  row[3 * kDumpRowBytes + 2] = ' ';
  text[kDumpRowBytes] = '\n';
  text[kDumpRowBytes + 1] = '\0';
}

}  // namespace

void upnp_log(unsigned severity, std::uint32_t category, const char* format, ...) {
  if (!passes_filter(severity, category)) return;
  va_list args;
  va_start(args, format);
  write_line(severity, category, format, args);
  va_end(args);
}

char* upnp_log_hex_line(char* out, const void* data, std::size_t count, std::size_t out_size) {
  if (out == nullptr || out_size == 0) return out;
  if (count > kDumpRowBytes) count = kDumpRowBytes;
  char row[3 * kDumpRowBytes + 3 + kDumpRowBytes + 2];
  // Null data counts as 0 bytes, which gives a blank row and reads nothing.
  format_row(row, static_cast<const unsigned char*>(data), data != nullptr ? count : 0);
  std::snprintf(out, out_size, "%s", row);
  return out;
}

void upnp_log_dump(unsigned severity, std::uint32_t category, const void* data,
                   std::size_t length) {
  // The filter is asked here as well, since the ruler and rows do not pass through upnp_log.
  if (data == nullptr || !passes_filter(severity, category)) return;

  upnp_log(severity, category, "DATA DUMP (%0zu Bytes) :\n      ", length);
  std::FILE* out = log_output();
  for (unsigned i = 0; i < kDumpRowBytes; ++i) std::fprintf(out, "%02X ", i);
  std::fputs("\n      ================================================\n", out);

  const auto* bytes = static_cast<const unsigned char*>(data);
  char row[80];
  // For length 17 the offsets are 0 and 16 with counts 16 and 1; length 0 writes no row.
  for (std::size_t offset = 0; offset < length; offset += kDumpRowBytes) {
    const std::size_t count = length - offset < kDumpRowBytes ? length - offset : kDumpRowBytes;
    std::fprintf(out, "%04zX| %s", offset, upnp_log_hex_line(row, bytes + offset, count, sizeof row));
  }
  std::fputc('\n', out);
}
