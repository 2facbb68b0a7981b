/*
 * Starts POSIX threads with a priority derived from a class number, and falls back step by step
 * when the system refuses. Joinable creation does the work and the detached start builds on it,
 * with id 0 standing for "not started" between them. Creation attempts pass through one helper,
 * where an installed hook can make them fail.
 */
#include "services/thread.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <type_traits>

#include "common/log.h"
#include "common/log_radiofeed.h"
#include "services/thread_seam.h"
#include "services/timing.h"

int (*upnp_thread_create_fault)(ThreadAttributes attributes) = nullptr;

namespace {

static_assert(std::is_same_v<pthread_t, upnp_thread_id>,
              "upnp_thread_id must be the system's thread id");

// Problem and error messages pass whenever any category is enabled, whatever their
// category.

constexpr int kRetryDelayMs = 20;

int create_thread(pthread_t& thread, const pthread_attr_t* attributes, ThreadAttributes which,
                  upnp_thread_routine routine, void* argument) {
  // A nonzero hook result stands in for pthread_create's error code and no thread is made; 0 lets
  // the real creation go ahead.
  if (upnp_thread_create_fault != nullptr) {
    const int fault = upnp_thread_create_fault(which);
    if (fault != 0) return fault;
  }
  return pthread_create(&thread, attributes, routine, argument);
}

bool problems_logged() {
  return upnp_log_check(LOG_SYSTEM, LOG_LEVEL_PROBLEM) != 0;
}

}  // namespace

// Classes 3 to 7 map to 10 to 90 in steps of 20. Other values are not clamped: class 2 or 8 gives
// 50, the same as class 5.
int upnp_thread_priority(int priority_class) {
  switch (priority_class) {
    case 3:
      return 10;
    case 4:
      return 30;
    case 5:
      return 50;
    case 6:
      return 70;
    case 7:
      return 90;
    default:
      return 50;
  }
}

upnp_thread_id upnp_start_joinable_thread(upnp_thread_routine routine, void* argument,
                                          int priority_class) {
  pthread_attr_t requested;
  pthread_attr_init(&requested);
  sched_param priority{};
  priority.sched_priority = upnp_thread_priority(priority_class);
  // Not looked at: a policy or priority the system will not take leaves the attributes as
  // they were, and the creation below still gets its chance.
  pthread_attr_setschedpolicy(&requested, SCHED_OTHER);
  pthread_attr_setschedparam(&requested, &priority);

  pthread_t thread{};
  int failure = create_thread(thread, &requested, ThreadAttributes::requested, routine, argument);
  bool started = failure == 0;
  bool try_defaults = !started;
  if (failure == EAGAIN) {
    if (problems_logged()) {
      upnp_log_text(LOG_LEVEL_LINE,
                    "[Problem] - LOG_SYSTEM:upnp_start_joinable_thread Not enough resources to "
                    "start thread - retrying");
    }
    upnp_sleep_ms(kRetryDelayMs);
    failure = create_thread(thread, &requested, ThreadAttributes::requested, routine, argument);
    started = failure == 0;
    // A second EAGAIN ends the attempts, while another error still moves on to the defaults. So
    // EAGAIN, EAGAIN returns 0 after two tries, but EAGAIN, EPERM makes a third try without
    // attributes.
    try_defaults = !started && failure != EAGAIN;
    if (failure == EAGAIN && problems_logged()) {
      upnp_log_text(LOG_LEVEL_LINE,
                    "[Error] - LOG_SYSTEM:upnp_start_joinable_thread Second try to start thread "
                    "failed - giving up");
    }
  }
  if (try_defaults) {
    if (problems_logged()) {
      upnp_log_text(LOG_LEVEL_LINE,
                    "[Problem] - LOG_SYSTEM:upnp_start_joinable_thread Failed to start thread "
                    "with requested priority and scheduler - trying default");
    }
    started = create_thread(thread, nullptr, ThreadAttributes::defaults, routine, argument) == 0;
    if (!started && problems_logged()) {
      upnp_log_text(LOG_LEVEL_LINE,
                    "[Problem] - LOG_SYSTEM:upnp_start_joinable_thread Failed to start thread "
                    "with defaults - giving up");
    }
  }
  // Destroyed only after the last attempt that uses it; a thread already created is not affected.
  pthread_attr_destroy(&requested);
  return started ? thread : 0;
}

int upnp_start_detached_thread(upnp_thread_routine routine, void* argument, int priority_class) {
  const upnp_thread_id thread = upnp_start_joinable_thread(routine, argument, priority_class);
  if (thread == 0) return 0;
  // The routine may already have finished here; a joinable thread keeps its id until joined or
  // detached, so the call is still valid.
  return pthread_detach(thread);
}

void upnp_thread_exit() {
  // Ends only the calling thread, and a joiner receives null as its result.
  pthread_exit(nullptr);
}
