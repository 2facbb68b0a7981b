#pragma once

// The location map of a library: rules, read from the file "plistfeed.map" in the library's
// directory, that put another prefix in place of the start of a file track's path, so a
// library made on another machine (a Windows PC, a share, a Mac with its music on another
// volume) names the files where the media server sees them. Without that file there is no
// map and nothing changes.
//
// The file is UTF-8 text, one rule a line: a path prefix as the importer writes it (decoded
// and worked out from the Location value, never a URL), a separator and the replacement.
// Blanks at the end of a line are dropped; then the separator is the first run of tabs when
// the line holds a tab, else the first run of two or more spaces, and the replacement is the
// text after it. A byte-order mark at the start of the file and a CR at the end of a line are
// dropped. Lines that are empty or hold only blanks, and lines whose first byte is "#", are
// no rules. A line that starts with a blank, has no separator, has an empty replacement or
// holds a zero byte is malformed: it is reported and gives no rule. A map file that is not a
// regular file, cannot be read, is larger than 1 MiB or has more than 10,000 rule lines is
// not used.
//
// A rule's prefix and replacement are kept without a closing "/" (a prefix that is "/" alone
// keeps it). A prefix matches a path that equals it byte for byte or goes on with "/" after
// it, so rules match whole path components (only "/" separates them; a backslash is data),
// and the prefix "/" matches every path that starts with "/". A path is rewritten by the
// matching rule with the longest prefix (of two rules with one prefix, the first in the
// file) to the replacement followed by the rest of the path from its "/"; a result longer
// than 1023 bytes is not made.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kLocationMapName = "plistfeed.map";
inline constexpr std::size_t kLocationMapMaxBytes = 1 << 20;
inline constexpr std::size_t kLocationMapMaxRules = 10000;
inline constexpr std::size_t kRewrittenPathMax = 1023;

struct location_rule {
  std::string prefix;
  std::string replacement;
  // The rule with the longest prefix that is a prefix of this rule's own, or -1.
  std::int32_t enclosing = -1;
};

// The rules sorted by prefix, one per prefix (the first of the file), as location_map_parse
// makes them.
struct location_map {
  std::vector<location_rule> rules;
};

// What location_map_load found.
struct location_map_load_result {
  std::optional<location_map> map;    // none: no map file, or one that is not used
  std::vector<std::string> problems;  // one log text per problem, without a line feed
  int error = 0;  // the system's reason when a call on the file failed (then the one problem)
};

// Returns the path of the map file beside the library at `library_path`: the library's
// directory (the current directory for a path without "/") and "plistfeed.map".
std::string location_map_path(std::string_view library_path);

// Reads the map file at `path`, opened without blocking, so a FIFO never holds the run.
// A path at which nothing is found gives no map and no problem.
location_map_load_result location_map_load(const std::string& path);

// Reads a map file's whole text; `path` names the file in the problems, which name the line
// as well. A text with more than kLocationMapMaxRules rule lines gives no map and that one
// problem.
location_map_load_result location_map_parse(std::string_view text, const std::string& path);

// Returns `path` rewritten by the map's matching rule with the longest prefix, or none when
// no rule matches or the result would be longer than kRewrittenPathMax bytes.
std::optional<std::string> location_map_apply(const location_map& map, std::string_view path);

// What a map did to the file tracks of one import.
struct location_map_tally {
  std::size_t rewritten = 0;
  std::size_t unmatched = 0;
  std::optional<std::string> first_unmatched;
};
