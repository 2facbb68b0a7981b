#include "importers/plist/import_track.h"

// Hot file: the track builder, called for every line of a track. Tests: ImportTrackBase.*, the
// end-to-end fixture cases (worked-example, track-values, locations), replay_import_plistfeed.
// Bench: `bench_import` (callgrind for instructions, paired runs for time); these tests must
// pass before and after a change.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "importers/plist/location_map.h"
#include "importers/plist/scan/marked_line.h"
#include "importers/plist/plist_value.h"
#include "importers/plist/track_values.h"

namespace {

// Adds `value` formatted as a decimal number, written straight into the value area.
void add_number(track_builder& track, std::int16_t id, long value) {
  char* const room = prop_list_value_room(track.props, kDecimalRoom);
  prop_list_take_value(track.props, id, static_cast<std::size_t>(put_decimal(room, value) - room));
}

// Adds the decoded value of the line's `tag` element as the node `id` and returns it (valid
// until the list changes), or none when the line has no such element. Left to the compiler,
// not forced inline as the integer helpers below are: with the decoder's first steps in it,
// the loop over a track's lines runs slower for all its fewer instructions.
std::optional<std::string_view> add_element(track_builder& track, std::int16_t id,
                                            std::string_view line, const key_match& match,
                                            value_tag tag) {
  const std::optional<std::string_view> raw = raw_value(line, match, tag);
  if (!raw) return std::nullopt;
  return prop_list_add_decoded(track.props, id, *raw);
}

void add_string(track_builder& track, std::int16_t id, std::string_view line,
                const key_match& match) {
  if (const std::optional<std::string_view> raw = raw_value(line, match, value_tag::string)) {
    prop_list_add_decoded(track.props, id, *raw);
  }
}

// The integer value's text as written when it already is the number's decimal form (one to
// nine digits, no leading zero, nothing to decode), which the library writes nearly always:
// it is then the property's value as it stands, without reading and writing the number.
[[gnu::always_inline]] inline std::optional<std::string_view> plain_integer_text(
    std::string_view line, const key_match& match) {
  const std::optional<std::string_view> raw = raw_value(line, match, value_tag::integer);
  if (!raw || raw->empty() || raw->size() > 9 || ((*raw)[0] == '0' && raw->size() > 1)) {
    return std::nullopt;
  }
  // The first eight a word at a time, then the ninth.
  if (!all_digits(raw->data(), raw->size() < 8 ? raw->size() : 8)) return std::nullopt;
  if (raw->size() == 9 && ((*raw)[8] < '0' || (*raw)[8] > '9')) return std::nullopt;
  return raw;
}

// Adds the integer value as a number; a line without one adds "0".
[[gnu::always_inline]] inline void add_integer_or_zero(track_builder& track, std::int16_t id,
                                                       std::string_view line,
                                                       const key_match& match) {
  if (const std::optional<std::string_view> text = plain_integer_text(line, match)) {
    prop_list_add_padded(track.props, id, *text);  // a value of the piece
    return;
  }
  add_number(track, id, piece_integer_value(line, match).value_or(0));
}

// Adds the integer value unless the line has none or it is 0.
[[gnu::always_inline]] inline void add_nonzero_integer(track_builder& track, std::int16_t id,
                                                       std::string_view line,
                                                       const key_match& match) {
  if (const std::optional<std::string_view> text = plain_integer_text(line, match)) {
    if (*text != "0") prop_list_add_padded(track.props, id, *text);
    return;
  }
  const std::optional<std::int32_t> value = piece_integer_value(line, match);
  if (value && *value != 0) add_number(track, id, *value);
}

// Dates are written as date elements; a string element is taken where a line has one
// instead. A line with neither gives 0.
void add_date(track_builder& track, std::int16_t id, std::string_view line,
              const key_match& match) {
  std::optional<std::string_view> raw = raw_value(line, match, value_tag::date);
  if (!raw) raw = raw_value(line, match, value_tag::string);
  std::int32_t seconds = 0;
  if (raw && !needs_decoding_short(*raw)) {
    seconds = plist_date_seconds(*raw);
  } else if (raw) {
    std::string text;
    decode_append(text, *raw);
    seconds = plist_date_seconds(text);
  }
  add_number(track, id, seconds);
}

// The duration of the integer value in milliseconds; a line without one gives 0.
void add_duration(track_builder& track, std::string_view line, const key_match& match) {
  char* const room = prop_list_value_room(track.props, kDurationRoom);
  const char* const end = put_duration(room, piece_integer_value(line, match).value_or(0));
  prop_list_take_value(track.props, PROP_DURATION, static_cast<std::size_t>(end - room));
}

// iTunes rates 0 to 100: plistfeed writes 0 to 5 stars as a number, plistfeed-base as a
// row of stars.
void add_rating(track_builder& track, std::string_view line, const key_match& match) {
  const std::optional<std::int32_t> value = piece_integer_value(line, match);
  if (!value) return;
  if constexpr (kStarRatings) {
    const std::int32_t rating = *value;
    const std::string_view stars = rating > 80   ? "*****"
                                   : rating > 60 ? "****"
                                   : rating > 40 ? "***"
                                   : rating > 20 ? "**"
                                                 : "*";
    prop_list_add_text(track.props, PROP_RATING, stars);
  } else {
    add_number(track, PROP_RATING, *value / 20);
  }
}

void set_track_type(track_builder& track, std::string_view line, const key_match& match) {
  const std::optional<std::string_view> raw = raw_value(line, match, value_tag::string);
  if (!raw) return;
  // The library writes the two types as they are; a value with escapes is decoded first.
  std::string decoded;
  std::string_view value = *raw;
  if (needs_decoding(value)) {
    decode_append(decoded, value);
    value = decoded;
  }
  if (value == "File") track.type_code = 'd';
  if (value == "URL") track.type_code = 'h';
}

void set_location(track_builder& track, std::string_view line, const key_match& match) {
  const std::optional<std::string_view> raw = raw_value(line, match, value_tag::string);
  if (!raw) return;
  const std::string_view value = prop_list_add_decoded(track.props, PROP_LOCATION, *raw);
  // The code in effect at this line decides how the location is worked out; the node holds
  // the path part of the decoded value, or what the library's map rewrote that path to.
  const std::string_view location = track.type_code == 'd' ? location_to_path(value) : value;
  track.path_rewritten.reset();
  std::optional<std::string> rewritten;
  if (track.map != nullptr && track.type_code == 'd') {
    rewritten = location_map_apply(*track.map, location);
    track.path_rewritten = rewritten.has_value();
  }
  if (rewritten) {
    prop_list_replace_newest(track.props, *rewritten);
  } else {
    prop_list_narrow_newest(track.props, location);
  }
  // The node keeps its value: later lines add nodes and change none but track type nodes.
  track.location_node = track.props.nodes.size() - 1;
  // The track type pair shows the code in effect when the record is written (track_end).
  prop_list_add_text(track.props, PROP_TRACK_TYPE, std::string_view(&track.type_code, 1));
  track.type_nodes.push_back(track.props.nodes.size() - 1);
}

// The value of the node `node` of the track's property list, or none without a node.
std::optional<std::string_view> node_value(const track_builder& track,
                                           std::optional<std::size_t> node) {
  if (!node) return std::nullopt;
  return prop_list_value(track.props, track.props.nodes[*node]);
}

}  // namespace

void track_begin(track_builder& track, std::int32_t track_id) {
  prop_list_free(track.props);
  track.track_id = track_id;
  track.title_node.reset();
  track.location_node.reset();
  track.is_protected = false;
  track.has_video = false;
  track.type_code = 'd';
  track.type_nodes.clear();
  track.path_rewritten.reset();
}

namespace {

// track_line, inlined into the loop over a track's lines.
[[gnu::always_inline]] inline bool take_track_line(track_builder& track,
                                                   std::string_view whole_line,
                                                   const key_match& match) {
  const std::string_view line = value_part(whole_line, match);
  // One line per key: it reads as the table it is.
  // clang-format off
  switch (match.key) {
    case line_key::dict_end: return false;
    case line_key::name:
      if (add_element(track, PROP_NAME, line, match, value_tag::string)) {
        track.title_node = track.props.nodes.size() - 1;
      }
      break;
    case line_key::artist: add_string(track, PROP_ARTIST, line, match); break;
    case line_key::album_artist: add_string(track, PROP_ALBUM_ARTIST, line, match); break;
    case line_key::protected_true: track.is_protected = true; break;
    case line_key::composer: add_string(track, PROP_COMPOSER, line, match); break;
    case line_key::album: add_string(track, PROP_ALBUM, line, match); break;
    case line_key::rating: add_rating(track, line, match); break;
    case line_key::genre: add_string(track, PROP_GENRE, line, match); break;
    case line_key::size: add_integer_or_zero(track, PROP_SIZE, line, match); break;
    case line_key::total_time: add_duration(track, line, match); break;
    case line_key::track_number: add_nonzero_integer(track, PROP_TRACK_NUMBER, line, match); break;
    case line_key::bit_rate: add_nonzero_integer(track, PROP_BIT_RATE, line, match); break;
    case line_key::sample_rate: add_nonzero_integer(track, PROP_SAMPLE_RATE, line, match); break;
    case line_key::play_count: add_integer_or_zero(track, PROP_PLAY_COUNT, line, match); break;
    case line_key::disc_count: add_integer_or_zero(track, PROP_DISC_COUNT, line, match); break;
    case line_key::disc_number: add_integer_or_zero(track, PROP_DISC_NUMBER, line, match); break;
    case line_key::date_modified: add_date(track, PROP_DATE_MODIFIED, line, match); break;
    case line_key::play_date_utc: add_date(track, PROP_PLAY_DATE, line, match); break;
    case line_key::track_type: set_track_type(track, line, match); break;
    case line_key::year: add_element(track, PROP_YEAR, line, match, value_tag::integer); break;
    case line_key::has_video_true: track.has_video = true; break;
    case line_key::compilation_true: prop_list_add_text(track.props, PROP_COMPILATION, "1"); break;
    case line_key::location: set_location(track, line, match); break;
    default: break;
  }
  // clang-format on
  return true;
}

}  // namespace

bool track_line(track_builder& track, std::string_view line, const key_match& match) {
  return take_track_line(track, line, match);
}

bool track_read_lines(track_builder& track, line_reader& library, playlists_key_watch& watch) {
  std::string_view line;
  key_match match;
  // What the watch wants set changes only when a piece holds the key.
  bool* holds_playlists = watch.next();
  while (read_keyed_piece(library, kTrackTests, holds_playlists, line, match)) {
    if (holds_playlists != nullptr && *holds_playlists) {
      watch.note(library);
      holds_playlists = watch.next();
    }
    // A line without a key of the track's tests adds nothing to the track.
    if (match.key != line_key::none && !take_track_line(track, line, match)) return true;
  }
  return false;
}

void track_end(track_builder& track, items_output& items, track_index& tracks) {
  // Only a playable local file gets a record: it has a location and is neither protected
  // nor a URL track. (The values of nodes are taken once the list has its last node: a new
  // node may move the value area.)
  if (track.location_node && !track.is_protected && track.type_code != 'h') {
    // Every track type pair shows the code in effect at the end (its value is one byte).
    for (const std::size_t node : track.type_nodes) {
      track.props.values[track.props.nodes[node].offset] = track.type_code;
    }
    prop_list_add_text(track.props, PROP_ITEM_CLASS, track.has_video ? "15" : "13");
    write_item_record(&track.props, items);
    if (track.path_rewritten == true) {
      ++track.tally.rewritten;
    } else if (track.path_rewritten == false) {
      ++track.tally.unmatched;
      if (!track.tally.first_unmatched) {
        track.tally.first_unmatched = std::string(*node_value(track, track.location_node));
      }
    }
  }
  if (!track.is_protected) {
    track_index_add(tracks, node_value(track, track.location_node),
                    node_value(track, track.title_node), track.track_id);
  }
}
