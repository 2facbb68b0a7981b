#pragma once

// Directory iteration: an iterator over the visible entries of one directory, one at a time,
// each with its name, its whole path and whether it is a directory or a symbolic link. An
// entry is visible when its name does not begin with "." and is not "lost+found". The
// iterator never descends into subdirectories, refuses the process file system ("/proc")
// and frees itself when the directory is exhausted. Failures give none; nothing is logged.
// Paths are never cut: a path the system cannot take makes its operation fail.

#include <memory>
#include <string>

// The iterator, standing on its current entry. Made by upnp_dir_open and freed by
// upnp_dir_next at the end of the directory or by upnp_dir_close; the caller holds the only
// reference. The texts belong to the iterator and change with every step.
struct upnp_dir {
  void* stream = nullptr;      // the system's directory stream, open while the record exists
  std::string directory_path;  // the path given to upnp_dir_open, less one trailing "/"
  std::string full_path;       // the current entry: directory path, "/", name
  std::string name;            // the current entry's name
  int is_directory = 0;        // 1 when full_path, following symbolic links, is a directory
  int is_link = 0;             // 1 when the entry itself is a symbolic link
};

// Closes the stream and frees the record. Nothing for null.
void upnp_dir_close(upnp_dir* dir);

struct upnp_dir_closer {
  void operator()(upnp_dir* dir) const { upnp_dir_close(dir); }
};
using upnp_dir_ptr = std::unique_ptr<upnp_dir, upnp_dir_closer>;

// Returns an iterator standing on the first visible entry of the directory `path` (the
// empty path is the root directory), or null when the path is null, begins with "/proc",
// cannot be opened as a directory, holds no visible entry, or storage runs out.
upnp_dir_ptr upnp_dir_open(const char* path);

// Moves `dir` to the next visible entry, in the order the system gives, and returns it; at
// the end of the directory (or when storage runs out) frees it and returns null. Null for
// null.
upnp_dir_ptr upnp_dir_next(upnp_dir_ptr dir);

// Removes every visible entry of the directory `path` that the system removes as a file
// (symbolic links themselves, not what they name); subdirectories stay. Nothing for null.
void upnp_dir_delete_files(const char* path);
