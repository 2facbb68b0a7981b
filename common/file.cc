#include "common/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/behaviour.h"
#include "common/log.h"
#include "common/log_plistfeed.h"
#include "common/log_radiofeed.h"

// Sizes and positions of files of 2 GiB and more, on 32-bit processors too: the build sets
// _FILE_OFFSET_BITS=64 for every target (cmake/project_settings.cmake).
static_assert(sizeof(off_t) == 8 && sizeof(decltype(stat::st_size)) == 8,
              "file offsets must have 64 bits");

namespace {

enum class OpenFailure { no_path, no_storage, refused };

// Tells the log why upnp_file_open_write failed, in each program's own words.
void report_open_write_failure(OpenFailure failure, const char* path) {
  if constexpr (kOpenWriteReport == open_write_report::plistfeed) {
    if (failure == OpenFailure::no_storage) {
      upnp_log(LOG_SEVERITY_ORDINARY, LOG_SYSTEM, " Malloc fails on upnp_file_open_write \n");
    }
    upnp_log(LOG_SEVERITY_ORDINARY, LOG_SYSTEM, " file open write error \n");
  } else if constexpr (kOpenWriteReport == open_write_report::radiofeed) {
    if (failure == OpenFailure::no_storage && upnp_log_check(LOG_SYSTEM, LOG_LEVEL_INFO)) {
      upnp_log_text(LOG_LEVEL_LINE,
                    "LOG_SYSTEM:upnp_file_open_write Malloc fails on upnp_file_open_write ");
    }
    if (upnp_log_check(LOG_SYSTEM, LOG_LEVEL_INFO)) {
      upnp_log_text(LOG_LEVEL_LINE, "LOG_SYSTEM:upnp_file_open_write file open write error \"%s\"",
                    path != nullptr ? path : "(NULL)");
    }
  }
  // plistfeed-base opens its files silently.
}

enum class RecordSize { no, yes };

// Opens a handle with `open_fd`; on failure `failure` tells why. Descriptor 0 is a good
// descriptor: a program started with standard input closed gets it for its first file, and
// taking it for a failure would leak the file it had just created or emptied.
upnp_file_ptr open_handle(const char* path, int (*open_fd)(const char*), RecordSize record_size,
                          OpenFailure& failure) {
  if (path == nullptr) {
    failure = OpenFailure::no_path;
    return nullptr;
  }
  upnp_file_ptr file(new (std::nothrow) upnp_file{});
  if (!file) {
    failure = OpenFailure::no_storage;
    return nullptr;
  }
  file->descriptor = open_fd(path);
  if (file->descriptor < 0) {
    failure = OpenFailure::refused;
    return nullptr;
  }
  upnp_file_info info;
  if (record_size == RecordSize::yes && upnp_file_stat(path, &info) == 0) file->size = info.size;
  return file;
}

int whence_of(SeekFrom from) {
  switch (from) {
    case SeekFrom::start:
      return SEEK_SET;
    case SeekFrom::current:
      return SEEK_CUR;
    case SeekFrom::end:
      return SEEK_END;
  }
  return -1;
}

}  // namespace

int upnp_fd_open_write(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC, kFileMode);
}

int upnp_fd_open_append(const char* path) {
  return open(path, O_RDWR | O_APPEND);
}

int upnp_fd_open_read(const char* path) {
  return open(path, O_RDONLY);
}

int upnp_fd_close(int descriptor) {
  return close(descriptor);
}

int upnp_mkdir(const char* path) {
  return mkdir(path, 0777);
}

int upnp_unlink(const char* path) {
  return unlink(path);
}

int upnp_rename(const char* old_path, const char* new_path) {
  return rename(old_path, new_path);
}

void upnp_file_close(upnp_file* file) {
  if (file == nullptr) return;
  // A released handle, or one whose open failed, has no descriptor of its own to close.
  if (file->descriptor >= 0) close(file->descriptor);
  while (upnp_file_block* node = file->blocks) {
    file->blocks = node->next;
    delete node;
  }
  delete file;
}

upnp_file_ptr upnp_file_open_read(const char* path) {
  OpenFailure unreported;
  return open_handle(path, upnp_fd_open_read, RecordSize::yes, unreported);
}

upnp_file_ptr upnp_file_open_append(const char* path) {
  OpenFailure unreported;
  return open_handle(path, upnp_fd_open_append, RecordSize::yes, unreported);
}

upnp_file_ptr upnp_file_open_write(const char* path) {
  OpenFailure failure = OpenFailure::refused;
  upnp_file_ptr file = open_handle(path, upnp_fd_open_write, RecordSize::no, failure);
  if (!file) report_open_write_failure(failure, path);
  return file;
}

std::int64_t upnp_file_read(upnp_file* file, void* area, std::size_t count) {
  if (file == nullptr) return -1;
  const ssize_t n = read(file->descriptor, area, count);
  if (n > 0) file->position += n;
  return n;
}

std::int64_t upnp_file_write(upnp_file* file, const void* bytes, std::size_t count) {
  if (file == nullptr) return -1;
  return write(file->descriptor, bytes, count);
}

std::int64_t upnp_file_seek(upnp_file* file, std::int64_t offset, SeekFrom from) {
  if (file == nullptr) return -1;
  const off_t position = lseek(file->descriptor, offset, whence_of(from));
  if (position < 0) return -1;
  file->position = position;
  return position;
}

int upnp_file_eof(upnp_file* file) {
  if (file == nullptr) return 1;
  const off_t position = lseek(file->descriptor, 0, SEEK_CUR);
  if (position < 0) return 0;
  file->position = position;
  return file->position >= file->size ? 1 : 0;
}

char* upnp_file_read_line(char* area, std::size_t area_size, upnp_file* file) {
  if (area == nullptr) return nullptr;
  std::memset(area, 0, area_size);
  if (file == nullptr) return nullptr;
  // One byte per call, so that the descriptor stands right after the line and a following
  // upnp_file_read goes on from there.
  for (std::size_t stored = 0; stored + 1 < area_size;) {
    char byte;
    if (read(file->descriptor, &byte, 1) != 1) break;
    ++file->position;
    area[stored++] = byte;
    if (byte == '\n') break;
  }
  return area;
}

int upnp_file_stat(const char* path, upnp_file_info* info) {
  if (path == nullptr || info == nullptr) return -1;
  struct stat status;
  if (stat(path, &status) != 0) return -1;
  info->ctime = static_cast<std::int32_t>(status.st_ctime);
  info->mtime = static_cast<std::int32_t>(status.st_mtime);
  info->atime = static_cast<std::int32_t>(status.st_atime);
  info->size = status.st_size;
  info->mode = status.st_mode;
  return 0;
}

std::optional<std::string> upnp_path_with_slashes(const char* path) {
  if (path == nullptr) return std::nullopt;
  try {
    std::string copy(path);
    std::replace(copy.begin(), copy.end(), '\\', '/');
    return copy;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}
