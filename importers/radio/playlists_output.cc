/*
 * Passes text to the file handle and latches the first failure for callers.
 */
#include "importers/radio/playlists_output.h"

void playlists_put(playlists_output& out, std::string_view text) {
  if (out.failed) return;
  const std::int64_t written = upnp_file_write(out.file, text.data(), text.size());
  // Compared as signed, so a negative result also counts as failure.
  if (written != static_cast<std::int64_t>(text.size())) out.failed = true;
}
