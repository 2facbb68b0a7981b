/*
 * Turns the JSON text of a station list into the titles and links of its MP3 stations. The
 * library's event parser calls the gatherer for each token, and the gatherer keeps four strings
 * per station and tracks its place by nesting depth alone. Codec and link are judged only after
 * the whole text has parsed, so an error anywhere yields no list rather than a partial one.
 */
#include "importers/radio/json_station_list.h"

#include <nlohmann/json.hpp>
#include <string>

namespace {

using json = nlohmann::json;

bool json_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The keys of a station that count; every other key is passed over.
enum class station_key { other, codec, name, url_resolved, url };

// The comparison is exact, so a key such as "Codec" counts as other.
station_key key_of(std::string_view key) {
  if (key == "codec") return station_key::codec;
  if (key == "name") return station_key::name;
  if (key == "url_resolved") return station_key::url_resolved;
  if (key == "url") return station_key::url;
  return station_key::other;
}

// The raw values of one station. Keys may come in any order, so nothing is decided from them until
// the object has ended.
struct json_station {
  std::string codec, name, url_resolved, url;
};

// Gathers the stations as the parser meets them. Depth 1 is inside the top-level array,
// depth 2 inside one of its objects; what lies deeper is passed over, but a value of a
// station's key that is an array or object counts as no string.
struct station_gatherer {
  std::vector<json_station> stations;
  // The number of arrays and objects open at the moment.
  int depth = 0;
  // Depth alone is not enough: the inside of an array within the top-level array is at depth 2
  // too.
  bool in_station = false;
  json_station current;
  station_key current_key = station_key::other;

  // Overwrites what an earlier key of the same name left, which is how the last value wins.
  void set(std::string value) {
    switch (current_key) {
      case station_key::codec:
        current.codec = std::move(value);
        break;
      case station_key::name:
        current.name = std::move(value);
        break;
      case station_key::url_resolved:
        current.url_resolved = std::move(value);
        break;
      case station_key::url:
        current.url = std::move(value);
        break;
      case station_key::other:
        break;
    }
  }
  bool scalar() {
    if (in_station && depth == 2) set({});
    return true;
  }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t) { return scalar(); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(); }
  bool binary(json::binary_t&) { return scalar(); }
  bool string(json::string_t& value) {
    if (in_station && depth == 2) set(std::move(value));
    return true;
  }
  bool start_object(std::size_t) {
    if (depth == 1) {
      in_station = true;
      // The last station was moved from, so its strings must be reset before they are used again.
      current = {};
      current_key = station_key::other;
    } else {
      // Must run before the depth grows, because scalar acts only at depth 2.
      scalar();
    }
    ++depth;
    return true;
  }
  bool key(json::string_t& name) {
    // Keys of nested objects arrive at depth 3 or more and leave the station's current key alone.
    if (in_station && depth == 2) current_key = key_of(name);
    return true;
  }
  bool end_object() {
    --depth;
    if (depth == 1 && in_station) {
      stations.push_back(std::move(current));
      in_station = false;
    }
    return true;
  }
  bool start_array(std::size_t) {
    // For "codec":["MP3"] this empties the codec; the "MP3" inside then arrives at depth 3 and is
    // ignored.
    if (depth > 0) scalar();
    ++depth;
    return true;
  }
  bool end_array() {
    --depth;
    return true;
  }
  // Returning false makes sax_parse return false, and the stations gathered so far are discarded
  // with it.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
};

bool is_codec_mp3(std::string_view codec) {
  return codec.size() == 3 && (codec[0] == 'M' || codec[0] == 'm') &&
         (codec[1] == 'P' || codec[1] == 'p') && codec[2] == '3';
}

// The URL without its bytes up to 0x20, when it then is an http:// or https:// one.
std::optional<std::string> stream_url(std::string_view url) {
  std::string kept;
  for (const char c : url) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // dropped.
    if (static_cast<unsigned char>(c) > 0x20) kept += c;
  }
  if (kept.starts_with("http://") || kept.starts_with("https://")) return kept;
  return std::nullopt;
}

}  // namespace

bool is_json_station_list(std::string_view body) {
  std::size_t at = 0;
  while (at < body.size() && json_blank(body[at])) ++at;
  return at < body.size() && body[at] == '[';
}

std::optional<std::vector<listed_station>> read_json_station_list(std::string_view body) {
  // The library also accepts an object at the top, whose nested objects would then start at depth
  // 1 and be taken for stations.
  if (!is_json_station_list(body)) return std::nullopt;
  station_gatherer gatherer;
  if (!json::sax_parse(body.data(), body.data() + body.size(), &gatherer)) return std::nullopt;
  std::vector<listed_station> stations;
  for (json_station& found : gatherer.stations) {
    if (!is_codec_mp3(found.codec)) continue;
    listed_station station;
    station.title = std::move(found.name);
    station.link = stream_url(found.url_resolved);
    // A station with neither link usable is still listed, with its title and no link.
    if (!station.link) station.link = stream_url(found.url);
    stations.push_back(std::move(station));
  }
  return stations;
}
