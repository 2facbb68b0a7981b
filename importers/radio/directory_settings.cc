#include "importers/radio/directory_settings.h"

#include "common/run_lock.h"

// RADIOFEED_DIRECTORY_URL, RADIOFEED_NET_TIMEOUT_MS and RADIOFEED_RUN_LOCK_WAIT_MS come from
// the build (importers/radio/CMakeLists.txt gives each executable its own); only this file
// sees them. The lock wait of the installed program is the shared kRunLockWaitMs.

const char* directory_base_url() { return RADIOFEED_DIRECTORY_URL; }

int net_timeout_ms() { return RADIOFEED_NET_TIMEOUT_MS; }

int run_lock_wait_ms() { return RADIOFEED_RUN_LOCK_WAIT_MS; }
