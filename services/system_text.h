#pragma once

// Texts of the system services layer: the system's message for an error number, and paths
// written with the separators of the media server.

#include <string>

// Returns the system's message text for the calling thread's last error number (errno),
// which is left as it was.
std::string upnp_last_error_text();

// Replaces every backslash in `text` by a slash, in place. Returns `text`; null for null.
char* upnp_to_forward_slashes(char* text);
