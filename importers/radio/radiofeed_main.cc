#include "importers/radio/radiofeed_main.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "common/file.h"
#include "common/info_options.h"
#include "common/log.h"
#include "common/log_radiofeed.h"
#include "common/output_dir.h"
#include "common/process_start.h"
#include "common/stop_request.h"
#include "importers/radio/directory_settings.h"
#include "importers/radio/genre_table.h"
#include "importers/radio/page_fetch.h"
#include "importers/radio/playlists_output.h"
#include "importers/radio/radio_settings.h"

namespace {

struct run_options {
  std::string output_dir;
  std::string genre_filter;
  int radio_mode = 0;
  bool log_file_given = false;
};

constexpr const char* kUsageArguments =
    " [output directory] -genres [genre filter] -radio [0|1|2|3]";

constexpr const char* kDescription =
    "\n"
    "Fetches the station directory, one page per selected genre, into the output directory\n"
    "for the media server.\n"
    "\n"
    "  output directory    where shoutcast.import.playlists is written\n"
    "  -genres <filter>    fetch every genre whose key occurs in <filter> (Rock, Pop, 80s, ...)\n"
    "  -radio <mode>       1 or 3 import; any other mode removes the playlists file\n"
    "  -logfile <file>     append progress and failures to <file>\n"
    "\n"
    "Where the genre pages are asked for is set in the file that RADIOFEED_CONFIG names,\n"
    "else in radiofeed.conf of the system configuration folder (page_url, link_base).\n"
    "The playlists file is replaced only by a complete new one; temp files and the run lock\n"
    "are in <output directory>/temp. Exit status: 0 after an import or a removal, 255 when a\n"
    "genre could not be fetched or a file not written (the previous file is then kept).\n"
    "See radiofeed(1) and upnp-import-files(5).\n";

// Reads the option pairs after the output directory, two arguments at a time; an option
// without its value is ignored, an unknown one is skipped with the argument after it.
void read_options(int argc, char** argv, run_options& options) {
  for (int i = 2; i + 1 < argc; i += 2) {
    const char* option = argv[i];
    const char* value = argv[i + 1];
    if (std::strcmp(option, "-genres") == 0) {
      options.genre_filter = value;
    } else if (std::strcmp(option, "-radio") == 0) {
      const long mode = std::strtol(value, nullptr, 10);
      options.radio_mode = mode > INT_MAX   ? INT_MAX
                           : mode < INT_MIN ? INT_MIN
                                            : static_cast<int>(mode);
    } else if (std::strcmp(option, "-logfile") == 0) {
      upnp_log_open(value);
      upnp_log_set_mask(LOG_PLUGIN);
      options.log_file_given = true;
    }
  }
}

// Logs the problem line of a run that fails, "[Problem] - LOG_PLUGIN:shoutcast: <text>",
// and shows the text on standard error too while no log file was given, there followed by
// the system's reason for `error` when that is not 0. Returns -1, the run's status.
int log_failure_text(int error, const char* text) {
  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_PROBLEM)) {
    upnp_log_text(LOG_LEVEL_LINE, "[Problem] - LOG_PLUGIN:shoutcast: %s", text);
  }
  upnp_log_echo_failure(text, error);
  return -1;
}

// Logs a failure line as log_failure_text does, for the system's reason `error` (0 for
// none). Formatted without taking storage. Returns -1.
__attribute__((format(printf, 2, 3))) int log_failure_because(int error, const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return log_failure_text(error, text);
}

// Logs a failure line without a system reason. Returns -1.
__attribute__((format(printf, 1, 2))) int log_failure(const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return log_failure_text(0, text);
}

// Logs the progress line "LOG_PLUGIN:shoutcast: <text>" when LOG_PLUGIN is enabled.
// Formatted without taking storage.
__attribute__((format(printf, 1, 2))) void log_notice(const char* format, ...) {
  if (!upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) return;
  char text[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:shoutcast: %s", text);
}

// Logs a progress line as log_notice does, and shows its text on standard error too while
// no log file was given: a notice that a person at a terminal must not miss.
__attribute__((format(printf, 1, 2))) void log_shown_notice(const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_notice("%s", text);
  upnp_log_echo_notice(text);
}

// Logs that the run ended on the stop signal `signal` before it published anything. Returns
// -1.
int log_stopped(int signal) {
  return log_failure("ended by %s, playlists kept", stop_signal_name(signal));
}

// Logs that the file `path` could not be created, written, locked or moved into place, for
// the system's reason `error`, or the stop request that made the step fail; the run then
// ends with -1.
int fail_to_write(const std::string& path, int error = 0) {
  if (const int signal = stop_signal()) return log_stopped(signal);
  return log_failure_because(error, "can not write %s", path.c_str());
}

int fail_to_write(const output_failure& failed) {
  return fail_to_write(failed.path, failed.error);
}

// Logs that the second run of an output directory waits for the first.
void log_waiting(const std::string& dir) {
  log_shown_notice("waiting for the run in %s", dir.c_str());
}

int import_genres(const run_options& options, const radio_settings& settings) {
  output_dir output;  // going out of scope unpublished, it removes the temp file
  output_failure failed;
  // Two runs on one output directory take turns; a run that cannot have the lock within its
  // wait gives up.
  if (!output_dir_lock(output, options.output_dir, "shoutcast.lock", run_lock_wait_ms(),
                       log_waiting, failed)) {
    return fail_to_write(failed);
  }
  const int fd =
      output_dir_create(output, "shoutcast.temp.playlists", "shoutcast.import.playlists", failed);
  if (fd < 0) return fail_to_write(failed);
  const std::string temp_playlists = output.files.back().temp_path;
  // The output directory removes the page file with the other temp files, whichever way the
  // run ends.
  const std::string page_path = output_dir_scratch(output, "shoutcast.temp.html");

  // The lists are written through the file layer, on the output directory's descriptor.
  upnp_file handle{};
  handle.descriptor = fd;
  playlists_output playlists;
  playlists.file = &handle;

  bool any_selected = false;
  for (std::size_t position = 0; position < kGenreTable.size(); ++position) {
    any_selected = any_selected || genre_selected(options.genre_filter, position);
  }
  if (!any_selected) {
    log_shown_notice("the genre filter \"%s\" selects no genre (keys are case-sensitive)",
                     options.genre_filter.c_str());
  }

  for (std::size_t position = 0; position < kGenreTable.size(); ++position) {
    // A stop request ends the walk between genres, and a fetch it cut short.
    if (const int signal = stop_signal()) return log_stopped(signal);
    const genre& entry = kGenreTable[position];
    if (!genre_selected(options.genre_filter, position)) {
      std::string empty_list = "#RADIO-STATIONS\n#NAME:";
      empty_list += entry.display_name;
      empty_list += '\n';
      playlists_put(playlists, empty_list);
      ++playlists.lists;
    } else if (const fetch_result fetched =
                   shoutcast_read_genre(&playlists, position, page_path.c_str(), settings);
               fetched.failure != fetch_failure::none) {
      if (const int signal = stop_signal()) return log_stopped(signal);
      // A partial walk would lose the stations of every later genre: keep the old file.
      const int key_length = static_cast<int>(entry.key.size());
      log_failure("%.*s could not be fetched, playlists kept", key_length, entry.key.data());
      return log_failure("%.*s: %s", key_length, entry.key.data(),
                         fetch_failure_text(fetched).c_str());
    }
    // A list that did not reach the file whole fails the run: fetch nothing more for it.
    if (playlists.failed) return fail_to_write(temp_playlists);
  }

  upnp_file_info info;
  if (upnp_file_stat(temp_playlists.c_str(), &info) != 0) {
    // The file just written is gone or out of reach: what it holds is unknown.
    return fail_to_write(temp_playlists, errno);
  }
  // Only a file with lists in it replaces the old one; an empty one is dropped.
  if (info.size > 0 && !output_dir_publish(output, failed)) {
    return fail_to_write(temp_playlists, failed.error);
  }

  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) {
    upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:shoutcast: shoutcast import completed");
  }
  log_notice("%d stations, %d lists written", playlists.stations, playlists.lists);
  return 0;
}

int run_program(int argc, char** argv) {
  run_options options;
  options.output_dir = argv[1];
  upnp_log_open(nullptr);
  read_options(argc, argv, options);
  if (!options.log_file_given) upnp_log_echo_failures(true);
  // A stop signal that came while the program started ends the run before it touches a file.
  if (const int signal = stop_signal()) return log_stopped(signal);

  // The settings, before the output directory, the lock or the network is touched.
  radio_settings settings = default_radio_settings();
  std::string problem;
  switch (read_radio_settings(settings_file_path(), settings, problem)) {
    case settings_read::none:
      break;
    case settings_read::read:
      log_notice("settings from %s", settings.file.c_str());
      break;
    case settings_read::failed:
      // A run with settings other than those written would fetch from somewhere else: it
      // does not start, and says why on standard error even with a log file.
      upnp_log_echo_failures(true);
      return log_failure("%s", problem.c_str());
  }

  if (options.radio_mode != 1 && options.radio_mode != 3) {
    if (!options.output_dir.empty()) {
      const std::string final_playlists = options.output_dir + "/shoutcast.import.playlists";
      // The removal is this mode's publishing: a stop request before it keeps the file.
      if (const int signal = stop_signal()) return log_stopped(signal);
      // No playlists file is what a removal asks for; one still there is a failure.
      if (upnp_unlink(final_playlists.c_str()) == 0) {
        log_shown_notice("radio off, %s removed", final_playlists.c_str());
        return 0;
      }
      if (errno != ENOENT) {
        return log_failure_because(errno, "can not remove %s", final_playlists.c_str());
      }
    }
    log_notice("radio off, no playlists file");
    return 0;
  }
  if (options.output_dir.empty()) {
    return log_failure("no output directory given");
  }
  return import_genres(options, settings);
}

}  // namespace

int radiofeed_main(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP end the run as a failed one, from the first step on; a signal
  // that came before (main.cc installs the handlers as the program starts) is kept.
  start_catching_stop_signals();
  // Before anything is opened: no file of the run may become standard output, and a reader
  // that went away must not end the run.
  prepare_process();
  if (const std::optional<int> status =
          answer_command_line(argc, argv, kUsageArguments, kDescription)) {
    return *status;
  }
  const log_closer closer;  // every way out closes the log, the last line written
  try {
    return run_program(argc, argv);
  } catch (const std::bad_alloc&) {
    // Out of storage the lists can not be written whole: the run ends as a failed write
    // does (the output directory has removed the temp file on the way out). The line is
    // formatted without taking storage.
    return log_failure("can not write %s/temp/shoutcast.temp.playlists", argv[1]);
  }
}
