// A test seam, preloaded into a program under test, that watches the file whose name (what
// follows the path's last '/') is WATCH_LIBRARY_NAME:
//  - every call that opens it or looks it up by its path (open, openat, fopen, stat, lstat,
//    fstatat, statx, access, in all their forms) appends its name and a newline to the file
//    WATCH_LIBRARY_LOG, when that is set;
//  - when WATCH_LIBRARY_CHANGE is set, the first read of an open descriptor of it (read or
//    pread) is followed, before it returns, by a change of the file by its path, as another
//    program would make it: "rename:<path>" renames the file at <path> over it, "truncate"
//    cuts it to half its size, "append" appends a line to it.
// Only the tests load it; the programs themselves know nothing of it.

// Compiled with the C library's own name for each form of a call, so that both are defined
// here: the 32-bit offsets' ("open") and the 64-bit ones' ("open64"); and without the
// checked forms of the calls, which the headers would define in place of these.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool g_changed = false;

template <typename T>
T real(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

bool watched(const char* path) {
  const char* name = getenv("WATCH_LIBRARY_NAME");
  if (name == nullptr || path == nullptr) return false;
  const char* slash = strrchr(path, '/');
  return strcmp(slash != nullptr ? slash + 1 : path, name) == 0;
}

// Notes a call by the path `path`.
void note(const char* call, const char* path) {
  const char* log = getenv("WATCH_LIBRARY_LOG");
  if (log == nullptr || !watched(path)) return;
  // Opened by the system call itself, which no one watches.
  const int fd = static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (fd < 0) return;
  char line[64];
  const int size = snprintf(line, sizeof line, "%s\n", call);
  if (size > 0 && write(fd, line, static_cast<size_t>(size)) < 0) {
  }
  close(fd);
}

// After a read of `fd`: the change, once, when `fd` is the watched file.
void after_read(int fd) {
  const char* change = getenv("WATCH_LIBRARY_CHANGE");
  if (g_changed || change == nullptr) return;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t size = readlink(link, path, sizeof path - 1);
  if (size <= 0) return;
  path[size] = '\0';
  if (!watched(path)) return;
  g_changed = true;
  if (strncmp(change, "rename:", 7) == 0) {
    rename(change + 7, path);
  } else if (strcmp(change, "truncate") == 0) {
    struct stat status {};
    if (fstat(fd, &status) == 0 && truncate(path, status.st_size / 2) != 0) {
    }
  } else if (strcmp(change, "append") == 0) {
    const int out = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CLOEXEC));
    if (out >= 0 && write(out, "<!-- more -->\n", 14) < 0) {
    }
    if (out >= 0) close(out);
  }
}

mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  note("open", path);
  return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  note("open", path);
  return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  note("openat", path);
  return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  note("openat", path);
  return real<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* how) {
  note("fopen", path);
  return real<FILE* (*)(const char*, const char*)>("fopen")(path, how);
}

FILE* fopen64(const char* path, const char* how) {
  note("fopen", path);
  return real<FILE* (*)(const char*, const char*)>("fopen64")(path, how);
}

int stat(const char* path, struct stat* status) {
  note("stat", path);
  return real<int (*)(const char*, struct stat*)>("stat")(path, status);
}

int stat64(const char* path, struct stat64* status) {
  note("stat", path);
  return real<int (*)(const char*, struct stat64*)>("stat64")(path, status);
}

int lstat(const char* path, struct stat* status) {
  note("lstat", path);
  return real<int (*)(const char*, struct stat*)>("lstat")(path, status);
}

int lstat64(const char* path, struct stat64* status) {
  note("lstat", path);
  return real<int (*)(const char*, struct stat64*)>("lstat64")(path, status);
}

int fstatat(int dir, const char* path, struct stat* status, int flags) {
  note("fstatat", path);
  return real<int (*)(int, const char*, struct stat*, int)>("fstatat")(dir, path, status, flags);
}

int fstatat64(int dir, const char* path, struct stat64* status, int flags) {
  note("fstatat", path);
  return real<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(dir, path, status, flags);
}

int statx(int dir, const char* path, int flags, unsigned mask, struct statx* status) {
  note("statx", path);
  return real<int (*)(int, const char*, int, unsigned, struct statx*)>("statx")(dir, path, flags, mask,
                                                                             status);
}

int access(const char* path, int how) {
  note("access", path);
  return real<int (*)(const char*, int)>("access")(path, how);
}

ssize_t read(int fd, void* into, size_t size) {
  const ssize_t n = real<ssize_t (*)(int, void*, size_t)>("read")(fd, into, size);
  after_read(fd);
  return n;
}

ssize_t pread(int fd, void* into, size_t size, off_t offset) {
  const ssize_t n = real<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, into, size, offset);
  after_read(fd);
  return n;
}

ssize_t pread64(int fd, void* into, size_t size, off64_t offset) {
  const ssize_t n = real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64")(fd, into, size, offset);
  after_read(fd);
  return n;
}

}  // extern "C"
