#include "importers/radio/radiofeed_main.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/file.h"
#include "common/log.h"
#include "common/log_radiofeed.h"
#include "common/output_dir.h"
#include "common/process_start.h"
#include "importers/radio/directory_settings.h"
#include "importers/radio/genre_table.h"
#include "importers/radio/page_fetch.h"
#include "importers/radio/playlists_output.h"

namespace {

struct run_options {
  std::string output_dir;
  std::string genre_filter;
  int radio_mode = 0;
};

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
    }
  }
}

// Logs that the file `path` could not be created, written, locked or moved into place; the
// run then ends with -1.
int fail_to_write(const std::string& path) {
  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_PROBLEM)) {
    upnp_log_text(LOG_LEVEL_LINE, "[Problem] - LOG_PLUGIN:shoutcast: can not write %s",
                  path.c_str());
  }
  return -1;
}

int import_genres(const run_options& options) {
  output_dir output;  // going out of scope unpublished, it removes the temp file
  std::string failed;
  // Two runs on one output directory take turns; a run that cannot have the lock within its
  // wait gives up.
  if (!output_dir_lock(output, options.output_dir, "shoutcast.lock", run_lock_wait_ms(), failed)) {
    return fail_to_write(failed);
  }
  const int fd =
      output_dir_create(output, "shoutcast.temp.playlists", "shoutcast.import.playlists", failed);
  if (fd < 0) return fail_to_write(failed);
  const std::string temp_playlists = output.files.back().temp_path;
  const std::string page_path = output.temp_dir + "/shoutcast.temp.html";

  // The lists are written through the file layer, on the output directory's descriptor.
  upnp_file handle{};
  handle.descriptor = fd;
  playlists_output playlists;
  playlists.file = &handle;

  for (std::size_t position = 0; position < kGenreTable.size(); ++position) {
    const genre& entry = kGenreTable[position];
    if (!genre_selected(options.genre_filter, position)) {
      std::string empty_list = "#RADIO-STATIONS\n#NAME:";
      empty_list += entry.display_name;
      empty_list += '\n';
      playlists_put(playlists, empty_list);
      continue;
    }
    if (shoutcast_read_genre(&playlists, position, page_path.c_str()) < 0) {
      // A partial walk would lose the stations of every later genre: keep the old file.
      if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_PROBLEM)) {
        upnp_log_text(LOG_LEVEL_LINE,
                      "[Problem] - LOG_PLUGIN:shoutcast: %.*s could not be fetched, playlists kept",
                      static_cast<int>(entry.key.size()), entry.key.data());
      }
      return -1;
    }
  }
  if (playlists.failed) return fail_to_write(temp_playlists);

  upnp_file_info info;
  if (upnp_file_stat(temp_playlists.c_str(), &info) != 0) {
    // The file just written is gone or out of reach: what it holds is unknown.
    return fail_to_write(temp_playlists);
  }
  // Only a file with lists in it replaces the old one; an empty one is dropped.
  if (info.size > 0 && !output_dir_publish(output, failed)) return fail_to_write(temp_playlists);

  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) {
    upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:shoutcast: shoutcast import completed");
  }
  return 0;
}

int run_program(int argc, char** argv) {
  run_options options;
  options.output_dir = argv[1];
  upnp_log_open(nullptr);
  read_options(argc, argv, options);

  if (options.radio_mode != 1 && options.radio_mode != 3) {
    if (!options.output_dir.empty()) {
      const std::string final_playlists = options.output_dir + "/shoutcast.import.playlists";
      // No playlists file is what a removal asks for; one still there is a failure.
      if (upnp_unlink(final_playlists.c_str()) != 0 && errno != ENOENT) {
        if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_PROBLEM)) {
          upnp_log_text(LOG_LEVEL_LINE, "[Problem] - LOG_PLUGIN:shoutcast: can not remove %s",
                        final_playlists.c_str());
        }
        return -1;
      }
    }
    return 0;
  }
  if (options.output_dir.empty()) {
    if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_PROBLEM)) {
      upnp_log_text(LOG_LEVEL_LINE, "[Problem] - LOG_PLUGIN:shoutcast: no output directory given");
    }
    return -1;
  }
  return import_genres(options);
}

}  // namespace

int radiofeed_main(int argc, char** argv) {
  // Before anything is opened: no file of the run may become standard output, and a reader
  // that went away must not end the run.
  prepare_process();
  if (argc < 3) {
    std::printf("usage: %s [output directory] -genres [genre filter] -radio [0|1|2|3]",
                argc > 0 && argv[0] != nullptr ? argv[0] : "radiofeed");
    std::fflush(stdout);
    return -1;
  }
  const log_closer closer;  // every way out closes the log, the last line written
  try {
    return run_program(argc, argv);
  } catch (const std::bad_alloc&) {
    // Out of storage the lists can not be written whole: the run ends as a failed write
    // does (the output directory has removed the temp file on the way out). The line is
    // formatted without taking storage.
    if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_PROBLEM)) {
      upnp_log_text(
          LOG_LEVEL_LINE,
          "[Problem] - LOG_PLUGIN:shoutcast: can not write %s/temp/shoutcast.temp.playlists",
          argv[1]);
    }
    return -1;
  }
}
