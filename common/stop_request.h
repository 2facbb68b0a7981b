#pragma once

// A request to stop the run: SIGTERM, SIGINT or SIGHUP. The handler only records which
// signal came; the run looks at the request at its natural points (between the blocks of a
// read, between its steps, in every wait) and then ends as a failed run does, its temp files
// removed and its final files left as they were. Once publishing has renamed a first file,
// the request no longer counts: the run finishes (output_dir.h).

// From now on records SIGTERM, SIGINT and SIGHUP as a stop request, keeping a request that
// was recorded already. The handler is installed without SA_RESTART, so that a blocking call
// a signal interrupts returns with EINTR. A signal that is ignored (as under nohup) or
// already has a handler of someone else's is left as it is. Each program calls it as its
// first step, before its main (main.cc), and again as its run begins, for a run made in
// the tests' own process.
void start_catching_stop_signals();

// As start_catching_stop_signals, and forgets an earlier request: a fresh start.
void catch_stop_signals();

// Returns the first stop signal recorded since the program started or catch_stop_signals
// last forgot one, or 0 while none came.
// Safe to call at any time, as often as a loop likes: it only reads a flag.
int stop_signal();

// Returns the name of a stop signal ("SIGTERM", "SIGINT", "SIGHUP"), or "a signal".
const char* stop_signal_name(int signal);
