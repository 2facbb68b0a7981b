#pragma once

// What every program does first, before it opens or writes anything.

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed (fcntl
// reports EBADF for it; one that fcntl fails on otherwise is left alone), so that no file
// the run opens later can take one of those numbers (and receive what is meant for standard
// output); and ignores SIGPIPE, so that a reader or peer that went away turns a write into a
// failed write instead of ending the run.
void prepare_process();
