#pragma once

// The file access layer: thin wrappers over the system's unbuffered file calls, and a file
// handle (upnp_file) that remembers its descriptor, the file's size at opening and the
// position as the layer last learnt it. Nothing is buffered: every read and write goes
// straight to the system, and the line reader takes one byte per call, so the descriptor
// always stands exactly after what the layer has handed out.
//
// Results follow the system calls: a descriptor, 0 or a count for success, -1 for failure;
// operations that return a handle or a text return none on failure. Only
// upnp_file_open_write reports its failures to the log (category LOG_SYSTEM). The handle
// operations take null where a handle or path is expected and then fail without calling the
// system; the descriptor wrappers pass their arguments to the system as they are.
//
// Files are created with permission bits 0600 in plistfeed and plistfeed-base and 0644 in
// radiofeed, directories with 0777, all before the file mode mask. A path is always passed
// to the system whole; one the system cannot take makes its operation fail.
//
// Which program has which operation: upnp_file_release is in radiofeed only; everything
// else is in every program.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Opens `path` write only, created when missing, emptied when present. Returns the
// descriptor or -1.
int upnp_fd_open_write(const char* path);

// Opens the existing file `path` for reading and writing, every write going to its end; a
// missing file is not created. Returns the descriptor or -1.
int upnp_fd_open_append(const char* path);

// Opens `path` read only. Returns the descriptor or -1.
int upnp_fd_open_read(const char* path);

// Closes `descriptor`. Returns 0 or -1.
int upnp_fd_close(int descriptor);

// Creates the directory `path` with permission bits 0777 (before the file mode mask).
// Returns the system's result: 0, or -1 (also for an existing directory).
int upnp_mkdir(const char* path);

// Removes the file `path`. Returns 0 or -1.
int upnp_unlink(const char* path);

// Renames `old_path` to `new_path`, replacing an existing file there. Returns 0 or -1.
int upnp_rename(const char* old_path, const char* new_path);

// One node of a handle's block chain: it owns its block and links to the next node.
// Nodes are made with new; closing or releasing the handle deletes every one.
struct upnp_file_block {
  std::unique_ptr<char[]> data;     // the block, or null
  upnp_file_block* next = nullptr;  // the next node, or null at the end
};

// An open file. Made by the upnp_file_open_* operations and freed by upnp_file_close (or,
// in radiofeed, upnp_file_release); the caller holds the only reference.
struct upnp_file {
  std::int32_t descriptor = -1;  // open (0 or more) while the record exists
  std::int64_t size = 0;         // size in bytes right after opening; 0 when opened for writing
  std::int64_t position = 0;     // the position as the layer last learnt it; 0 after opening
  upnp_file_block* blocks = nullptr;  // head of the owned block chain; the layer never fills it
};

// Closes the descriptor and frees the block chain and the record. Nothing for null.
void upnp_file_close(upnp_file* file);

// Frees the block chain and the record but leaves the descriptor open for the caller.
// Nothing for null. Only radiofeed contains it.
void upnp_file_release(upnp_file* file);

struct upnp_file_closer {
  void operator()(upnp_file* file) const { upnp_file_close(file); }
};
using upnp_file_ptr = std::unique_ptr<upnp_file, upnp_file_closer>;

// Opens `path` read only and records its size. Returns the new handle, or null when the
// path is null, storage runs out or the system refuses the open. A size that cannot be read
// is recorded as 0.
upnp_file_ptr upnp_file_open_read(const char* path);

// Opens the existing file `path` for appending (see upnp_fd_open_append) and records its
// size. Returns the new handle, or null as for upnp_file_open_read; a missing file is not
// created.
upnp_file_ptr upnp_file_open_append(const char* path);

// Opens `path` for writing (see upnp_fd_open_write); the recorded size is 0. Returns the
// new handle, or null as for upnp_file_open_read. Failures are logged in LOG_SYSTEM:
// plistfeed writes " file open write error \n" through upnp_log (after " Malloc fails on
// upnp_file_open_write \n" when storage ran out), radiofeed writes
// "LOG_SYSTEM:upnp_file_open_write file open write error \"<path>\"" when
// upnp_log_check(LOG_SYSTEM, 1) passes, plistfeed-base writes nothing.
upnp_file_ptr upnp_file_open_write(const char* path);

// Reads at most `count` bytes into `area`, which holds at least `count` bytes. Returns the
// number read (0 at the end of the file) and adds it to the position, or -1 on an error or
// for a null file.
std::int64_t upnp_file_read(upnp_file* file, void* area, std::size_t count);

// Writes the `count` bytes at `bytes`. Returns the number written, or -1 on an error or for
// a null file. The recorded position is not changed.
std::int64_t upnp_file_write(upnp_file* file, const void* bytes, std::size_t count);

// Where upnp_file_seek counts its offset from.
enum class SeekFrom { start, current, end };

// Moves the descriptor to `offset` counted from `from`. Returns the new position and
// records it, or -1 (the recorded position then stays, also for a null file).
std::int64_t upnp_file_seek(upnp_file* file, std::int64_t offset, SeekFrom from);

// Returns 1 when the descriptor's current position is at or beyond the size recorded at
// opening, else 0; the position asked for is recorded. Data added to the file after opening
// does not move the end. 0 when the position cannot be asked for (the recorded position
// then stays); 1 for a null file.
int upnp_file_eof(upnp_file* file);

// Reads one line into `area` of `area_size` bytes, one byte per system call: first sets all
// `area_size` bytes to zero, then stores bytes (at most area_size - 1) until a stored
// newline, the end of the file or a read error, adding each to the position. Returns
// `area`, holding the line with its newline, a piece of a longer line, the last line
// without one or the empty text at the end of the file; null for a null area or file.
char* upnp_file_read_line(char* area, std::size_t area_size, upnp_file* file);

// The status of a file as upnp_file_stat reports it.
struct upnp_file_info {
  std::int32_t ctime = 0;  // last status change, seconds since 1970
  std::int32_t mtime = 0;  // last modification, seconds since 1970
  std::int32_t atime = 0;  // last access, seconds since 1970
  std::int64_t size = 0;   // size in bytes
  std::uint32_t mode = 0;  // file type and permission bits as the system reports them
};

// Fills `info` with the status of `path`, following symbolic links. Returns 0, or -1 when
// the status cannot be read or either argument is null; on failure `info` is left as it was.
int upnp_file_stat(const char* path, upnp_file_info* info);

// Returns a copy of `path` with every backslash replaced by a slash, or none for a null
// path or when storage runs out.
std::optional<std::string> upnp_path_with_slashes(const char* path);
