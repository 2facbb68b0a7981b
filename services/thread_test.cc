/*
 * Tests starting, detaching and ending threads, partly with real threads and partly with creations
 * made to fail through the seam's hook. A guard object installs a list of error numbers; the hook
 * hands out one per creation and records the attributes tried, which a test can compare
 * afterwards. The list, the record and the run counter are globals shared by the tests, so a test
 * resets what it reads, and the tests cannot run side by side in one process. Joinable threads are
 * joined before their argument goes out of scope; the detached one is followed through semaphores
 * and the process's thread count.
 */
#include "services/thread.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"
#include "tests/log_capture.h"
#include "services/thread_seam.h"

namespace {

// What each creation of the next start is made to fail with (0: let it go ahead), and the
// attributes each creation tried. Only the starting thread touches them.
std::vector<int> g_faults;
std::vector<ThreadAttributes> g_tries;

// The number of tries recorded so far is the index of the current one, so it is taken before the
// push. A creation past the end of the script goes ahead: with {EAGAIN} the first try gets EAGAIN
// and the second gets 0.
int scripted_fault(ThreadAttributes attributes) {
  const std::size_t index = g_tries.size();
  g_tries.push_back(attributes);
  return index < g_faults.size() ? g_faults[index] : 0;
}

// Makes thread creation follow g_faults while it lives.
struct scripted_creation {
  explicit scripted_creation(std::vector<int> faults) {
    g_faults = std::move(faults);
    // Emptying the record also rewinds the script, because the record's length is the index into
    // it.
    g_tries.clear();
    upnp_thread_create_fault = scripted_fault;
  }
  // Only the hook is removed, or later starts would still follow this script. g_tries keeps its
  // contents, since FallsBackInAFixedOrder reads it after the guard is gone.
  ~scripted_creation() { upnp_thread_create_fault = nullptr; }
  scripted_creation(const scripted_creation&) = delete;
  scripted_creation& operator=(const scripted_creation&) = delete;
};

// Raised on the started threads and read on the test's own thread, hence atomic.
std::atomic<int> g_runs{0};

void* count_and_return_argument(void* argument) {
  ++g_runs;
  return argument;
}

// The number of threads of this process.
int thread_count() {
  // The directory has one entry for each thread, named by its id, besides "." and "..", which the
  // test for a leading dot skips. The calling thread is counted too. The result is -1 when the
  // directory cannot be opened.
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// Polls every 10 milliseconds and gives up after 10 seconds. The condition is a plain function
// pointer, which a lambda with captures cannot become, so the value to compare with is handed over
// separately.
bool eventually(bool (*condition)(int), int value) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition(value)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(UpnpThreadPriority, ClassesThreeToSevenAndFiftyOtherwise) {
  struct Case {
    int priority_class;
    int priority;
  } cases[] = {{3, 10}, {4, 30}, {5, 50}, {6, 70},  {7, 90},
               {0, 50}, {2, 50}, {8, 50}, {12, 50}, {-1, 50}};
  for (const Case& c : cases) {
    EXPECT_EQ(upnp_thread_priority(c.priority_class), c.priority) << c.priority_class;
  }
}

TEST(UpnpStartJoinableThread, RunsTheRoutineWithItsArgument) {
  for (const int priority_class : {3, 5, 7, 0}) {
    int argument = priority_class;
    g_runs = 0;
    const upnp_thread_id thread =
        upnp_start_joinable_thread(count_and_return_argument, &argument, priority_class);
    // An id of 0 names no thread, so the test has to stop here instead of joining it.
    ASSERT_NE(thread, 0u) << priority_class;
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, &argument);
    EXPECT_EQ(g_runs, 1);
  }
}

TEST(UpnpStartJoinableThread, FallsBackInAFixedOrder) {
  const std::string retrying =
      "TIME [Problem] - LOG_SYSTEM:upnp_start_joinable_thread Not enough resources to start "
      "thread - retrying\n";
  const std::string second_failed =
      "TIME [Error] - LOG_SYSTEM:upnp_start_joinable_thread Second try to start thread failed "
      "- giving up\n";
  const std::string trying_default =
      "TIME [Problem] - LOG_SYSTEM:upnp_start_joinable_thread Failed to start thread with "
      "requested priority and scheduler - trying default\n";
  const std::string defaults_failed =
      "TIME [Problem] - LOG_SYSTEM:upnp_start_joinable_thread Failed to start thread with "
      "defaults - giving up\n";
  constexpr ThreadAttributes requested = ThreadAttributes::requested;
  constexpr ThreadAttributes defaults = ThreadAttributes::defaults;
  // A row may list fewer faults than tries, and the tries beyond the list succeed. {EAGAIN, EPERM}
  // fails twice with the requested attributes; the third try, with the defaults, finds no entry
  // and starts the thread.
  struct Case {
    std::vector<int> faults;  // of the creations in the order they are tried
    std::vector<ThreadAttributes> tries;
    bool started;
    std::string log;
  } cases[] = {
      {{}, {requested}, true, ""},
      {{EAGAIN}, {requested, requested}, true, retrying},
      {{EAGAIN, EAGAIN}, {requested, requested}, false, retrying + second_failed},
      {{EAGAIN, EPERM}, {requested, requested, defaults}, true, retrying + trying_default},
      {{EAGAIN, EPERM, EPERM},
       {requested, requested, defaults},
       false,
       retrying + trying_default + defaults_failed},
      {{EINVAL}, {requested, defaults}, true, trying_default},
      {{EPERM, ENOMEM}, {requested, defaults}, false, trying_default + defaults_failed},
      // The defaults are tried once, whatever stops them.
      {{EPERM, EAGAIN}, {requested, defaults}, false, trying_default + defaults_failed},
  };
  for (const Case& c : cases) {
    const std::string name = ::testing::PrintToString(c.faults);
    int argument = 1;
    g_runs = 0;
    upnp_thread_id thread = 0;
    // Messages of any category pass while any category is enabled.
    const std::string log = logged_lines(LOG_PLUGIN, [&] {
      // The guard lives only inside the lambda, so the hook is gone again before the results are
      // compared.
      scripted_creation script(c.faults);
      thread = upnp_start_joinable_thread(count_and_return_argument, &argument, 5);
    });
    EXPECT_EQ(g_tries, c.tries) << name;
    EXPECT_EQ(log, c.log) << name;
    EXPECT_EQ(thread != 0, c.started) << name;
    if (thread != 0) {
      void* result = nullptr;
      EXPECT_EQ(pthread_join(thread, &result), 0);
      EXPECT_EQ(result, &argument);
    }
    // Read after the join, so a started thread has already counted itself. A refused start must
    // leave the count at 0.
    EXPECT_EQ(g_runs, c.started ? 1 : 0) << name;
  }
}

TEST(UpnpStartJoinableThread, LogsNothingWithAnEmptyMask) {
  // The two scripts end without a thread by different ways, the retry and the defaults. Each would
  // log two lines if a category were enabled.
  const std::vector<int> scripts[] = {{EAGAIN, EAGAIN}, {EPERM, EPERM}};
  for (const std::vector<int>& faults : scripts) {
    const std::string log = logged_lines(0, [&] {
      scripted_creation script(faults);
      EXPECT_EQ(upnp_start_joinable_thread(count_and_return_argument, nullptr, 5), 0u);
    });
    EXPECT_EQ(log, "") << ::testing::PrintToString(faults);
  }
}

// Shared by the test and its detached thread. The thread waits for `go` before it looks at its own
// state, because the detach happens after the creation and an earlier look could still find it
// joinable. `done` tells the test that detach_state has been written; -1 remains if the attributes
// could not be read.
struct detached_run {
  std::binary_semaphore go{0};
  std::binary_semaphore done{0};
  int detach_state = -1;
};

void* report_detach_state(void* argument) {
  detached_run& run = *static_cast<detached_run*>(argument);
  run.go.acquire();
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getdetachstate(&attributes, &run.detach_state);
    pthread_attr_destroy(&attributes);
  }
  run.done.release();
  return nullptr;
}

TEST(UpnpStartDetachedThread, DetachesTheStartedThread) {
  // Counted before the start, so that the wait at the end has a number to come back to.
  const int threads_before = thread_count();
  detached_run run;
  EXPECT_EQ(upnp_start_detached_thread(report_detach_state, &run, 5), 0);
  run.go.release();
  ASSERT_TRUE(run.done.try_acquire_for(std::chrono::seconds(10)));
  EXPECT_EQ(run.detach_state, PTHREAD_CREATE_DETACHED);
  // The detached thread cannot be joined; wait for it to be gone.
  EXPECT_TRUE(eventually([](int before) { return thread_count() == before; }, threads_before));
}

TEST(UpnpStartDetachedThread, NoThreadGivesZero) {
  scripted_creation script({EAGAIN, EAGAIN});
  g_runs = 0;
  // 0 is also the result of a successful detach, so the run counter is what shows that no thread
  // ran.
  EXPECT_EQ(upnp_start_detached_thread(count_and_return_argument, nullptr, 5), 0);
  EXPECT_EQ(g_runs, 0);
}

std::atomic<bool> g_went_on{false};

// The lines after the exit run only if it returns. They would then set the flag and give a result
// that is not null, and the test checks both.
void* exit_early(void* /*argument*/) {
  upnp_thread_exit();
  g_went_on = true;
  return &g_went_on;
}

TEST(UpnpThreadExit, EndsTheThreadWithANullResult) {
  const upnp_thread_id thread = upnp_start_joinable_thread(exit_early, nullptr, 5);
  ASSERT_NE(thread, 0u);
  // Starts out not null, so a null afterwards must have come from the join.
  void* result = &g_went_on;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  EXPECT_EQ(result, nullptr);
  EXPECT_FALSE(g_went_on);
}

}  // namespace
