#include "common/dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>

// A 32-bit build's readdir ends the listing with EOVERFLOW at an entry whose inode number or
// position passes 32 bits (as on large file systems), unless both have 64 bits: the build
// sets _FILE_OFFSET_BITS=64 for every target (cmake/project_settings.cmake).
static_assert(sizeof(decltype(dirent::d_ino)) == 8 && sizeof(decltype(dirent::d_off)) == 8,
              "directory entries must have 64-bit inode numbers and positions");

namespace {

DIR* stream_of(const upnp_dir& dir) {
  return static_cast<DIR*>(dir.stream);
}

bool is_visible(const char* name) {
  return name[0] != '.' && std::strcmp(name, "lost+found") != 0;
}

// Sets `text` to the parts one after the other. Returns false when storage runs out.
bool set_text(std::string& text, std::initializer_list<std::string_view> parts) {
  try {
    text.clear();
    for (std::string_view part : parts) text.append(part);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

void upnp_dir_close(upnp_dir* dir) {
  if (dir == nullptr) return;
  if (dir->stream != nullptr) closedir(stream_of(*dir));
  delete dir;
}

upnp_dir_ptr upnp_dir_open(const char* path) {
  if (path == nullptr || std::strncmp(path, "/proc", 5) == 0) return nullptr;

  // With "/." after it the empty path names the root directory.
  std::string dot_path;
  if (!set_text(dot_path, {path, "/."})) return nullptr;
  DIR* stream = opendir(dot_path.c_str());
  if (stream == nullptr) return nullptr;

  upnp_dir_ptr dir(new (std::nothrow) upnp_dir{});
  if (!dir) {
    closedir(stream);
    return nullptr;
  }
  dir->stream = stream;
  if (!set_text(dir->directory_path, {path})) return nullptr;
  if (!dir->directory_path.empty() && dir->directory_path.back() == '/') {
    dir->directory_path.pop_back();
  }
  return upnp_dir_next(std::move(dir));
}

upnp_dir_ptr upnp_dir_next(upnp_dir_ptr dir) {
  if (!dir) return nullptr;
  while (const dirent* entry = readdir(stream_of(*dir))) {
    if (!is_visible(entry->d_name)) continue;
    // The whole path, however long: a shortened one would name another file, and
    // upnp_dir_delete_files removes whatever it names.
    if (!set_text(dir->full_path, {dir->directory_path, "/", entry->d_name}) ||
        !set_text(dir->name, {entry->d_name})) {
      return nullptr;
    }
    struct stat status;
    dir->is_link = lstat(dir->full_path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    dir->is_directory = stat(dir->full_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    return dir;
  }
  return nullptr;  // the directory is exhausted; dropping `dir` closes and frees it
}

void upnp_dir_delete_files(const char* path) {
  if (path == nullptr) return;
  for (upnp_dir_ptr dir = upnp_dir_open(path); dir; dir = upnp_dir_next(std::move(dir))) {
    unlink(dir->full_path.c_str());  // refused for subdirectories, which stay
  }
}
