#pragma once

// Readers of the files that the importers write, for people to look at: the items file
// (item records of ">>>>" and a line feed, then property lines of two hex digits of id,
// three hex digits of value length, the value bytes and a line feed) and the playlists file
// (blocks of a kind line, "#NAME:", "#FILE:" and entries of an optional "#TITLE:" line and a
// location line). Values are taken by their length fields; a file that does not follow its
// form is refused with the place where it stops following it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class import_file_kind {
  empty,      // no bytes at all
  items,      // begins with ">>>>\n"
  playlists,  // begins with "#PLAYLIST", "#VIDEOLIST" or "#RADIO-STATIONS" and a line feed
  unknown,
};

// Decides by the first bytes which file `bytes` is.
import_file_kind import_file_kind_of(std::string_view bytes);

// Where and why a file does not follow its form. `offset` is the byte offset at which
// reading stopped; `line` is its line number, counted from 1.
struct read_error {
  std::size_t offset = 0;
  std::size_t line = 0;
  std::string message;
};

struct item_property {
  int id = 0;
  std::string value;
};

struct item_record {
  std::vector<item_property> properties;  // in the order of the file
};

struct items_result {
  std::vector<item_record> records;  // every record, when there is no error
  std::optional<read_error> error;
};

// Reads a whole items file. An empty text holds no records.
items_result read_items(std::string_view bytes);

struct playlist_entry {
  std::optional<std::string> title;
  std::string location;
};

struct playlist_block {
  std::string kind;  // "#PLAYLIST", "#VIDEOLIST" or "#RADIO-STATIONS"
  std::string name;
  std::optional<std::string> file;  // the "#FILE:" line; a radio list may have none
  std::vector<playlist_entry> entries;
};

struct playlists_result {
  std::vector<playlist_block> blocks;  // every block, when there is no error
  std::optional<read_error> error;
};

// Reads a whole playlists file. An empty text holds no blocks.
playlists_result read_playlists(std::string_view bytes);

// The name of the item record's property `id` ("Name", "Bit Rate"), or empty for an id
// that the importers do not write.
std::string_view property_name(int id);

// `value` as one line of text: printable ASCII and well-formed UTF-8 above U+009F as they
// are, a backslash as "\\", line feed, carriage return and tab as "\n", "\r" and "\t", and
// every other byte as "\xNN".
std::string escape_value(std::string_view value);

// The readable forms: each record as "Item <n>" and its "  <Property name>: <value>" lines,
// each block as "Playlist <n>" with its name, kind, file and entries; blocks are separated by
// an empty line.
std::string format_items(const std::vector<item_record>& records);
std::string format_playlists(const std::vector<playlist_block>& blocks);
