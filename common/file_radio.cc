#include "common/file.h"

void upnp_file_release(upnp_file* file) {
  if (file == nullptr) return;
  // The descriptor now belongs to the caller; closing frees the rest and leaves it open.
  file->descriptor = -1;
  upnp_file_close(file);
}
