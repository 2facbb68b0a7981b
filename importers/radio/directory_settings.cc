#include "importers/radio/directory_settings.h"

#include <cstdlib>

#include "common/run_lock.h"

// RADIOFEED_DIRECTORY_URL, RADIOFEED_URL_FROM_ENVIRONMENT, RADIOFEED_SETTINGS_PATH,
// RADIOFEED_NET_TIMEOUT_MS and RADIOFEED_RUN_LOCK_WAIT_MS come from the build (importers/radio/CMakeLists.txt gives each
// executable its own); only this file sees them. The lock wait of the installed program is
// the shared kRunLockWaitMs.

namespace {

// Whether the directory base URL may come from the environment: only in the build the
// end-to-end tests run against directory servers of their own; the installed program always
// uses the URL of its build.
constexpr bool kUrlFromEnvironment = RADIOFEED_URL_FROM_ENVIRONMENT;

}  // namespace

const char* directory_base_url() {
  if constexpr (kUrlFromEnvironment) {
    // Read once: every page URL and station link of a run begins with the same base.
    static const char* const url = [] {
      const char* given = std::getenv(kDirectoryUrlVariable);
      return given != nullptr && *given != '\0' ? given : RADIOFEED_DIRECTORY_URL;
    }();
    return url;
  } else {
    return RADIOFEED_DIRECTORY_URL;
  }
}

const char* default_settings_path() { return RADIOFEED_SETTINGS_PATH; }

int net_timeout_ms() { return RADIOFEED_NET_TIMEOUT_MS; }

int run_lock_wait_ms() { return RADIOFEED_RUN_LOCK_WAIT_MS; }
