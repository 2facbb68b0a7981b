/*
 * Gives tests their surroundings: scratch directories and files, child processes running the
 * program, and captured or normalised output. Helpers that create something report trouble as a
 * test failure and carry on, while those that read or query return an empty or zero value. Both
 * ways of running the program fork, redirect descriptors in the child and then hand over to
 * exec_program, which builds its command line with program_command and does not return.
 */
#include "tests/test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// An empty TMPDIR counts as unset; otherwise the scratch pattern would start at the root
// directory.
std::string temp_base() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

}  // namespace

scratch_dir::scratch_dir() : scratch_dir(temp_base()) {}

scratch_dir::scratch_dir(const std::string& base) {
  // mkdtemp replaces the six X in place, so it needs this writable string, which afterwards holds
  // the real name.
  std::string pattern = base + "/upnp-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create scratch directory";
  path = pattern;
}

// Prefers the memory file system when it is a directory in which files can be created, which takes
// both write and search permission; otherwise falls back to the usual temporary directory.
std::string sparse_file_base() {
  struct stat status {};
  const bool shm = stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) &&
                   access("/dev/shm", W_OK | X_OK) == 0;
  return shm ? "/dev/shm" : temp_base();
}

scratch_dir::~scratch_dir() {
  // Asks about the whole current test, so a failure anywhere in it so far keeps this directory for
  // inspection, even if the failed check had nothing to do with it.
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "scratch directory kept: %s\n", path.c_str());
    return;
  }
  // The overload with an error code keeps a failed removal from throwing out of the destructor,
  // which would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// A directory that cannot be opened gives an empty list, not an exception. The extension must be
// ".xml" in lower case.
std::vector<std::string> sample_libraries(const std::string& dir) {
  std::vector<std::string> libraries;
  std::error_code error;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".xml") libraries.push_back(entry.path().string());
  }
  // Directory iteration has no specified order; sorting makes runs repeatable.
  std::sort(libraries.begin(), libraries.end());
  return libraries;
}

// Copies the bytes unchanged, zero bytes included. A file that cannot be opened reads as an empty
// string, with no failure reported.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat does not follow links, so a symbolic link whose target is missing still counts as
// existing.
bool file_exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// Masks off the file type but keeps the set-id and sticky bits: mode 0100644 gives 0644. A result
// of 0 means either no permissions or a failed stat.
unsigned permissions_of(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void write_sparse_file(const std::string& path, const std::string& head, std::uint64_t tail_at,
                       const std::string& tail) {
  // The calls with 64-bit offsets by name, so that the file is as large as asked whatever
  // the build's offsets are: a build that got them wrong must fail its tests, not pass them
  // on a small file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_LARGEFILE, 0600);
  // The chain stops at the first call that fails. The final size check proves that the offset was
  // not cut short: a 3-byte tail at 5000000000 must give a size of 5000000003. The range between
  // head and tail is never written and reads as zeros.
  struct stat64 status {};
  const bool written =
      fd >= 0 && write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
      pwrite64(fd, tail.data(), tail.size(), static_cast<off64_t>(tail_at)) ==
          static_cast<ssize_t>(tail.size()) &&
      fstat64(fd, &status) == 0 &&
      static_cast<std::uint64_t>(status.st_size) == tail_at + tail.size();
  if (fd >= 0) close(fd);
  if (!written) ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
}

// Creates missing parents too; a directory that already exists is not an error.
void make_dir(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) ADD_FAILURE() << "cannot create " << path << ": " << error.message();
}

std::vector<std::string> program_command(const std::string& program,
                                         const std::vector<std::string>& args) {
  // The emulator's words, each a string literal followed by a comma (tests/CMakeLists.txt).
  static const char* const kLauncher[] = {UPNP_PROGRAM_LAUNCHER nullptr};
  std::vector<std::string> command;
  // The closing null ends the loop, so without launcher words the command starts with the program
  // itself.
  for (const char* const* word = kLauncher; *word != nullptr; ++word) command.emplace_back(*word);
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Must be called in a forked child, since it replaces the process or ends it. A run over the time
// limit is killed by SIGALRM unless the program handles that signal.
void exec_program(const std::string& program, const std::vector<std::string>& args) {
  alarm(kRunTimeLimitSeconds);  // the alarm outlives execv
  // Has to stay alive until execv, because argv points into these strings.
  const std::vector<std::string> command = program_command(program, args);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // Reached only when execv fails. _exit leaves the stdio buffers copied from the parent
  // unflushed, so their text is not written twice.
  _exit(127);
}

// Collects standard output and the exit code; standard error goes to errors_to, or stays the
// parent's when that is empty. Exit code 126 means that the child could not be set up, 127 that
// the program could not be started. The status keeps its initial value when a signal ended the
// child.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::string& errors_to) {
  run_result result;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    // Comes before errors_to is opened and the program is started, so relative paths for both are
    // resolved against cwd.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (!errors_to.empty()) {
      const int errors = open(errors_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (errors < 0 || dup2(errors, STDERR_FILENO) < 0) _exit(126);
      // If descriptor 2 was closed, open may return 2 itself, and closing it would lose the
      // redirection.
      if (errors != STDERR_FILENO) close(errors);
    }
    exec_program(program, args);
  }
  // The parent has to give up its write end, or the read loop would never see the end of the
  // output.
  close(pipe_fds[1]);
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, n);
  close(pipe_fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
  // block, and neither side would go on.
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// Returns the raw wait status, not an exit code, so a caller can tell death by a signal from a
// normal exit; -1 means that the run could not be made.
int run_with_unread_output(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, const std::string& errors_to) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  close(pipe_fds[0]);  // nobody reads standard output
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[1]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (!errors_to.empty()) {
      const int errors = open(errors_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (errors < 0 || dup2(errors, STDERR_FILENO) < 0) _exit(126);
      if (errors != STDERR_FILENO) close(errors);
    }
    // An ignored signal stays ignored across execv, so the default is restored for a write to the
    // closed pipe to raise a fatal SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    exec_program(program, args);
  }
  close(pipe_fds[1]);
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return status;
}

// Redirects the descriptor, not the stream, so direct writes and the output of child processes are
// caught too. A file needs no reader, so body can write more than a pipe would hold.
std::string capture_stdout(const std::function<void()>& body) {
  std::fflush(stdout);
  char name[] = "/tmp/upnp-stdout-XXXXXX";
  const int file = mkstemp(name);
  const int saved = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  body();
  // Text still buffered must reach the file before the descriptor is switched back, or it would
  // appear on the real output.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(file);
  std::string text = read_file(name);
  unlink(name);
  return text;
}

// Turns "12:34:56:789 start" into "TIME start". Only a stamp at the start of a line matches, and
// $1 puts back the newline matched before it.
std::string mask_timestamps(const std::string& log) {
  static const std::regex stamp("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} ");
  return std::regex_replace(log, stamp, "$1TIME ");
}
