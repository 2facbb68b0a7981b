#pragma once

// The process-wide log: a log stream (a log file opened for appending, or standard
// output), a mask of enabled categories and the stored log path. This header holds the
// set-up operations that every program shares; the writers are in common/log_plistfeed.h.
// The log is silent until a program enables categories with upnp_log_set_mask.

#include <cstdint>
#include <optional>
#include <string>

// Log categories: one bit each.
inline constexpr std::uint32_t LOG_SYSTEM = 1;
inline constexpr std::uint32_t LOG_SSDP = 2;
inline constexpr std::uint32_t LOG_DB = 4;
inline constexpr std::uint32_t LOG_HTTP = 8;
inline constexpr std::uint32_t LOG_CLIENT_DB = 16;
inline constexpr std::uint32_t LOG_EVENTING = 32;
inline constexpr std::uint32_t LOG_XML = 64;
inline constexpr std::uint32_t LOG_PLUGIN = 128;
inline constexpr std::uint32_t LOG_SCAN = 256;

// Replaces the category mask.
void upnp_log_set_mask(std::uint32_t mask);

// Returns 1 when every bit of `category` is enabled in the mask (1 for category 0), else 0.
int upnp_log_enabled(std::uint32_t category);

// Directs the log to standard output and forgets the stored path; then, when `path` is
// not null, opens that file for appending, makes it the log stream and stores the path
// (whole, never cut). A file that cannot be opened leaves no log stream, so later lines go
// to standard output; the path stays stored all the same. The iTunes programs write
// "***** LOG INIT *****" into a file they opened.
void upnp_log_open(const char* path);

// When a path is stored: closes the log stream and opens the stored path again, emptied.
void upnp_log_reset();

// When a path is stored: closes the log stream and directs the log to standard output.
// The stored path is kept.
void upnp_log_close();

// Returns the stored log path, or none while the log goes to standard output.
std::optional<std::string> upnp_log_path();

// While on, upnp_log_echo_failure writes a failed run's line to standard error as well, and
// upnp_log_echo_notice the few notices that a person must see (a wait, a filter that selects
// nothing, a file removed): the programs turn it on when no log file was given, so a person
// who started a run by hand learns why it failed or what it is doing.
void upnp_log_echo_failures(bool on);

// Writes "<program name>: <text>" to standard error while echoing is on, followed by ": "
// and the system's message for `error` when that is not 0, and a line feed.
void upnp_log_echo_failure(const char* text, int error = 0);

// Writes "<program name>: <text>" and a line feed to standard error while echoing is on.
void upnp_log_echo_notice(const char* text);

// Closes the log (upnp_log_close) when it goes out of scope, so that every way out of a
// program's run closes it.
struct log_closer {
  log_closer() = default;
  log_closer(const log_closer&) = delete;
  log_closer& operator=(const log_closer&) = delete;
  ~log_closer() { upnp_log_close(); }
};
