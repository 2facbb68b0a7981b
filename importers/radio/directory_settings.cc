#include "importers/radio/directory_settings.h"

// RADIOFEED_DIRECTORY_URL and RADIOFEED_NET_TIMEOUT_MS come from the build (CMake cache
// variables of the same names); only this file sees them.

const char* directory_base_url() { return RADIOFEED_DIRECTORY_URL; }

int net_timeout_ms() { return RADIOFEED_NET_TIMEOUT_MS; }
