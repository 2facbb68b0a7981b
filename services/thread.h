#pragma once

// Threads for the media server's services, started with a requested priority class and a
// fixed fallback when the system refuses: on a lack of resources one more try after 20
// milliseconds, on any other refusal one try with the system's default attributes. The
// fallbacks are reported to the log while any category is enabled. Both start operations
// may be called from any thread; the new thread runs the caller's routine with the
// caller's argument.

// The system's id of a thread (POSIX pthread_t); 0 is no thread.
using upnp_thread_id = unsigned long;

// The routine a new thread runs, with the argument given at its start; its result is the
// thread's result value.
using upnp_thread_routine = void* (*)(void* argument);

// Returns the scheduling priority that a thread of `priority_class` requests: 10, 30, 50,
// 70 and 90 for the classes 3 to 7, and 50 for every other class.
int upnp_thread_priority(int priority_class);

// Starts a joinable thread that runs `routine(argument)`, requesting the ordinary
// time-sharing policy and the priority of `priority_class`. Returns the new thread's id, or
// 0 when no thread was started; the caller joins a started thread.
upnp_thread_id upnp_start_joinable_thread(upnp_thread_routine routine, void* argument,
                                          int priority_class);

// Starts a thread as upnp_start_joinable_thread does and detaches it. Returns the result of
// the detach (0 for success) when a thread was started, and 0 when none was.
int upnp_start_detached_thread(upnp_thread_routine routine, void* argument, int priority_class);

// Ends the calling thread with a null result value.
[[noreturn]] void upnp_thread_exit();
