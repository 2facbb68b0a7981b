#include "importers/plist/plistfeed_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/file.h"
#include "common/handles.h"
#include "common/log.h"
#include "common/log_writer.h"
#include "common/process_start.h"
#include "common/run_lock.h"
#include "importers/plist/import_library.h"

namespace {

constexpr std::size_t kOutputBuffer = 1 << 20;

struct run_paths {
  std::string temp_dir;
  std::string lock;
  std::string temp_items;
  std::string temp_playlists;
  std::string final_items;
  std::string final_playlists;
};

run_paths make_paths(const std::string& out) {
  return run_paths{out + "/temp",
                   out + "/temp/itunes.import.lock",
                   out + "/temp/itunes.import.temp.items",
                   out + "/temp/itunes.import.temp.playlists",
                   out + "/itunes.import.items",
                   out + "/itunes.import.playlists"};
}

void log_cannot_access(const std::string& library) {
  upnp_log(LOG_SEVERITY_ORDINARY, LOG_PLUGIN, "plistfeed: can not access %s\n", library.c_str());
}

void log_cannot_write(const std::string& path) {
  upnp_log(LOG_SEVERITY_ERROR, LOG_PLUGIN, "plistfeed: can not write %s\n", path.c_str());
}

// A temp file with its own large buffer, so the import's many small writes reach the system
// in few calls. The buffer outlives the stream (members are destroyed in reverse order).
struct temp_stream {
  std::unique_ptr<char[]> buffer;
  file_ptr file;
};

temp_stream open_temp(const std::string& path) {
  temp_stream stream{nullptr, file_ptr(std::fopen(path.c_str(), "wb"))};
  if (stream.file) {
    stream.buffer = std::make_unique<char[]>(kOutputBuffer);
    std::setvbuf(stream.file.get(), stream.buffer.get(), _IOFBF, kOutputBuffer);
  }
  return stream;
}

// Brings a temp file's data to the disk and closes it. Returns false when any write,
// the flush, the sync or the close failed.
bool finish_temp(temp_stream stream) {
  std::FILE* file = stream.file.get();
  bool ok = std::ferror(file) == 0;
  ok = std::fflush(file) == 0 && ok;
  ok = fsync(fileno(file)) == 0 && ok;
  ok = std::fclose(stream.file.release()) == 0 && ok;
  return ok;
}

// Ends a run that must leave the final files as they were.
int abandon_run(const run_paths& paths) {
  unlink(paths.temp_items.c_str());
  unlink(paths.temp_playlists.c_str());
  upnp_log_close();
  return -1;
}

int run_import(const std::string& library, const std::string& out) {
  const run_paths paths = make_paths(out);
  upnp_mkdir(paths.temp_dir.c_str());  // an existing directory is fine

  // Two runs on one output directory take turns.
  const unique_fd lock = take_run_lock(paths.lock.c_str());
  if (lock.fd < 0) {
    log_cannot_write(paths.lock);
    upnp_log_close();
    return -1;
  }

  temp_stream items = open_temp(paths.temp_items);
  if (!items.file) {
    log_cannot_write(paths.temp_items);
    return abandon_run(paths);
  }
  temp_stream playlists = open_temp(paths.temp_playlists);
  if (!playlists.file) {
    log_cannot_write(paths.temp_playlists);
    return abandon_run(paths);
  }

  switch (import_library(library.c_str(), items.file.get(), playlists.file.get())) {
    case import_result::done: break;
    case import_result::unreadable: log_cannot_access(library); return abandon_run(paths);
    case import_result::incomplete:
      upnp_log(LOG_SEVERITY_ERROR, LOG_PLUGIN, "plistfeed: %s is incomplete, files kept\n",
               library.c_str());
      return abandon_run(paths);
  }

  if (!finish_temp(std::move(items))) {
    log_cannot_write(paths.temp_items);
    return abandon_run(paths);
  }
  if (!finish_temp(std::move(playlists))) {
    log_cannot_write(paths.temp_playlists);
    return abandon_run(paths);
  }

  // Each final file is replaced in one step by its complete new version.
  if (rename(paths.temp_items.c_str(), paths.final_items.c_str()) != 0) {
    log_cannot_write(paths.final_items);
    return abandon_run(paths);
  }
  if (rename(paths.temp_playlists.c_str(), paths.final_playlists.c_str()) != 0) {
    log_cannot_write(paths.final_playlists);
    return abandon_run(paths);
  }
  sync_directory(out.c_str());

  upnp_log(LOG_SEVERITY_ORDINARY, LOG_PLUGIN, "plistfeed: %s imported\n", library.c_str());
  upnp_log_close();
  return 0;
}

}  // namespace

std::string compose_library_path(const char* file, const char* contentbase) {
  if (contentbase == nullptr || *contentbase == '\0') return file;
  std::string joined = std::string(contentbase) + "/" + file;
  if (joined.find("//") != std::string::npos) joined = std::string(contentbase) + file;
  return joined;
}

int plistfeed_main(int argc, char** argv) {
  prepare_process();
  if (argc < 3) {
    std::printf("usage: %s [itunes xml file] [output directory] [contentbase]",
                argc > 0 && argv[0] != nullptr ? argv[0] : "plistfeed");
    std::fflush(stdout);
    return -1;
  }
  const std::string out = argv[2];
  const std::string library = compose_library_path(argv[1], argc > 3 ? argv[3] : nullptr);

  upnp_log_open(nullptr);
  if (argc > 5 && std::strcmp(argv[4], "-logfile") == 0) {
    upnp_log_open(argv[5]);
    upnp_log_set_mask(LOG_PLUGIN);
  }
  upnp_log(LOG_SEVERITY_ORDINARY, LOG_PLUGIN, "plistfeed: starting with (%s) (%s)\n",
           library.c_str(), out.c_str());

  // Only a regular file is read: a FIFO or a device would hold the run (and the run lock)
  // forever.
  struct stat status {};
  if (stat(library.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    log_cannot_access(library);
    upnp_log_close();
    return -1;
  }
  return run_import(library, out);
}
