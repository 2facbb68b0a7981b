#pragma once

// Settings of the build: where the station directory is and how long a fetch may wait.

// The directory base URL: "http://", the directory's host and, where the build gives one, a
// ":port"; no closing slash. It begins every page URL and every station link.
const char* directory_base_url();

// The time limit of each connect, send and receive of a page fetch, in milliseconds.
int net_timeout_ms();
