// importshow: prints the items and playlists files that the importers write in a form that
// people can read. Each file is read whole and checked against its form before anything of
// it is printed; a file that does not follow its form is refused with the place and reason.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/importshow/import_files.h"

#ifndef IMPORTSHOW_VERSION
#define IMPORTSHOW_VERSION "0"
#endif

namespace {

constexpr std::string_view kUsage =
    "usage: importshow <items file | playlists file> ...\n"
    "Prints each item record of an items file as its property lines, and each block of a\n"
    "playlists file as its name, kind and entries.\n";

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

void put(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

// The whole content of `path`, or none (with errno set) when it cannot be opened or read.
std::optional<std::string> read_whole(const char* path) {
  const file_ptr file(std::fopen(path, "rb"));
  if (!file) return std::nullopt;
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  if (std::ferror(file.get())) {
    if (errno == 0) errno = EIO;
    return std::nullopt;
  }
  return bytes;
}

void complain(const char* path, const std::string& message) {
  std::fprintf(stderr, "importshow: %s: %s\n", path, message.c_str());
}

// Prints one file; returns whether it could be read and followed its form.
bool show(const char* path) {
  const std::optional<std::string> bytes = read_whole(path);
  if (!bytes) {
    complain(path, std::strerror(errno));
    return false;
  }
  const auto refuse = [&](const read_error& error) {
    complain(path, "line " + std::to_string(error.line) + " (offset " +
                       std::to_string(error.offset) + "): " + error.message);
    return false;
  };
  switch (import_file_kind_of(*bytes)) {
    case import_file_kind::empty: return true;
    case import_file_kind::items: {
      const items_result items = read_items(*bytes);
      if (items.error) return refuse(*items.error);
      put(stdout, format_items(items.records));
      return true;
    }
    case import_file_kind::playlists: {
      const playlists_result playlists = read_playlists(*bytes);
      if (playlists.error) return refuse(*playlists.error);
      put(stdout, format_playlists(playlists.blocks));
      return true;
    }
    case import_file_kind::unknown: break;
  }
  complain(path, "neither an items file (first line \">>>>\") nor a playlists file (first "
                 "line #PLAYLIST, #VIDEOLIST or #RADIO-STATIONS)");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    put(stdout, kUsage);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    put(stdout, "importshow " IMPORTSHOW_VERSION "\n");
    return 0;
  }
  if (argc < 2) {
    put(stderr, kUsage);
    return 2;
  }
  bool all_shown = true;
  for (int i = 1; i < argc; ++i) {
    if (argc > 2) std::printf("%s==> %s <==\n", i > 1 ? "\n" : "", argv[i]);
    std::fflush(stdout);
    if (!show(argv[i])) all_shown = false;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "importshow: can not write to standard output\n");
    return 1;
  }
  return all_shown ? 0 : 1;
}
