// Fuzz target of the whole iTunes import, built once per program (fuzz_import_plistfeed,
// fuzz_import_plistfeed_base). The input, with "</plist>" and a line feed after it so that
// the library counts as complete, is written to a library file and imported in-process into
// a fresh output directory; then both final files must be well formed, as the media server
// reads them.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "importers/plist/scan/plist_layout.h"
#include "importers/plist/plistfeed_main.h"
#include "tests/text_lines.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every record is ">>>>" and a line feed, then property lines: two hex digits of id, three
// of length, exactly that many bytes, a line feed.
void check_items(std::string_view items) {
  std::size_t at = 0;
  while (at < items.size()) {
    if (!items.substr(at).starts_with(">>>>\n")) fuzz_fail("items: no record start", items.substr(at, 64));
    at += 5;
    while (at < items.size() && !items.substr(at).starts_with(">>>>\n")) {
      if (items.size() - at < 6) fuzz_fail("items: property line cut short", items.substr(at));
      std::size_t length = 0;
      for (std::size_t i = 0; i < 5; ++i) {
        const int digit = hex_digit(items[at + i]);
        if (digit < 0) fuzz_fail("items: no hex digits at a property line", items.substr(at, 64));
        if (i >= 2) length = length * 16 + static_cast<std::size_t>(digit);
      }
      at += 5;
      if (items.size() - at < length + 1 || items[at + length] != '\n') {
        fuzz_fail("items: a value's length is not the one its line gives", items.substr(at, 64));
      }
      at += length + 1;
    }
  }
}

bool is_header(std::string_view line) {
  return line == "#PLAYLIST" || line == "#VIDEOLIST" || line == "#RADIO-STATIONS";
}

// Blocks: a header, "#NAME:", "#FILE:" with the library path (not in radio lists), then at
// least one entry: an optional "#TITLE:" line and a location line.
void check_playlists(std::string_view playlists, std::string_view library) {
  if (playlists.empty()) return;
  if (playlists.back() != '\n') fuzz_fail("playlists: the last line has no line feed");
  const std::vector<std::string_view> lines = text_lines(playlists);
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!is_header(lines[i])) fuzz_fail("playlists: no block header", lines[i]);
    const bool radio = lines[i] == "#RADIO-STATIONS";
    ++i;
    if (i >= lines.size() || !lines[i].starts_with("#NAME:")) fuzz_fail("playlists: no #NAME:");
    ++i;
    if (!radio) {
      if (i >= lines.size() || lines[i] != "#FILE:" + std::string(library)) {
        fuzz_fail("playlists: no #FILE: with the library path");
      }
      ++i;
    }
    std::size_t entries = 0;
    while (i < lines.size() && !is_header(lines[i])) {
      if (lines[i].starts_with("#TITLE:")) ++i;
      if (i >= lines.size() || lines[i].empty() || lines[i][0] == '#') {
        fuzz_fail("playlists: an entry without a location line",
                  i < lines.size() ? lines[i] : std::string_view("(end)"));
      }
      ++i;
      ++entries;
    }
    if (entries == 0) fuzz_fail("playlists: a block without entries");
  }
}

// Whether a piece of `bytes`, read as the scanner reads them (lines in pieces of at most
// 1023 bytes, each ending at its first zero byte), holds "<key>Tracks</key>".
bool pieces_hold_tracks_key(std::string_view bytes) {
  constexpr std::size_t kPiece = 1023;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t newline = bytes.find('\n', at);
    const std::size_t line_end = newline == std::string_view::npos ? bytes.size() : newline + 1;
    for (std::size_t piece = at; piece < line_end; piece += kPiece) {
      std::string_view text = bytes.substr(piece, std::min(kPiece, line_end - piece));
      text = text.substr(0, text.find('\0'));
      if (text.find("<key>Tracks</key>") != std::string_view::npos) return true;
    }
    at = line_end;
  }
  return false;
}

// Whether the library begins as a binary property list or as UTF-16 text, which is refused
// with a word of how to save it, whatever follows.
bool begins_in_another_form(std::string_view bytes) {
  using namespace std::string_view_literals;
  return bytes.starts_with("bplist") || bytes.starts_with("\xFF\xFE"sv) ||
         bytes.starts_with("\xFE\xFF"sv) || bytes.starts_with("<\0?\0"sv) ||
         bytes.starts_with("\0<\0?"sv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz_scratch_dir(FUZZ_TARGET_NAME);
  const std::string library = dir + "/library.xml";
  const std::string out = dir + "/out";
  std::error_code ignored;
  std::filesystem::remove_all(out, ignored);
  std::filesystem::create_directory(out);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes += "</plist>\n";
  fuzz_write_file(library, bytes);

  std::string arg0 = "plistfeed";
  std::string arg1 = library;
  std::string arg2 = out;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  const int status = plistfeed_main(3, argv);
  // A library in iTunes' layout that holds the Tracks entry and ends as a library is
  // imported whatever else it holds, unless it begins as another form; any other input may be refused, but then leaves no
  // file behind.
  library_file file;
  const std::optional<library_layout> layout =
      library_file_open(library.c_str(), file) == 0 ? detect_library_layout(file) : std::nullopt;
  const bool must_import = layout == library_layout::itunes && pieces_hold_tracks_key(bytes) &&
                           !begins_in_another_form(bytes);
  if (status != 0 && must_import) fuzz_fail("the import of a complete library failed");
  if (status != 0) {
    if (std::filesystem::exists(out + "/itunes.import.items") ||
        std::filesystem::exists(out + "/itunes.import.playlists")) {
      fuzz_fail("a refused library left a final file");
    }
    for (const auto& entry : std::filesystem::directory_iterator(out + "/temp")) {
      if (entry.path().extension() != ".lock") {
        fuzz_fail("a temp file was left", entry.path().string());
      }
    }
    return 0;
  }

  std::string items;
  std::string playlists;
  if (!fuzz_read_file(out + "/itunes.import.items", items)) fuzz_fail("no items file");
  if (!fuzz_read_file(out + "/itunes.import.playlists", playlists)) fuzz_fail("no playlists file");
  check_items(items);
  check_playlists(playlists, library);
  for (const auto& entry : std::filesystem::directory_iterator(out + "/temp")) {
    if (entry.path().extension() != ".lock") fuzz_fail("a temp file was left", entry.path().string());
  }
  return 0;
}
