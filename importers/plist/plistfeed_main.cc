#include "importers/plist/plistfeed_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "common/file.h"
#include "common/handles.h"
#include "common/info_options.h"
#include "common/log.h"
#include "common/log_plistfeed.h"
#include "common/output_dir.h"
#include "common/process_start.h"
#include "common/run_lock.h"
#include "common/stop_request.h"
#include "importers/plist/import_library.h"

namespace {

constexpr std::size_t kOutputBuffer = 1 << 20;

constexpr const char* kUsageArguments = " [itunes xml file] [output directory] [contentbase]";

constexpr const char* kDescription =
    "\n"
    "Imports an iTunes library file into the output directory for the media server.\n"
    "\n"
    "  itunes xml file    the library, relative to the contentbase when one is given\n"
    "  output directory   where itunes.import.items and itunes.import.playlists are written\n"
    "  contentbase        the directory the library file is relative to\n"
    "  -logfile <file>    after a contentbase: append progress and failures to <file>\n"
    "\n"
    "Each file is replaced only by a complete new one; temp files and the run lock are in\n"
    "<output directory>/temp. Exit status: 0 after an import, 255 when it could not be made\n"
    "(the previous files are then kept). See plistfeed(1) and upnp-import-files(5).\n";

// Logs the line of a run that fails, "plistfeed: <text>", and shows it on standard error
// too while no log file was given, there followed by the system's reason for `error` when
// that is not 0. Formatted without taking storage.
void log_failure_text(unsigned severity, int error, const char* text) {
  upnp_log(severity, LOG_PLUGIN, "plistfeed: %s\n", text);
  upnp_log_echo_failure(text, error);
}

// Logs a failure line as log_failure_text does, without a system reason.
__attribute__((format(printf, 2, 3))) void log_failure(unsigned severity, const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_failure_text(severity, 0, text);
}

// Logs that the library can not be reached or read: on standard error with the system's
// reason for `error`, or, for -1, that it is no regular file (the log's line names no reason).
void log_cannot_access(const std::string& library, int error) {
  char text[8192];
  std::snprintf(text, sizeof text, "can not access %s", library.c_str());
  upnp_log(LOG_SEVERITY_ORDINARY, LOG_PLUGIN, "plistfeed: %s\n", text);
  if (error < 0) {
    std::snprintf(text, sizeof text, "can not access %s: not a regular file", library.c_str());
    error = 0;
  }
  upnp_log_echo_failure(text, error);
}

// Logs that a run ended on the stop signal `signal` before it published anything.
int log_stopped(int signal) {
  log_failure(LOG_SEVERITY_ERROR, "ended by %s, files kept", stop_signal_name(signal));
  return -1;
}

// Logs that the second run of an output directory waits for the first, and shows it on
// standard error too while no log file was given: the wait can be long.
void log_waiting(const std::string& dir) {
  char text[8192];
  std::snprintf(text, sizeof text, "waiting for the run in %s", dir.c_str());
  upnp_log(LOG_SEVERITY_ORDINARY, LOG_PLUGIN, "plistfeed: %s\n", text);
  upnp_log_echo_notice(text);
}

// A stream over a temp file of the output directory, with its own large buffer, so the
// import's many small writes reach the system in few calls; or without one, for a file
// whose writer gathers its bytes into large runs itself. The buffer outlives the stream
// (members are destroyed in reverse order).
struct temp_stream {
  std::unique_ptr<char[]> buffer;
  file_ptr file;
};

enum class buffering { large, none };

// Opens a stream over a duplicate of `fd`, which the output directory keeps for the sync.
// Without a stream, `error` is the system's reason.
temp_stream open_temp(int fd, buffering kind, int& error) {
  const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  error = duplicate < 0 ? errno : 0;
  temp_stream stream{nullptr, file_ptr(duplicate >= 0 ? fdopen(duplicate, "wb") : nullptr)};
  if (stream.file && kind == buffering::none) {
    std::setvbuf(stream.file.get(), nullptr, _IONBF, 0);
  } else if (stream.file) {
    stream.buffer = std::unique_ptr<char[]>(new char[kOutputBuffer]);  // written before read
    std::setvbuf(stream.file.get(), stream.buffer.get(), _IOFBF, kOutputBuffer);
  } else if (duplicate >= 0) {
    error = errno;
    close(duplicate);
  }
  return stream;
}

// Hands a temp stream's bytes to the system and closes it. Returns 0, or the system's error
// number when any write, the flush or the close failed: a write's that failed before is the
// one the stream left behind (no call since has failed, or the reading would have ended).
int close_temp(temp_stream stream) {
  std::FILE* file = stream.file.get();
  int error = std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (std::fflush(file) != 0 && error == 0) error = errno;
  if (std::fclose(stream.file.release()) != 0 && error == 0) error = errno;
  return error;
}

// Ends a run that must leave the final files as they were: the output directory, going
// out of scope, removes the temp files. A step that failed on a stop request is logged as
// the stop.
int abandon_run(const std::string& failed_path, int error = 0) {
  if (const int signal = stop_signal()) return log_stopped(signal);
  char text[8192];
  std::snprintf(text, sizeof text, "can not write %s", failed_path.c_str());
  log_failure_text(LOG_SEVERITY_ERROR, error, text);
  return -1;
}

int abandon_run(const output_failure& failed) {
  return abandon_run(failed.path, failed.error);
}

int run_import(const std::string& library, library_file& file, const std::string& out) {
  output_dir output;
  output_failure failed;
  // Two runs on one output directory take turns.
  if (!output_dir_lock(output, out, "itunes.import.lock", kRunLockWaitMs, log_waiting, failed)) {
    return abandon_run(failed);
  }
  const int items_fd =
      output_dir_create(output, "itunes.import.temp.items", "itunes.import.items", failed);
  if (items_fd < 0) return abandon_run(failed);
  const std::string temp_items = output.files.back().temp_path;
  const int playlists_fd =
      output_dir_create(output, "itunes.import.temp.playlists", "itunes.import.playlists", failed);
  if (playlists_fd < 0) return abandon_run(failed);
  const std::string temp_playlists = output.files.back().temp_path;

  // items_output gathers the item records into large runs: the stream needs no buffer.
  int error = 0;
  temp_stream items = open_temp(items_fd, buffering::none, error);
  if (!items.file) return abandon_run(temp_items, error);
  temp_stream playlists = open_temp(playlists_fd, buffering::large, error);
  if (!playlists.file) return abandon_run(temp_playlists, error);

  // The library's held part, in another layout, is spooled beside the temp files.
  const std::string spool = output_dir_scratch(output, "itunes.import.temp.layout");
  import_counts counts;
  const import_result imported = import_library(file, library.c_str(), items.file.get(),
                                                playlists.file.get(), &counts, spool);
  // A stop request ends the reading early: whatever the reading made of it, the run ends.
  if (const int signal = stop_signal()) return log_stopped(signal);
  switch (imported) {
    case import_result::done:
      break;
    case import_result::unreadable:
      log_cannot_access(library, file.error);
      return -1;
    case import_result::incomplete:
      log_failure(LOG_SEVERITY_ERROR, "%s is incomplete, files kept", library.c_str());
      return -1;
    case import_result::not_a_library:
      log_failure(LOG_SEVERITY_ERROR, "%s is not an iTunes library, files kept", library.c_str());
      return -1;
    case import_result::binary_plist:
      log_failure(LOG_SEVERITY_ERROR, "%s is a binary property list; save it as XML, files kept",
                  library.c_str());
      return -1;
    case import_result::utf16:
      log_failure(LOG_SEVERITY_ERROR, "%s is UTF-16; save it as UTF-8, files kept",
                  library.c_str());
      return -1;
    case import_result::changed:
      log_failure(LOG_SEVERITY_ERROR, "%s changed while it was read, files kept", library.c_str());
      return -1;
  }

  if ((error = close_temp(std::move(items))) != 0) return abandon_run(temp_items, error);
  if ((error = close_temp(std::move(playlists))) != 0) return abandon_run(temp_playlists, error);
  if (!output_dir_publish(output, failed)) return abandon_run(failed);

  upnp_log(LOG_SEVERITY_ORDINARY, LOG_PLUGIN, "plistfeed: %s imported\n", library.c_str());
  upnp_log(LOG_SEVERITY_ORDINARY, LOG_PLUGIN, "plistfeed: %zu tracks, %zu playlists written\n",
           counts.tracks, counts.playlists);
  return 0;
}

}  // namespace

std::string compose_library_path(const char* file, const char* contentbase) {
  if (contentbase == nullptr || *contentbase == '\0') return file;
  std::string joined = std::string(contentbase) + "/" + file;
  if (joined.find("//") != std::string::npos) joined = std::string(contentbase) + file;
  return joined;
}

namespace {

int run_program(int argc, char** argv) {
  const std::string out = argv[2];
  const std::string library = compose_library_path(argv[1], argc > 3 ? argv[3] : nullptr);

  upnp_log_open(nullptr);
  if (argc > 5 && std::strcmp(argv[4], "-logfile") == 0) {
    upnp_log_open(argv[5]);
    upnp_log_set_mask(LOG_PLUGIN);
  } else {
    upnp_log_echo_failures(true);  // a person at a terminal learns why a run failed
  }
  upnp_log(LOG_SEVERITY_ORDINARY, LOG_PLUGIN, "plistfeed: starting with (%s) (%s)\n",
           library.c_str(), out.c_str());
  // A stop signal that came while the program started ends the run before it touches a file.
  if (const int signal = stop_signal()) return log_stopped(signal);

  // The library is opened once, here, and every step of the run reads that open file. Only a
  // regular file is read: a FIFO or a device would hold the run (and the run lock) forever.
  library_file file;
  const int error = library_file_open(library.c_str(), file);
  if (error != 0) {
    log_cannot_access(library, error);
    return -1;
  }
  return run_import(library, file, out);
}

}  // namespace

int plistfeed_main(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP end the run as a failed one, from the first step on; a signal
  // that came before (main.cc installs the handlers as the program starts) is kept.
  start_catching_stop_signals();
  prepare_process();
  if (const std::optional<int> status =
          answer_command_line(argc, argv, kUsageArguments, kDescription)) {
    return *status;
  }
  const log_closer closer;  // every way out closes the log, the last line written
  try {
    return run_program(argc, argv);
  } catch (const std::bad_alloc&) {
    // Out of storage the import can not be written whole: the run ends as a failed write
    // does (the output directory has removed its temp files on the way out). The line is
    // formatted without taking storage.
    char text[8192];
    std::snprintf(text, sizeof text, "can not write %s/temp/itunes.import.temp.items", argv[2]);
    log_failure_text(LOG_SEVERITY_ERROR, ENOMEM, text);
    return -1;
  }
}
