#include "services/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "common/file.h"
#include "common/log.h"
#include "common/log_radiofeed.h"
#include "common/retry.h"
#include "services/system_text.h"

namespace {

constexpr int kChildTableSize = 50;

// Entry 0 is the program path and the list always ends with a null entry, so 28 arguments
// fit.
constexpr int kArgumentEntries = 30;

// What a child whose program cannot be started ends with, as a shell does for a command it
// cannot find.
constexpr int kStartFailedStatus = 127;

// Progress messages: shown only while their category is enabled.

struct child_entry {
  pid_t pid = 0;
  std::string program;  // the path the child was started with
};

// Entries 0 to count - 1 are in use, in no particular order.
struct child_table {
  child_entry entries[kChildTableSize];
  int count = 0;
};

child_table g_children;

struct argument_list {
  char* entries[kArgumentEntries] = {};
};

// Cuts `parameters` into arguments in place and lists them after `program`.
void split_arguments(const char* program, char* parameters, argument_list& list) {
  int used = 0;
  // execv takes the list as non-const texts but does not change them.
  list.entries[used++] = const_cast<char*>(program);
  if (parameters == nullptr) return;
  char* next = parameters;
  while (true) {
    while (*next == ' ') ++next;
    if (*next == '\0') return;
    char end = ' ';
    if (*next == '"') {
      end = '"';
      ++next;
    }
    char* argument = next;
    while (*next != '\0' && *next != end) ++next;
    if (*next != '\0') *next++ = '\0';
    // One entry for this argument and one for the closing null entry.
    if (used < kArgumentEntries - 1) list.entries[used++] = argument;
  }
}

// Prints "<what>: <reason>" on standard error in one write. The child of a program with
// several threads must not take the lock of standard error's stream, which another thread
// may have held when it was copied.
void report_system_error(const char* what) {
  const std::string report = std::string(what) + ": " + upnp_last_error_text() + "\n";
  if (write(STDERR_FILENO, report.data(), report.size()) < 0) {
    // Nowhere left to report to.
  }
}

// Starts `program` with `list` in a new child. Returns the child's id, or -1 when no child
// could be made.
pid_t start_child(const char* program, const argument_list& list) {
  const pid_t child = fork();
  if (child < 0) {
    report_system_error("fork");
    return -1;
  }
  if (child == 0) {
    execv(program, list.entries);
    report_system_error("execv");
    // _exit: the copies of the parent's stdio buffers must not be written a second time.
    _exit(kStartFailedStatus);
  }
  return child;
}

void wait_for_end(pid_t pid) {
  retry_on_eintr([pid] { return waitpid(pid, nullptr, 0); });
}

// Returns true when the child `pid` has ended, reaping it when it has. A reap that returns
// the child's id settles it: from then on the id may be given to another process, which
// "/proc" would show as living.
bool child_has_ended(pid_t pid) {
  upnp_file_info info;
  const bool have_proc = upnp_file_stat("/proc", &info) == 0 && S_ISDIR(info.mode);
  if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
  if (!have_proc) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
  return upnp_file_stat(path, &info) != 0;
}

// Removes entry `index`; the last entry takes its place.
void remove_child(int index) {
  const int last = g_children.count - 1;
  if (index != last) g_children.entries[index] = std::move(g_children.entries[last]);
  g_children.entries[last] = child_entry{};
  g_children.count = last;
}

}  // namespace

void system_call_background(const char* program, char* parameters) {
  if (program == nullptr) return;
  if (system_call_running(program)) return;
  if (g_children.count == kChildTableSize) return;
  argument_list list;
  split_arguments(program, parameters, list);
  const pid_t child = start_child(program, list);
  if (child < 0) return;
  g_children.entries[g_children.count++] = child_entry{child, program};
}

bool system_call_running(const char* program) {
  bool running = false;
  int index = 0;
  while (index < g_children.count) {
    child_entry& entry = g_children.entries[index];
    if (child_has_ended(entry.pid)) {
      remove_child(index);  // the moved entry is examined next, at the same place
      continue;
    }
    if (program != nullptr && entry.program == program) running = true;
    ++index;
  }
  return running;
}

void system_call_kill_all() {
  for (int index = 0; index < g_children.count; ++index) {
    const pid_t pid = g_children.entries[index].pid;
    // Only a child that has not been reaped still owns its id; one that has ended is reaped
    // here and one reaped elsewhere is left alone.
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      wait_for_end(pid);
    }
    g_children.entries[index] = child_entry{};
  }
  g_children.count = 0;
}

void system_call_waiting(const char* program, char* parameters) {
  if (program == nullptr) return;
  // The parameter text as the caller gave it, before it is cut up.
  const std::string given = parameters != nullptr ? parameters : "(null)";
  argument_list list;
  split_arguments(program, parameters, list);
  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) {
    upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:system_call_waiting strProg %s", program);
  }
  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) {
    upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:system_call_waiting strParam %s", given.c_str());
  }
  const pid_t child = start_child(program, list);
  if (child < 0) return;
  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) {
    upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:system_call_waiting waitpid %d...",
                  static_cast<int>(child));
  }
  wait_for_end(child);
  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) {
    upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:system_call_waiting waitpid %d done",
                  static_cast<int>(child));
  }
}
