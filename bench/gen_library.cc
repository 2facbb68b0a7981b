// bench_gen_library: writes a synthetic music library as an XML property list
// laid out line for line the way the player application writes its library
// file, or with --sorted as Python's plistlib re-saves such a file, for
// benchmarking the importer.
//
//   bench_gen_library [--sorted] <tracks> <output.xml> [seed]
//
// The tracks come album by album from a pool of artists, with pseudo-random
// names (mostly ASCII, a few with '&' or non-ASCII UTF-8), dates, counts and
// file locations; then come the playlists: the master "Library" playlist with
// every track, one folder, and about tracks/1000 + 5 ordinary playlists of a
// few hundred entries each. The output depends only on the track count and
// the seed, and averages about 1.5 KB per track.
//
// With --sorted the file holds the same property list in plistlib's layout:
// the keys of every dictionary sorted (so "Playlists" comes before "Tracks",
// the tracks follow their ids as text, and a track's "Track ID" is not its
// first key), each key and each value on a line of its own, "&", "<" and ">"
// as "&amp;", "&lt;" and "&gt;". The tracks are then held in memory until
// all are made, about 2 KB each.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- random

struct Rng {
    std::uint64_t state;
};

std::uint64_t next_u64(Rng& rng) {  // splitmix64
    std::uint64_t z = (rng.state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Uniform enough in [0, n) for the small n used here; n must be > 0.
std::uint64_t below(Rng& rng, std::uint64_t n) { return next_u64(rng) % n; }

std::int64_t between(Rng& rng, std::int64_t lo, std::int64_t hi) {  // [lo, hi]
    return lo + static_cast<std::int64_t>(below(rng, static_cast<std::uint64_t>(hi - lo + 1)));
}

bool percent(Rng& rng, unsigned p) { return below(rng, 100) < p; }

// ---------------------------------------------------------------- output

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kFlushAt = std::size_t{4} << 20;

struct Out {
    File file;
    std::string buf;
    bool failed = false;
    bool sorted = false;  // plistlib's layout instead of iTunes'
};

void flush(Out& out) {
    if (!out.buf.empty() && !out.failed &&
        std::fwrite(out.buf.data(), 1, out.buf.size(), out.file.get()) != out.buf.size())
        out.failed = true;
    out.buf.clear();
}

void put_int(std::string& s, std::int64_t v) {
    char tmp[24];
    auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
    s.append(tmp, res.ptr);
}

// Called between tracks and playlist entries, so the buffer never grows far
// past kFlushAt.
void maybe_flush(Out& out) {
    if (out.buf.size() >= kFlushAt) flush(out);
}

// '&', '<' and '>' of character data: as numeric character references in
// iTunes' layout, as "&amp;", "&lt;" and "&gt;" in plistlib's.
void put_special(std::string& s, char c, bool sorted) {
    switch (c) {
        case '&': s.append(sorted ? "&amp;" : "&#38;"); break;
        case '<': s.append(sorted ? "&lt;" : "&#60;"); break;
        default: s.append(sorted ? "&gt;" : "&#62;"); break;
    }
}

// Character data as the library file has it: '&', '<' and '>' escaped,
// everything else (UTF-8 included) as is.
void put_escaped(std::string& s, std::string_view text, bool sorted) {
    for (char c : text) {
        if (c == '&' || c == '<' || c == '>')
            put_special(s, c, sorted);
        else
            s.push_back(c);
    }
}

// One path segment of a file:// URL: spaces and non-ASCII bytes are
// percent-encoded, sub-delimiters such as '&' and '\'' stay literal ('&' is
// then escaped as character data).
void put_url_segment(std::string& s, std::string_view segment, bool sorted) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : segment) {
        auto c = static_cast<unsigned char>(ch);
        bool literal = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("-._~!$'()*+,;=@", c) != nullptr;
        if (c == 0) literal = false;
        if (c == '&') {
            put_special(s, '&', sorted);
        } else if (literal) {
            s.push_back(ch);
        } else {
            s.push_back('%');
            s.push_back(kHex[c >> 4]);
            s.push_back(kHex[c & 15]);
        }
    }
}

// ---------------------------------------------------------------- dates

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

void put2(std::string& s, unsigned v) {
    s.push_back(static_cast<char>('0' + v / 10));
    s.push_back(static_cast<char>('0' + v % 10));
}

// <date>YYYY-MM-DDTHH:MM:SSZ</date> for seconds since the Unix epoch, UTC.
void put_date(std::string& s, std::int64_t t) {
    std::int64_t days = t / 86400, secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    s.append("<date>");
    put_int(s, y);
    s.push_back('-');
    put2(s, m);
    s.push_back('-');
    put2(s, d);
    s.push_back('T');
    put2(s, static_cast<unsigned>(secs / 3600));
    s.push_back(':');
    put2(s, static_cast<unsigned>(secs / 60 % 60));
    s.push_back(':');
    put2(s, static_cast<unsigned>(secs % 60));
    s.append("Z</date>");
}

constexpr std::int64_t kLibraryDate = 1422890588;    // 2015-02-02T15:23:08Z
constexpr std::int64_t kFirstAdded = 1136073600;     // 2006-01-01T00:00:00Z
constexpr std::int64_t kMacEpochOffset = 2082844800; // 1904-01-01 to 1970-01-01
constexpr std::int64_t kLocalOffset = 3600;          // "Play Date" is local time

// ---------------------------------------------------------------- names

constexpr std::string_view kSyllables[] = {
    "ka", "lo", "mi", "ra", "ten", "vo", "shi", "an", "del", "mor", "ya", "bel", "tor", "quin", "sa",
    "ne", "ri", "go", "lan", "ver", "est", "ul", "pra", "don", "fi", "ze", "ho", "mar", "cy", "tra",
};

constexpr std::string_view kWords[] = {
    "Love",   "Night",  "Blue",   "Heart",  "River",  "Dream",  "Fire",   "Summer", "Rain",   "Light",
    "Shadow", "Road",   "Home",   "Gold",   "Silver", "Train",  "Moon",   "Sun",    "City",   "Ocean",
    "Song",   "Dance",  "Wild",   "Young",  "Broken", "Sweet",  "Little", "Last",   "First",  "Lonely",
    "Morning","Winter", "Stone",  "Angel",  "Devil",  "Street", "Window", "Mirror", "Echo",   "Storm",
    "Falling","Running","Waiting","Burning","Midnight","Paradise","Highway","Thunder","Garden","Whisper",
};

// A few words with non-ASCII UTF-8, used sparingly.
constexpr std::string_view kUnicodeWords[] = {
    "Caf\xC3\xA9",          "Ma\xC3\xB1" "ana",   "R\xC3\xAA" "ve",      "Stra\xC3\x9F" "e",
    "\xC3\x9C" "bermut",    "D\xC3\xA9j\xC3\xA0", "No\xC3\xABl",         "\xC3\x85" "ngstr\xC3\xB6m",
    "S\xC3\xB8ren",         "Fa\xC3\xA7" "ade",   "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C",  // Cyrillic
    "\xE5\xA4\x9C\xE6\x98\x8E\xE3\x81\x91",                                           // CJK
};

constexpr std::string_view kGenres[] = {
    "Rock", "Pop", "Alternative", "Jazz", "Classical", "Electronic", "Hip-Hop/Rap", "Country",
    "R&B/Soul", "Blues", "Folk", "Soundtrack", "Reggae", "Metal", "Singer/Songwriter", "World",
};

template <std::size_t N>
std::string_view pick(Rng& rng, const std::string_view (&arr)[N]) {
    return arr[below(rng, N)];
}

// A made-up word of two syllables, now and then three, capitalised.
void append_made_up_word(Rng& rng, std::string& s) {
    std::size_t start = s.size();
    auto n = percent(rng, 25) ? 3 : 2;
    for (std::int64_t i = 0; i < n; ++i) s.append(pick(rng, kSyllables));
    s[start] = static_cast<char>(s[start] - 'a' + 'A');
}

void append_word(Rng& rng, std::string& s) {
    auto r = below(rng, 100);
    if (r < 2)
        s.append(pick(rng, kUnicodeWords));
    else if (r < 55)
        s.append(pick(rng, kWords));
    else
        append_made_up_word(rng, s);
}

// "Word Word ..." with between lo and hi words.
std::string phrase(Rng& rng, int lo, int hi) {
    std::string s;
    auto n = between(rng, lo, hi);
    for (std::int64_t i = 0; i < n; ++i) {
        if (i) s.push_back(' ');
        append_word(rng, s);
    }
    return s;
}

std::string person(Rng& rng) {
    std::string s;
    append_made_up_word(rng, s);
    s.push_back(' ');
    append_made_up_word(rng, s);
    return s;
}

// "A & B"; the two halves are drawn in order (operands of + are unsequenced).
std::string joined(std::string a, std::string_view sep, const std::string& b) {
    a.append(sep);
    a.append(b);
    return a;
}

std::string artist_name(Rng& rng) {
    auto r = below(rng, 100);
    if (r < 40) return person(rng);
    if (r < 50) {
        std::string first = person(rng);
        return r < 45 ? joined(std::move(first), " & ", person(rng))
                      : joined(std::move(first), " & The ", phrase(rng, 1, 1) + "s");
    }
    return "The " + phrase(rng, 1, 2);
}

std::string album_title(Rng& rng) {
    auto r = below(rng, 100);
    if (r < 4) {
        std::string first = phrase(rng, 1, 2);
        return joined(std::move(first), " & ", phrase(rng, 1, 2));
    }
    if (r < 8) return phrase(rng, 1, 3) + " (Deluxe Edition)";
    return phrase(rng, 1, 3);
}

std::string track_title(Rng& rng) {
    auto r = below(rng, 100);
    if (r < 3) {
        std::string first = phrase(rng, 1, 2);
        return joined(std::move(first), " & ", phrase(rng, 1, 2));
    }
    if (r < 7) return phrase(rng, 1, 3) + " (Live)";
    if (r < 10) return phrase(rng, 1, 3) + " (Remastered)";
    return phrase(rng, 1, 4);
}
// <string> of 16 upper-case hex digits.
void put_persistent_id(std::string& s, std::uint64_t v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    s.append("<string>");
    for (int shift = 60; shift >= 0; shift -= 4) s.push_back(kHex[(v >> shift) & 15]);
    s.append("</string>");
}

// ---------------------------------------------------------------- library

constexpr std::string_view kMediaFolder = "file://localhost/Users/someone/Music/iTunes/iTunes%20Media/";

// One entry of a dictionary: its key, and its value as one element or, for a
// block, as whole lines of a container, indents and line ends included.
struct Entry {
    std::string key;
    std::string value;
    bool block = false;
};

// The entries of one dictionary, gathered in the order they are made and
// written by write_dict.
struct Dict {
    bool sorted;
    std::vector<Entry> entries;
};

Entry& add(Dict& dict, std::string_view key) {
    dict.entries.push_back({std::string(key), std::string(), false});
    return dict.entries.back();
}

void key_int(Dict& dict, std::string_view name, std::int64_t v) {
    std::string& s = add(dict, name).value;
    s.append("<integer>");
    put_int(s, v);
    s.append("</integer>");
}

void key_str(Dict& dict, std::string_view name, std::string_view v) {
    std::string& s = add(dict, name).value;
    s.append("<string>");
    put_escaped(s, v, dict.sorted);
    s.append("</string>");
}

void key_date(Dict& dict, std::string_view name, std::int64_t t) { put_date(add(dict, name).value, t); }

void key_true(Dict& dict, std::string_view name) { add(dict, name).value = "<true/>"; }

void key_false(Dict& dict, std::string_view name) { add(dict, name).value = "<false/>"; }

void key_pid(Dict& dict, std::string_view name, std::uint64_t v) { put_persistent_id(add(dict, name).value, v); }

// Writes the entries with their keys at `indent`: in iTunes' layout in the
// order they were made, a key and its value on one line; in plistlib's
// sorted by key, the key and the value each on a line of its own.
void write_dict(std::string& s, Dict& dict, std::string_view indent) {
    if (dict.sorted)
        std::sort(dict.entries.begin(), dict.entries.end(),
                  [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (const Entry& e : dict.entries) {
        s.append(indent);
        s.append("<key>");
        put_escaped(s, e.key, dict.sorted);
        s.append("</key>");
        if (e.block) {
            s.push_back('\n');
            s.append(e.value);
            continue;
        }
        if (dict.sorted) {
            s.push_back('\n');
            s.append(indent);
        }
        s.append(e.value);
        s.push_back('\n');
    }
}

// The library's own entries before its tracks.
void header_entries(Dict& top, Rng& rng) {
    key_int(top, "Major Version", 1);
    key_int(top, "Minor Version", 1);
    key_date(top, "Date", kLibraryDate);
    key_str(top, "Application Version", "12.1");
    key_int(top, "Features", 5);
    key_true(top, "Show Content Ratings");
    key_str(top, "Music Folder", kMediaFolder);
    key_pid(top, "Library Persistent ID", next_u64(rng));
}

void put_prolog(std::string& s, bool sorted) {
    s.append(sorted ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                    : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n");
    s.append("<plist version=\"1.0\">\n<dict>\n");
}

struct Album {
    std::string artist;        // "Various Artists" for compilations
    std::string title;
    std::string genre;
    std::string composer;      // empty: each track's artist
    std::int64_t year;
    std::int64_t added;        // when the album was added
    std::int64_t bit_rate;
    std::int64_t tracks;       // per disc
    std::int64_t discs;
    bool compilation;
};

Album make_album(Rng& rng, const std::vector<std::string>& artists, std::int64_t remaining) {
    Album a;
    a.compilation = percent(rng, 6);
    a.artist = a.compilation ? std::string("Various Artists") : artists[below(rng, artists.size())];
    a.title = album_title(rng);
    a.genre = std::string(pick(rng, kGenres));
    a.composer = percent(rng, 50) ? person(rng) : std::string();
    a.year = between(rng, 1962, 2014);
    a.added = between(rng, kFirstAdded, kLibraryDate - 86400 * 30);
    static constexpr std::int64_t kBitRates[] = {128, 192, 256, 320};
    a.bit_rate = kBitRates[below(rng, 4)];
    a.discs = percent(rng, 8) ? 2 : 1;
    a.tracks = between(rng, 8, 16);
    if (a.tracks * a.discs > remaining) {
        a.discs = 1;
        a.tracks = remaining;
    }
    return a;
}


// One track's dictionary, its key line and its lines, onto `s`.
void write_track(std::string& s, bool sorted, Rng& rng, const Album& album,
                 const std::vector<std::string>& artists, std::int64_t id, std::int64_t disc,
                 std::int64_t number) {
    const std::string title = track_title(rng);
    const std::string& artist = album.compilation ? artists[below(rng, artists.size())] : album.artist;
    const std::int64_t total_ms = between(rng, 95'000, 480'000);
    const std::int64_t size = album.bit_rate * 125 * total_ms / 1000 + between(rng, 2'000, 90'000);
    const std::int64_t added = album.added + between(rng, 0, 600);
    const std::int64_t modified = percent(rng, 70) ? added - between(rng, 3600, 86400 * 400)
                                                   : between(rng, added, kLibraryDate - 3600);
    const std::int64_t played = between(rng, added + 600, kLibraryDate - 60);

    Dict track{sorted, {}};
    key_int(track, "Track ID", id);
    key_str(track, "Name", title);
    key_str(track, "Artist", artist);
    key_str(track, "Album Artist", album.artist);
    key_str(track, "Composer", album.composer.empty() ? artist : album.composer);
    key_str(track, "Album", album.title);
    key_str(track, "Genre", album.genre);
    key_str(track, "Kind", "MPEG audio file");
    key_int(track, "Size", size);
    key_int(track, "Total Time", total_ms);
    key_int(track, "Disc Number", disc);
    key_int(track, "Disc Count", album.discs);
    key_int(track, "Track Number", number);
    key_int(track, "Track Count", album.tracks);
    key_int(track, "Year", album.year);
    key_date(track, "Date Modified", modified);
    key_date(track, "Date Added", added);
    key_int(track, "Bit Rate", album.bit_rate);
    key_int(track, "Sample Rate", 44100);
    key_int(track, "Play Count", between(rng, 1, 60));
    key_int(track, "Play Date", played + kMacEpochOffset + kLocalOffset);
    key_date(track, "Play Date UTC", played);
    key_int(track, "Rating", 20 * between(rng, 0, 5));
    key_pid(track, "Persistent ID", next_u64(rng));
    key_str(track, "Track Type", "File");

    std::string& location = add(track, "Location").value;
    location.append("<string>");
    location.append(kMediaFolder);
    location.append("Music/");
    put_url_segment(location, album.compilation ? std::string_view("Compilations") : std::string_view(album.artist),
                    sorted);
    location.push_back('/');
    put_url_segment(location, album.title, sorted);
    location.push_back('/');
    if (album.discs > 1) {
        put_int(location, disc);
        location.push_back('-');
    }
    put2(location, static_cast<unsigned>(number % 100));
    location.append("%20");
    put_url_segment(location, title, sorted);
    location.append(".mp3</string>");

    key_int(track, "File Folder Count", 5);
    key_int(track, "Library Folder Count", 1);

    s.append("\t\t<key>");
    put_int(s, id);
    s.append("</key>\n\t\t<dict>\n");
    write_dict(s, track, "\t\t\t");
    s.append("\t\t</dict>\n");
}

// A made track: its key in the Tracks dictionary and its lines.
struct TrackText {
    std::string key;
    std::string text;
};

// The tracks, in iTunes' layout straight into the output; in plistlib's into
// `held`, to be written in the order of their keys.
void write_tracks(Out& out, Rng& rng, std::int64_t count, std::vector<std::int64_t>& ids,
                  std::vector<TrackText>& held) {
    std::vector<std::string> artists;
    const std::int64_t artist_count = count / 40 + 1;
    artists.reserve(static_cast<std::size_t>(artist_count));
    for (std::int64_t i = 0; i < artist_count; ++i) artists.push_back(artist_name(rng));

    if (!out.sorted) out.buf.append("\t<key>Tracks</key>\n\t<dict>\n");
    std::int64_t id = between(rng, 200, 4000);
    while (static_cast<std::int64_t>(ids.size()) < count) {
        const Album album = make_album(rng, artists, count - static_cast<std::int64_t>(ids.size()));
        for (std::int64_t disc = 1; disc <= album.discs; ++disc) {
            for (std::int64_t n = 1; n <= album.tracks; ++n) {
                if (out.sorted) {
                    held.push_back({std::to_string(id), std::string()});
                    write_track(held.back().text, true, rng, album, artists, id, disc, n);
                } else {
                    write_track(out.buf, false, rng, album, artists, id, disc, n);
                    maybe_flush(out);
                }
                ids.push_back(id);
                id += percent(rng, 90) ? 2 : between(rng, 3, 40);
            }
        }
    }
    if (!out.sorted) out.buf.append("\t</dict>\n");
}

// The Playlist Items entry: an array of one-key dictionaries.
void add_items(Dict& playlist, const std::vector<std::int64_t>& items) {
    Entry& entry = add(playlist, "Playlist Items");
    entry.block = true;
    std::string& s = entry.value;
    s.append("\t\t\t<array>\n");
    for (std::int64_t id : items) {
        s.append(playlist.sorted ? "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key>\n\t\t\t\t\t<integer>"
                                 : "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>");
        put_int(s, id);
        s.append("</integer>\n\t\t\t\t</dict>\n");
    }
    s.append("\t\t\t</array>\n");
}

// One playlist's dictionary onto `s`.
void put_playlist(std::string& s, Dict& playlist) {
    s.append("\t\t<dict>\n");
    write_dict(s, playlist, "\t\t\t");
    s.append("\t\t</dict>\n");
}

// The Playlists array, with its key line in iTunes' layout, onto `s`.
void write_playlists(std::string& s, Out& out, Rng& rng, const std::vector<std::int64_t>& ids) {
    const bool sorted = out.sorted;
    std::int64_t playlist_id = ids.back() + between(rng, 50, 500);
    if (!sorted) s.append("\t<key>Playlists</key>\n");
    s.append("\t<array>\n");

    Dict library{sorted, {}};
    key_str(library, "Name", "Library");
    key_true(library, "Master");
    key_int(library, "Playlist ID", playlist_id);
    key_pid(library, "Playlist Persistent ID", next_u64(rng));
    key_false(library, "Visible");
    key_true(library, "All Items");
    add_items(library, ids);
    put_playlist(s, library);
    if (!sorted) maybe_flush(out);

    const std::uint64_t folder_pid = next_u64(rng);
    Dict folder{sorted, {}};
    key_str(folder, "Name", "Mixes");
    key_int(folder, "Playlist ID", playlist_id += 2);
    key_pid(folder, "Playlist Persistent ID", folder_pid);
    key_true(folder, "All Items");
    key_true(folder, "Folder");
    put_playlist(s, folder);

    const auto playlists = static_cast<std::int64_t>(ids.size()) / 1000 + 5;
    std::vector<std::int64_t> items;
    for (std::int64_t p = 0; p < playlists; ++p) {
        items.clear();
        const auto n = between(rng, 150, 500);
        const auto start = below(rng, ids.size());
        const bool run = percent(rng, 30);  // a stretch of the library, else a shuffle
        for (std::int64_t i = 0; i < n; ++i)
            items.push_back(run ? ids[(start + static_cast<std::uint64_t>(i)) % ids.size()]
                                : ids[below(rng, ids.size())]);

        Dict playlist{sorted, {}};
        key_str(playlist, "Name", phrase(rng, 1, 3));
        key_int(playlist, "Playlist ID", playlist_id += 2);
        key_pid(playlist, "Playlist Persistent ID", next_u64(rng));
        if (percent(rng, 25)) key_pid(playlist, "Parent Persistent ID", folder_pid);
        key_true(playlist, "All Items");
        add_items(playlist, items);
        put_playlist(s, playlist);
        if (!sorted) maybe_flush(out);
    }
    s.append("\t</array>\n");
}

// The whole library in iTunes' layout, written as it is made.
void write_itunes_library(Out& out, Rng& rng, std::int64_t tracks) {
    put_prolog(out.buf, false);
    Dict top{false, {}};
    header_entries(top, rng);
    write_dict(out.buf, top, "\t");
    std::vector<std::int64_t> ids;
    ids.reserve(static_cast<std::size_t>(tracks));
    std::vector<TrackText> none;
    write_tracks(out, rng, tracks, ids, none);
    write_playlists(out.buf, out, rng, ids);
    out.buf.append("</dict>\n</plist>\n");
}

// The same library in plistlib's layout: made in the same order, then
// written with every dictionary's keys sorted.
void write_sorted_library(Out& out, Rng& rng, std::int64_t tracks) {
    Dict top{true, {}};
    header_entries(top, rng);
    std::vector<std::int64_t> ids;
    ids.reserve(static_cast<std::size_t>(tracks));
    std::vector<TrackText> held;
    held.reserve(static_cast<std::size_t>(tracks));
    write_tracks(out, rng, tracks, ids, held);
    Entry& playlists = add(top, "Playlists");
    playlists.block = true;
    write_playlists(playlists.value, out, rng, ids);
    add(top, "Tracks").block = true;  // written below, track by track

    std::sort(held.begin(), held.end(), [](const TrackText& a, const TrackText& b) { return a.key < b.key; });
    std::sort(top.entries.begin(), top.entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    put_prolog(out.buf, true);
    for (Entry& entry : top.entries) {
        Dict one{true, {std::move(entry)}};
        write_dict(out.buf, one, "\t");
        if (one.entries[0].key != "Tracks") continue;
        out.buf.append("\t<dict>\n");
        for (TrackText& track : held) {
            out.buf.append(track.text);
            std::string().swap(track.text);
            maybe_flush(out);
        }
        out.buf.append("\t</dict>\n");
    }
    out.buf.append("</dict>\n</plist>\n");
}

bool parse_u64(const char* s, std::uint64_t& v) {
    const char* end = s + std::strlen(s);
    auto res = std::from_chars(s, end, v);
    return res.ec == std::errc() && res.ptr == end && res.ptr != s;
}

}  // namespace

int main(int argc, char** argv) {
    const bool sorted = argc > 1 && std::strcmp(argv[1], "--sorted") == 0;
    const int first = sorted ? 2 : 1;  // the first positional argument
    const int given = argc - first;
    std::uint64_t tracks = 0, seed = 1;
    if (given < 2 || given > 3 || !parse_u64(argv[first], tracks) || tracks == 0 || tracks > 100'000'000 ||
        (given == 3 && !parse_u64(argv[first + 2], seed))) {
        std::fprintf(stderr, "usage: %s [--sorted] <tracks> <output.xml> [seed]\n", argv[0]);
        return 2;
    }
    const char* path = argv[first + 1];

    Out out;
    out.sorted = sorted;
    out.file = File(std::fopen(path, "wb"));
    if (!out.file) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], path, std::strerror(errno));
        return 1;
    }
    out.buf.reserve(kFlushAt + (std::size_t{1} << 16));

    Rng rng{seed};
    if (sorted)
        write_sorted_library(out, rng, static_cast<std::int64_t>(tracks));
    else
        write_itunes_library(out, rng, static_cast<std::int64_t>(tracks));
    flush(out);

    const bool close_failed = std::fclose(out.file.release()) != 0;
    if (out.failed || close_failed) {
        std::fprintf(stderr, "%s: error writing %s: %s\n", argv[0], path, std::strerror(errno));
        return 1;
    }
    return 0;
}
