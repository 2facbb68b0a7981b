#include "common/file.h"

#include <sys/stat.h>

int upnp_mkdir(const char* path) { return mkdir(path, 0777); }
