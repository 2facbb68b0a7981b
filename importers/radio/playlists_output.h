#pragma once

// The temp playlists file of a radiofeed run while it is written: its handle, whether any
// write to it failed, so that a list that did not reach the file whole never replaces the
// playlists file and the run stops at once, and what the writers have put into it.

#include <string_view>

#include "common/file.h"

struct playlists_output {
  upnp_file* file = nullptr;
  bool failed = false;  // a write did not take all its bytes
  int lists = 0;        // list blocks written, empty ones too; counted by the writers
  int stations = 0;     // station entries written; counted by the writers
};

// Writes `text` whole with one write; a short or failed write marks the output failed.
// Once it is failed, nothing more is written.
void playlists_put(playlists_output& out, std::string_view text);
