#pragma once

// Helpers shared by the tests: scratch directories, whole-file reads and writes, the file
// mode mask, running a built program, capturing standard output.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A fresh directory under the system's temp directory for one test. It is removed when the
// test passed and kept (and named in the output) when it failed.
struct scratch_dir {
  std::string path;
  scratch_dir();
  // The same under `base` in place of the system's temp directory.
  explicit scratch_dir(const std::string& base);
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The library files ("*.xml") in `dir`, sorted; none when the directory is not there (the
// real libraries of other projects are at hand on some machines only).
std::vector<std::string> sample_libraries(const std::string& dir);

// Returns the whole content of the file, or the empty string when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Returns the permission bits of `path` (following links), or 0 when it has no status.
unsigned permissions_of(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Writes `head` at the start of `path` and `tail` from the offset `tail_at` on, with a hole
// between them: zero bytes when read, no room on the disk, so a file of many gibibytes costs
// nothing to make (reading it costs the time of reading as many zero bytes).
void write_sparse_file(const std::string& path, const std::string& head, std::uint64_t tail_at,
                       const std::string& tail);
// Where a large sparse file that is read through is best made: /dev/shm where it is there,
// a memory file system whose holes read as zero bytes without filling the page cache (a
// tenth of the time of a disk's file system for 4 GiB), else the system's temp directory.
std::string sparse_file_base();
// Offsets past what 32 bits hold, signed and unsigned.
inline constexpr std::uint64_t k2GiB = std::uint64_t{1} << 31;
inline constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
void make_dir(const std::string& path);

// Sets the file mode mask of the process while it lives and puts the old one back when it
// goes out of scope, also when an assertion ends the test early.
struct scoped_umask {
  mode_t old;
  explicit scoped_umask(mode_t mask) : old(umask(mask)) {}
  ~scoped_umask() { umask(old); }
  scoped_umask(const scoped_umask&) = delete;
  scoped_umask& operator=(const scoped_umask&) = delete;
};

struct run_result {
  int status = -1;     // exit status, or -1 when the program did not exit normally
  std::string output;  // what it wrote to standard output
};

// A run that takes longer than this is ended by SIGALRM, so that a program that hangs fails
// its test instead of stalling the whole suite.
inline constexpr unsigned kRunTimeLimitSeconds = 120;

// The command line that starts `program`, a program of this build, with `args`: `program`
// and `args`, after the emulator of a cross build whose programs this machine runs only
// through one (CMAKE_CROSSCOMPILING_EMULATOR). A program that an emulated test starts is not
// emulated by itself, so every program of the build is started through this command.
std::vector<std::string> program_command(const std::string& program,
                                         const std::vector<std::string>& args);

// In a child process: replaces it by `program`, a program of this build, with `args` (argv[0]
// is `program`) under the run time limit, through program_command; or ends it with status
// 127 when that fails.
[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& args);

// Runs `program`, a program of this build, with `args` (argv[0] is `program`) in the working
// directory `cwd`, with /dev/null as standard input, through exec_program. Standard error
// goes to the file `errors_to` (relative to `cwd`) when one is named.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::string& errors_to = "");

// Runs `program`, a program of this build, with `args` in the working directory `cwd`, its
// standard output a pipe that nobody reads and SIGPIPE at its default, through exec_program;
// standard error goes to the file `errors_to` (relative to `cwd`) when one is named. Returns
// the wait status, or -1 when it could not be run or waited for.
int run_with_unread_output(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, const std::string& errors_to = "");

// Runs `body` with standard output going to a file and returns what it wrote there.
std::string capture_stdout(const std::function<void()>& body);

// Replaces every log time stamp ("HH:MM:SS:mmm ") at the start of a line by "TIME ".
std::string mask_timestamps(const std::string& log);
