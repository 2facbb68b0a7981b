#pragma once

// The run lock of an output directory: an importer holds it from before it creates its temp
// files until its final files are in place, so two runs on one directory never write the
// same temp files at once; a second run waits for the first, but not forever, and not past a
// stop request (common/stop_request.h).

#include <functional>

#include "common/handles.h"

// How long a run waits for the lock by default, in milliseconds: a build setting
// (UPNP_RUN_LOCK_WAIT_SECONDS).
inline constexpr int kRunLockWaitMs = UPNP_RUN_LOCK_WAIT_SECONDS * 1000;

// Opens (creating it with the program's file permissions) the lock file `path` and waits up
// to `wait_ms` milliseconds for its exclusive lock; `waiting`, when given, is called once,
// before the wait, when the first try finds the lock held by another run. Returns the held
// lock, released when it goes out of scope, or a unique_fd of -1 when the file cannot be
// opened or locked, the wait ran out or a stop was requested; `error` is then the system's
// error number of the open or lock that failed, or 0 for a wait that ran out or was stopped.
unique_fd take_run_lock(const char* path, int wait_ms, int& error,
                        const std::function<void()>& waiting = {});
