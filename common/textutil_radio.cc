#include "common/textutil.h"

#include <string>

#include "common/file.h"

void mkdir_parents(const char* path) {
  if (path == nullptr) return;
  // The whole path is used, however long: a cut name would create directories the path
  // does not name. A name the system cannot take just makes its mkdir fail.
  const std::string whole(path);
  for (std::size_t slash = whole.find('/', 1); slash != std::string::npos;
       slash = whole.find('/', slash + 1)) {
    upnp_mkdir(whole.substr(0, slash).c_str());
  }
}
