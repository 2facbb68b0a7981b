#pragma once

// The output directory of one run, and the one way its final files are replaced. A run
// takes the directory's run lock, creates its temp files under "temp", writes them, and then
// either publishes them (each file's data brought to the disk, then each renamed over its
// final file, in the order the files were created, then the directory itself synced) or
// abandons them (the temp files removed, the final files left as they were). An output_dir
// that goes out of scope unpublished abandons its temp files, so every way out of a run,
// an exception too, leaves no temp file behind. A stop request (common/stop_request.h) ends
// the lock's wait, and abandons the files when it comes before the first rename; after it,
// publishing goes on to the end, so that the final files are never half new, half old.

#include <string>
#include <string_view>
#include <vector>

#include "common/handles.h"

// What a step that failed names: the path of the run's failure line, and the system's error
// number of the call that failed there (0 when none did, as for a lock wait that ran out or
// was stopped).
struct output_failure {
  std::string path;
  int error = 0;
};

struct output_file {
  std::string temp_path;   // "<dir>/temp/<temp name>"
  std::string final_path;  // "<dir>/<final name>"
  unique_fd fd;            // the temp file, open for writing until it is published
};

struct output_dir {
  std::string path;      // the output directory, as given
  std::string temp_dir;  // "<dir>/temp"
  unique_fd lock;
  std::vector<output_file> files;  // in the order they were created
  std::vector<std::string> scratch;  // paths of the run's scratch files, see output_dir_scratch

  output_dir() = default;
  output_dir(const output_dir&) = delete;
  output_dir& operator=(const output_dir&) = delete;
  ~output_dir();
};

// Creates "<dir>/temp" when it is missing and takes the run lock "<dir>/temp/<lock name>",
// waiting up to `wait_ms` milliseconds while another run holds it; `waiting`, when not
// null, is called once with `dir` when the first try finds the lock held. Returns false,
// with `failed` naming the output directory when it is missing or no directory (ENOTDIR),
// else the lock, when the lock can not be had (also after a stop request). When the lock
// file is missing because "temp" could not be created, the reason is the creation's.
bool output_dir_lock(output_dir& out, const std::string& dir, std::string_view lock_name,
                     int wait_ms, void (*waiting)(const std::string& dir), output_failure& failed);

// Creates, or empties, the temp file "<dir>/temp/<temp name>" with the program's permission
// bits; published, it replaces "<dir>/<final name>". Returns its descriptor, which stays
// the output_dir's (a stream over it works on a duplicate), or -1 with `failed` naming the
// temp file.
int output_dir_create(output_dir& out, std::string_view temp_name, std::string_view final_name,
                      output_failure& failed);

// Names "<dir>/temp/<temp name>" a scratch file of the run: a temp file that the run creates
// and removes itself and that replaces no final file. The output_dir removes it again with
// its temp files when it abandons them (at the latest when it goes out of scope), so that a
// removal that failed, or a way out that skipped it, leaves none behind. Returns its path.
std::string output_dir_scratch(output_dir& out, std::string_view temp_name);

// Publishes every temp file; the writers have flushed and closed their own streams before.
// Returns false, with `failed` naming what failed (a temp file that could not be synced or
// closed, a final file that could not be replaced), when one could not be; the temp files
// not yet renamed are then removed. A stop request that has come when the files are synced
// removes them all and returns false, with an empty `failed`; one that comes after the first
// rename changes nothing.
bool output_dir_publish(output_dir& out, output_failure& failed);

// Removes every temp file not yet published, and every scratch file.
void output_dir_abandon(output_dir& out);
