#include "importers/plist/import_track.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/variant.h"
#include "importers/plist/item_record.h"
#include "importers/plist/line_key.h"
#include "importers/plist/plist_value.h"
#include "importers/plist/prop_list.h"
#include "importers/plist/track_values.h"

namespace {

// Per-track state, new for every track.
struct track_state {
  prop_list props;
  std::optional<std::string> title;
  std::optional<std::string> location;
  bool is_protected = false;
  bool has_video = false;
  char type_code = 'd';  // 'd': a file track, 'h': a URL track
};

std::string number_text(long value) { return std::to_string(value); }

void add_string(track_state& track, std::int16_t id, std::string_view line) {
  prop_list_add(track.props, id, extract_value(line, "string"));
}

// Adds the integer value as a number; a line without one adds "0".
void add_integer_or_zero(track_state& track, std::int16_t id, std::string_view line) {
  prop_list_add(track.props, id, number_text(line_integer_value(line).value_or(0)));
}

// Adds the integer value unless the line has none or it is 0.
void add_nonzero_integer(track_state& track, std::int16_t id, std::string_view line) {
  const std::optional<std::int32_t> value = line_integer_value(line);
  if (value && *value != 0) prop_list_add(track.props, id, number_text(*value));
}

// Dates are written as date elements; a string element is taken where a line has one
// instead. A line with neither gives 0.
void add_date(track_state& track, std::int16_t id, std::string_view line) {
  std::optional<std::string_view> raw = raw_value(line, "date");
  if (!raw) raw = raw_value(line, "string");
  std::int32_t seconds = 0;
  if (raw && !needs_decoding(*raw)) {
    seconds = plist_date_seconds(*raw);
  } else if (raw) {
    std::string text(*raw);
    decode_value(text);
    seconds = plist_date_seconds(text);
  }
  prop_list_add(track.props, id, number_text(seconds));
}

// iTunes rates 0 to 100: plistfeed writes 0 to 5 stars as a number, plistfeed-base as a
// row of stars.
std::string rating_text(std::int32_t rating) {
  if constexpr (kProgram == Program::plistfeed_base) {
    if (rating > 80) return "*****";
    if (rating > 60) return "****";
    if (rating > 40) return "***";
    if (rating > 20) return "**";
    return "*";
  } else {
    return number_text(rating / 20);
  }
}

void add_rating(track_state& track, std::string_view line) {
  const std::optional<std::int32_t> value = line_integer_value(line);
  if (value) prop_list_add(track.props, PROP_RATING, rating_text(*value));
}

void set_track_type(track_state& track, std::string_view line) {
  const std::optional<std::string> value = extract_value(line, "string");
  if (!value) return;
  if (*value == "File") track.type_code = 'd';
  if (*value == "URL") track.type_code = 'h';
}

void set_location(track_state& track, std::string_view line) {
  const std::optional<std::string> value = extract_value(line, "string");
  if (!value) return;
  // The code in effect at this line decides how the location is worked out.
  track.location =
      track.type_code == 'd' ? std::string(location_to_path(*value)) : std::string(*value);
  prop_list_add(track.props, PROP_LOCATION, *track.location);
  // The track type pair shows the code in effect when the record is written (finish_record).
  prop_list_add(track.props, PROP_TRACK_TYPE, std::string(1, track.type_code));
}

// The tests of a track's lines, in order; plistfeed-base has no Album Artist.
constexpr key_tests track_tests() {
  using enum line_key;
  if constexpr (kProgram == Program::plistfeed_base) {
    return make_key_tests({dict_end, name, artist, protected_true, composer, album, rating, genre,
                           size, total_time, track_number, bit_rate, sample_rate, play_count,
                           disc_count, disc_number, date_modified, play_date_utc, track_type,
                           year, has_video_true, compilation_true, location});
  } else {
    return make_key_tests({dict_end, name, artist, album_artist, protected_true, composer, album,
                           rating, genre, size, total_time, track_number, bit_rate, sample_rate,
                           play_count, disc_count, disc_number, date_modified, play_date_utc,
                           track_type, year, has_video_true, compilation_true, location});
  }
}

// Handles one line of the dictionary. Returns false at the line that ends it.
bool handle_line(track_state& track, std::string_view whole_line) {
  static constexpr key_tests kTests = track_tests();
  const key_match match = find_line_key(whole_line, kTests);
  const std::string_view line = value_part(whole_line, match);
  switch (match.key) {
    case line_key::dict_end: return false;
    case line_key::name:
      if (std::optional<std::string> value = extract_value(line, "string")) {
        prop_list_add(track.props, PROP_NAME, *value);
        track.title = std::move(value);
      }
      break;
    case line_key::artist: add_string(track, PROP_ARTIST, line); break;
    case line_key::album_artist: add_string(track, PROP_ALBUM_ARTIST, line); break;
    case line_key::protected_true: track.is_protected = true; break;
    case line_key::composer: add_string(track, PROP_COMPOSER, line); break;
    case line_key::album: add_string(track, PROP_ALBUM, line); break;
    case line_key::rating: add_rating(track, line); break;
    case line_key::genre: add_string(track, PROP_GENRE, line); break;
    case line_key::size: add_integer_or_zero(track, PROP_SIZE, line); break;
    case line_key::total_time:
      prop_list_add(track.props, PROP_DURATION,
                    format_duration(line_integer_value(line).value_or(0)));
      break;
    case line_key::track_number: add_nonzero_integer(track, PROP_TRACK_NUMBER, line); break;
    case line_key::bit_rate: add_nonzero_integer(track, PROP_BIT_RATE, line); break;
    case line_key::sample_rate: add_nonzero_integer(track, PROP_SAMPLE_RATE, line); break;
    case line_key::play_count: add_integer_or_zero(track, PROP_PLAY_COUNT, line); break;
    case line_key::disc_count: add_integer_or_zero(track, PROP_DISC_COUNT, line); break;
    case line_key::disc_number: add_integer_or_zero(track, PROP_DISC_NUMBER, line); break;
    case line_key::date_modified: add_date(track, PROP_DATE_MODIFIED, line); break;
    case line_key::play_date_utc: add_date(track, PROP_PLAY_DATE, line); break;
    case line_key::track_type: set_track_type(track, line); break;
    case line_key::year:
      prop_list_add(track.props, PROP_YEAR, extract_value(line, "integer"));
      break;
    case line_key::has_video_true: track.has_video = true; break;
    case line_key::compilation_true: prop_list_add(track.props, PROP_COMPILATION, "1"); break;
    case line_key::location: set_location(track, line); break;
    default: break;
  }
  return true;
}

void finish_record(track_state& track, std::FILE* items) {
  for (prop_list_node& node : track.props.nodes) {
    if (node.id == PROP_TRACK_TYPE) node.value.assign(1, track.type_code);
  }
  prop_list_add(track.props, PROP_ITEM_CLASS, track.has_video ? "15" : "13");
  write_item_record(&track.props, items);
}

}  // namespace

void import_track(std::int32_t track_id, line_reader* library, std::FILE* items,
                  track_index& tracks) {
  if (library == nullptr) return;
  track_state track;
  track.props.nodes.reserve(32);
  std::string_view line;
  while (line_reader_next(*library, line)) {
    if (!handle_line(track, line)) break;
  }
  // Only a playable local file gets a record: it has a location and is neither protected
  // nor a URL track.
  if (track.location && !track.is_protected && track.type_code != 'h') finish_record(track, items);
  if (!track.is_protected) track_index_add(tracks, track.location, track.title, track_id);
}
