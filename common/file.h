#pragma once

// The file access layer: thin wrappers over the system's file calls. Results follow the
// system calls: 0 or a count for success, -1 for failure.

// Creates the directory `path` with permission bits 0777 (before the file mode mask).
// Returns the system's result: 0, or -1 (also for an existing directory).
int upnp_mkdir(const char* path);
