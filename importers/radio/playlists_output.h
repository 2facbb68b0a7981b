#pragma once

// The temp playlists file of a radiofeed run while it is written: its handle, and whether
// any write to it failed, so that a list that did not reach the file whole never replaces
// the playlists file.

#include <string_view>

#include "common/file.h"

struct playlists_output {
  upnp_file* file = nullptr;
  bool failed = false;  // a write did not take all its bytes
};

// Writes `text` whole with one write; a short or failed write marks the output failed.
void playlists_put(playlists_output& out, std::string_view text);
