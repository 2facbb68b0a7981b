#include "services/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

// ThreadSanitizer's _exit writes out the stdio buffers of the process, so under it a child
// whose program cannot be started does write its copy of them.
#if defined(__SANITIZE_THREAD__)
constexpr bool kExitWritesStdioBuffers = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kExitWritesStdioBuffers = true;
#else
constexpr bool kExitWritesStdioBuffers = false;
#endif
#else
constexpr bool kExitWritesStdioBuffers = false;
#endif

// Ends every background child of the table when a test ends, also after a failed assertion.
struct children_killed_at_end {
  ~children_killed_at_end() { system_call_kill_all(); }
};

// Reads the whole file `path` with plain system calls; none when it cannot be opened or
// read, as when the process it describes has ended in the meantime.
std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  if (n < 0) return std::nullopt;
  return text;
}

// The process ids in a list of them separated by blanks, as /proc/<id>/task/<id>/children
// holds them.
std::vector<int> ids_in(const std::string& text) {
  std::vector<int> ids;
  std::size_t at = 0;
  while (at < text.size()) {
    char* end = nullptr;
    const long id = std::strtol(text.c_str() + at, &end, 10);
    if (end == text.c_str() + at) break;
    if (id > 0) ids.push_back(static_cast<int>(id));
    at = static_cast<std::size_t>(end - text.c_str());
  }
  return ids;
}

// The ids of the processes whose parent is this process, living or not yet reaped. Read
// from the children lists of this process's threads where the system keeps them; else from
// the parent field of each process's stat, a process that ends while it is looked at
// counting as gone.
std::vector<int> children_of_this_process() {
  std::vector<int> children;
  const std::string self = "/proc/" + std::to_string(getpid());
  if (DIR* tasks = opendir((self + "/task").c_str())) {
    bool listed = false;
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::optional<std::string> list =
          read_proc_file(self + "/task/" + entry->d_name + "/children");
      if (!list) continue;
      listed = true;
      for (const int id : ids_in(*list)) children.push_back(id);
    }
    closedir(tasks);
    if (listed) return children;
  }
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::optional<std::string> stat =
        read_proc_file("/proc/" + std::string(entry->d_name) + "/stat");
    if (!stat) continue;  // ended in the meantime
    // The name, in parentheses, may hold any bytes: the fields after it follow its last ')'.
    const std::size_t after_name = stat->rfind(')');
    if (after_name == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat->c_str() + after_name + 1, " %c %d", &state, &parent) == 2 &&
        parent == getpid()) {
      children.push_back(pid);
    }
  }
  closedir(proc);
  return children;
}

// Waits until `condition` holds, for at most ten seconds. Returns whether it held.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Writes a shell script and makes it executable; returns its path.
std::string write_script(const scratch_dir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  write_file(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// Sends standard error (descriptor 2, which children inherit) to a file while it lives.
struct stderr_to_file {
  int saved;
  explicit stderr_to_file(const std::string& path) : saved(dup(STDERR_FILENO)) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~stderr_to_file() {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  stderr_to_file(const stderr_to_file&) = delete;
  stderr_to_file& operator=(const stderr_to_file&) = delete;
};

TEST(SystemCallWaiting, SplitsParametersAtSpacesAndQuotes) {
  scratch_dir dir;
  const std::string out = dir / "arguments";
  const std::string program = write_script(
      dir, "show", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + out + "\n");
  std::string forty_words;
  std::string first_28;
  for (int i = 1; i <= 40; ++i) {
    const std::string word = std::to_string(i);
    forty_words.append("w").append(word).append(" ");
    if (i <= 28) first_28.append("[w").append(word).append("]\n");
  }
  struct Case {
    const char* parameters;  // null for an absent text
    std::string expected;
  } cases[] = {
      {"a b \"c d\"", "[a]\n[b]\n[c d]\n"},
      {"   ", ""},
      {"", ""},
      {nullptr, ""},
      {"  a   b  ", "[a]\n[b]\n"},
      {"a\tb c", "[a\tb]\n[c]\n"},
      {"x\"y z", "[x\"y]\n[z]\n"},
      {"\"ab\"cd", "[ab]\n[cd]\n"},
      {"\"open quote", "[open quote]\n"},
      {"\"\" x", "[]\n[x]\n"},
      {forty_words.c_str(), first_28},
  };
  for (const Case& c : cases) {
    std::string text = c.parameters != nullptr ? c.parameters : "";
    system_call_waiting(program.c_str(), c.parameters != nullptr ? text.data() : nullptr);
    EXPECT_EQ(read_file(out), c.expected) << (c.parameters != nullptr ? c.parameters : "(null)");
  }
  EXPECT_TRUE(children_of_this_process().empty());
}

TEST(SystemCallWaiting, CutsTheCallersTextInPlace) {
  char text[] = "one \"two three\" four";
  system_call_waiting("/bin/true", text);
  EXPECT_EQ(std::string(text, sizeof text), std::string("one\0\"two three\0 four\0", 21));
}

TEST(SystemCallWaiting, LogsTheProgramTheParametersAndTheWait) {
  scratch_dir dir;
  const std::string pid_file = dir / "pid";
  const std::string program = write_script(dir, "child", "echo $$ > " + pid_file + "\n");
  struct Case {
    std::uint32_t mask;
    bool logged;
  } cases[] = {
      {LOG_PLUGIN, true}, {LOG_PLUGIN | LOG_SYSTEM, true}, {LOG_SYSTEM, false}, {0, false}};
  for (const Case& c : cases) {
    char parameters[] = "-x \"a b\"";
    const std::string log =
        logged_lines(c.mask, [&] { system_call_waiting(program.c_str(), parameters); });
    // Waited for: the child has run to its end.
    const std::string written = read_file(pid_file);
    const std::string pid = written.substr(0, written.find('\n'));
    ASSERT_FALSE(pid.empty());
    const std::string prefix = "TIME LOG_PLUGIN:system_call_waiting ";
    const std::string expected = prefix + "strProg " + program + "\n" + prefix +
                                 "strParam -x \"a b\"\n" + prefix + "waitpid " + pid + "...\n" +
                                 prefix + "waitpid " + pid + " done\n";
    EXPECT_EQ(log, c.logged ? expected : "") << c.mask;
    unlink(pid_file.c_str());
  }
  EXPECT_TRUE(children_of_this_process().empty());
}

TEST(SystemCallWaiting, UnstartableProgramReportsExecvAndLeavesStdioAlone) {
  scratch_dir dir;
  const std::string errors = dir / "stderr";
  // Text still in the buffer of standard output when the child is made must be written
  // once, by this process, and not again by the failed child.
  const std::string out = capture_stdout([&] {
    std::printf("pending");
    stderr_to_file redirect(errors);
    system_call_waiting("/nonexistent/program", nullptr);
  });
  if (!kExitWritesStdioBuffers) {
    EXPECT_EQ(out, "pending");
  }
  EXPECT_EQ(read_file(errors), "execv: No such file or directory\n");
}

TEST(SystemCallBackground, StartsAProgramOnlyOnceWhileItRuns) {
  children_killed_at_end cleanup;
  char first[] = "30";
  char second[] = "30";
  system_call_background("/bin/sleep", first);
  system_call_background("/bin/sleep", second);
  EXPECT_EQ(children_of_this_process().size(), 1u);
  EXPECT_TRUE(system_call_running("/bin/sleep"));
  // Only the exact path counts.
  EXPECT_FALSE(system_call_running("/bin/slee"));
  EXPECT_FALSE(system_call_running("/bin/sleep "));
  EXPECT_FALSE(system_call_running("/bin/./sleep"));
  EXPECT_FALSE(system_call_running(nullptr));
  EXPECT_EQ(children_of_this_process().size(), 1u);
}

TEST(SystemCallBackground, StartsAgainOnceTheChildHasEnded) {
  children_killed_at_end cleanup;
  scratch_dir dir;
  const std::string runs = dir / "runs";
  const std::string program = write_script(dir, "once", "echo run >> " + runs + "\n");
  system_call_background(program.c_str(), nullptr);
  ASSERT_TRUE(eventually([&] { return !system_call_running(program.c_str()); }));
  // The ended child was reaped on the way: no zombie is left.
  EXPECT_TRUE(children_of_this_process().empty());
  EXPECT_EQ(read_file(runs), "run\n");

  system_call_background(program.c_str(), nullptr);
  EXPECT_TRUE(eventually([&] { return read_file(runs) == "run\nrun\n"; }));
}

TEST(SystemCallBackground, RefusesTheFiftyFirstChild) {
  children_killed_at_end cleanup;
  // Fifty-one different paths of the same program.
  std::vector<std::string> paths;
  for (int i = 0; i <= 50; ++i) {
    std::string path = "/bin/";
    for (int dots = 0; dots < i; ++dots) path += "./";
    paths.push_back(path + "sleep");
  }
  for (const std::string& path : paths) {
    char seconds[] = "30";
    system_call_background(path.c_str(), seconds);
  }
  EXPECT_EQ(children_of_this_process().size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(system_call_running(paths[i].c_str())) << i;
  EXPECT_FALSE(system_call_running(paths[50].c_str()));

  system_call_kill_all();
  EXPECT_TRUE(children_of_this_process().empty());
  for (const std::string& path : paths) EXPECT_FALSE(system_call_running(path.c_str()));
}

TEST(SystemCallKillAll, KillsAndReapsEveryChildAndEmptiesTheTable) {
  children_killed_at_end cleanup;
  const char* programs[] = {"/bin/sleep", "/bin/./sleep", "/bin/././sleep"};
  for (const char* program : programs) {
    char seconds[] = "30";
    system_call_background(program, seconds);
  }
  const std::vector<int> started = children_of_this_process();
  ASSERT_EQ(started.size(), 3u);

  system_call_kill_all();
  EXPECT_TRUE(children_of_this_process().empty());
  for (const int pid : started) EXPECT_FALSE(file_exists("/proc/" + std::to_string(pid)));
  for (const char* program : programs) EXPECT_FALSE(system_call_running(program));

  // The emptied table takes new children.
  char seconds[] = "30";
  system_call_background("/bin/sleep", seconds);
  EXPECT_TRUE(system_call_running("/bin/sleep"));
}

TEST(SystemCallRunning, UnstartableChildEndsWith127AndLeavesTheTableOnceReaped) {
  children_killed_at_end cleanup;
  scratch_dir dir;
  const std::string errors = dir / "stderr";
  {
    stderr_to_file redirect(errors);
    system_call_background("/nonexistent/program", nullptr);
  }
  const std::vector<int> started = children_of_this_process();
  ASSERT_EQ(started.size(), 1u);
  // Reaped behind the table's back: the table must let it go without signalling its id.
  int status = 0;
  ASSERT_EQ(waitpid(started[0], &status, 0), started[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
  EXPECT_EQ(read_file(errors), "execv: No such file or directory\n");

  EXPECT_FALSE(system_call_running("/nonexistent/program"));
  char seconds[] = "30";
  system_call_background("/bin/sleep", seconds);
  system_call_kill_all();
  EXPECT_TRUE(children_of_this_process().empty());
}

}  // namespace
