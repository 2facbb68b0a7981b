// importshow: prints the items and playlists files that the importers write in a form that
// people can read. Each file is read whole and checked against its form before anything of
// it is printed; a file that does not follow its form is refused with the place and reason.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "tools/importshow/import_files.h"

#ifndef IMPORTSHOW_VERSION
#define IMPORTSHOW_VERSION "0"
#endif

namespace {

constexpr std::string_view kUsage =
    "usage: importshow [--] <items file | playlists file> ...\n"
    "Prints each item record of an items file as its property lines, and each block of a\n"
    "playlists file as its name, kind and entries. See importshow(1) and\n"
    "upnp-import-files(5).\n";

// The largest file shown: an import file is read whole, and no import comes near it.
constexpr std::uint64_t kLargestFile = std::uint64_t{4} << 30;

// The reason of the first write to standard output that failed, or 0.
int g_write_error = 0;

// Writes `text` to standard output; a failed write is remembered (see g_write_error).
void put(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && g_write_error == 0) {
    g_write_error = errno != 0 ? errno : EIO;
  }
}

// Hands what standard output holds to the system. Returns false once any write to it failed.
bool flush_output() {
  if (std::fflush(stdout) != 0 && g_write_error == 0) g_write_error = errno != 0 ? errno : EIO;
  return g_write_error == 0 && std::ferror(stdout) == 0;
}

// Closes a descriptor when it goes out of scope.
struct descriptor {
  int fd = -1;
  explicit descriptor(int opened) : fd(opened) {}
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() {
    if (fd >= 0) close(fd);
  }
};

// What a file is, for the message that refuses one that is not a regular file.
const char* kind_of(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// The whole content of the regular file `path` of at most kLargestFile bytes into `bytes`;
// returns empty, or why it could not be had. The file is opened without waiting, so a FIFO
// never holds the program, and one that grows while it is read is refused when it passes
// the limit. A file larger than a text can be here (on a 32-bit processor, about 1 GiB) is
// refused as storage running out.
std::string read_whole(const char* path, std::string& bytes) {
  const descriptor file(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (file.fd < 0 || fstat(file.fd, &status) != 0) return std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(status.st_mode)) return std::string(kind_of(status.st_mode)) + ", not a regular file";
  const std::string too_large = "larger than 4 GiB, not an import file";
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  if (size > kLargestFile) return too_large;
  bytes.clear();
  if (size > bytes.max_size()) return std::strerror(ENOMEM);
  bytes.reserve(static_cast<std::size_t>(size));
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = read(file.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) return {};
    const std::uint64_t grown = std::uint64_t{bytes.size()} + static_cast<std::uint64_t>(n);
    if (grown > kLargestFile) return too_large;
    if (grown > bytes.max_size()) return std::strerror(ENOMEM);
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

void complain(const char* path, const std::string& message) {
  std::fprintf(stderr, "importshow: %s: %s\n", path, message.c_str());
}

// Prints one file; returns whether it could be read and followed its form.
bool show_file(const char* path) {
  std::string bytes;
  if (const std::string problem = read_whole(path, bytes); !problem.empty()) {
    complain(path, problem);
    return false;
  }
  const auto refuse = [&](const read_error& error) {
    complain(path, "line " + std::to_string(error.line) + " (offset " +
                       std::to_string(error.offset) + "): " + error.message);
    return false;
  };
  switch (import_file_kind_of(bytes)) {
    case import_file_kind::empty: return true;
    case import_file_kind::items: {
      const items_result items = read_items(bytes);
      if (items.error) return refuse(*items.error);
      put(format_items(items.records));
      return true;
    }
    case import_file_kind::playlists: {
      const playlists_result playlists = read_playlists(bytes);
      if (playlists.error) return refuse(*playlists.error);
      put(format_playlists(playlists.blocks));
      return true;
    }
    case import_file_kind::unknown: break;
  }
  complain(path, "neither an items file (first line \">>>>\") nor a playlists file (first "
                 "line #PLAYLIST, #VIDEOLIST or #RADIO-STATIONS)");
  return false;
}

// show_file, refusing a file whose reading needs more storage than there is with that reason.
bool show(const char* path) {
  try {
    return show_file(path);
  } catch (const std::bad_alloc&) {
    complain(path, std::strerror(ENOMEM));
    return false;
  }
}

int cannot_write() {
  std::fprintf(stderr, "importshow: can not write to standard output: %s\n",
               std::strerror(g_write_error != 0 ? g_write_error : EIO));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away makes writing fail, and the program ends with status 1 instead
  // of being ended by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    put(kUsage);
    return flush_output() ? 0 : cannot_write();
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    put("importshow " IMPORTSHOW_VERSION "\n");
    return flush_output() ? 0 : cannot_write();
  }
  // "--" ends the options: every argument after it names a file, also "--help".
  const int first = argc > 1 && std::string_view(argv[1]) == "--" ? 2 : 1;
  const int files = argc - first;
  if (files < 1) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return 2;
  }
  bool all_shown = true;
  for (int i = first; i < argc; ++i) {
    if (files > 1) put(std::string(i > first ? "\n" : "") + "==> " + argv[i] + " <==\n");
    // The heading reaches the reader before a message about the file does.
    if (!flush_output()) return cannot_write();
    if (!show(argv[i])) all_shown = false;
  }
  if (!flush_output()) return cannot_write();
  return all_shown ? 0 : 1;
}
