#pragma once

// State of the process-wide log, shared by the set-up operations (common/log.cc) and the
// writers. Only the log's own sources include this header.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct log_state {
  std::FILE* stream = nullptr;  // the log file, standard output, or none
  std::uint32_t mask = 0;       // enabled categories
  std::string path;             // empty while the log goes to standard output
};

// The one log of the process.
log_state& the_log();

// The stream lines go to: the log stream, or standard output while there is none.
std::FILE* log_output();

// Formats the local time of now as "%H:%M:%S" followed by ":%03ld " (milliseconds and a
// space) into `out`, bounded by `size`. Returns what snprintf returns (13 when it fits).
int log_format_timestamp(char* out, std::size_t size);
