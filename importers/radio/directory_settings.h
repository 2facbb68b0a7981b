#pragma once

// Settings of the build: where the station directory is, where the settings file is looked
// for, how long a fetch may take and how long a run waits for the run lock.

// The directory base URL: "http://", the directory's host and, where the build gives one, a
// ":port"; no closing slash. It begins every page URL and every station link. The build of
// the end-to-end tests takes it from the environment variable below when that is set and not
// empty; every other build, the installed program among them, never reads the environment.
const char* directory_base_url();

// The environment variable that names the directory base URL of the test build.
inline constexpr const char* kDirectoryUrlVariable = "RADIOFEED_TEST_DIRECTORY_URL";

// The settings file read when RADIOFEED_CONFIG names none: radiofeed.conf in the installed
// system configuration folder, "/etc/upnp-importers/radiofeed.conf" for the package. The
// builds of the tests name a file of their build tree that is never made.
const char* default_settings_path();

// The time limit of one page fetch as a whole (connect, send and every receive together),
// in milliseconds.
int net_timeout_ms();

// How long a run waits for the run lock of its output directory, in milliseconds.
int run_lock_wait_ms();
