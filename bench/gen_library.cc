// bench_gen_library: writes a synthetic music library as an XML property list
// laid out line for line the way the player application writes its library
// file, for benchmarking the importer.
//
//   bench_gen_library <tracks> <output.xml> [seed]
//
// The tracks come album by album from a pool of artists, with pseudo-random
// names (mostly ASCII, a few with '&' or non-ASCII UTF-8), dates, counts and
// file locations; then come the playlists: the master "Library" playlist with
// every track, one folder, and about tracks/1000 + 5 ordinary playlists of a
// few hundred entries each. The output depends only on the track count and
// the seed, and averages about 1.5 KB per track.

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
};

void flush(Out& out) {
    if (!out.buf.empty() && !out.failed &&
        std::fwrite(out.buf.data(), 1, out.buf.size(), out.file.get()) != out.buf.size())
        out.failed = true;
    out.buf.clear();
}

void put(Out& out, std::string_view s) { out.buf.append(s); }

void put_int(Out& out, std::int64_t v) {
    char tmp[24];
    auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
    out.buf.append(tmp, res.ptr);
}

// Called between tracks and playlist entries, so the buffer never grows far
// past kFlushAt.
void maybe_flush(Out& out) {
    if (out.buf.size() >= kFlushAt) flush(out);
}

// Character data as the library file has it: '&', '<' and '>' as numeric
// character references, everything else (UTF-8 included) as is.
void put_escaped(Out& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '&': put(out, "&#38;"); break;
            case '<': put(out, "&#60;"); break;
            case '>': put(out, "&#62;"); break;
            default: out.buf.push_back(c); break;
        }
    }
}

// One path segment of a file:// URL: spaces and non-ASCII bytes are
// percent-encoded, sub-delimiters such as '&' and '\'' stay literal ('&' is
// then written as a character reference).
void put_url_segment(Out& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        bool literal = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("-._~!$'()*+,;=@", c) != nullptr;
        if (c == 0) literal = false;
        if (c == '&') {
            put(out, "&#38;");
        } else if (literal) {
            out.buf.push_back(ch);
        } else {
            out.buf.push_back('%');
            out.buf.push_back(kHex[c >> 4]);
            out.buf.push_back(kHex[c & 15]);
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

void put2(Out& out, unsigned v) {
    out.buf.push_back(static_cast<char>('0' + v / 10));
    out.buf.push_back(static_cast<char>('0' + v % 10));
}

// <date>YYYY-MM-DDTHH:MM:SSZ</date> for seconds since the Unix epoch, UTC.
void put_date(Out& out, std::int64_t t) {
    std::int64_t days = t / 86400, secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    put(out, "<date>");
    put_int(out, y);
    out.buf.push_back('-');
    put2(out, m);
    out.buf.push_back('-');
    put2(out, d);
    out.buf.push_back('T');
    put2(out, static_cast<unsigned>(secs / 3600));
    out.buf.push_back(':');
    put2(out, static_cast<unsigned>(secs / 60 % 60));
    out.buf.push_back(':');
    put2(out, static_cast<unsigned>(secs % 60));
    put(out, "Z</date>");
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
void put_persistent_id(Out& out, std::uint64_t v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    put(out, "<string>");
    for (int shift = 60; shift >= 0; shift -= 4) out.buf.push_back(kHex[(v >> shift) & 15]);
    put(out, "</string>");
}

// ---------------------------------------------------------------- library

constexpr std::string_view kMediaFolder = "file://localhost/Users/someone/Music/iTunes/iTunes%20Media/";

void key(Out& out, std::string_view indent, std::string_view name) {
    put(out, indent);
    put(out, "<key>");
    put(out, name);
    put(out, "</key>");
}

void key_int(Out& out, std::string_view indent, std::string_view name, std::int64_t v) {
    key(out, indent, name);
    put(out, "<integer>");
    put_int(out, v);
    put(out, "</integer>\n");
}

void key_str(Out& out, std::string_view indent, std::string_view name, std::string_view v) {
    key(out, indent, name);
    put(out, "<string>");
    put_escaped(out, v);
    put(out, "</string>\n");
}

void key_date(Out& out, std::string_view indent, std::string_view name, std::int64_t t) {
    key(out, indent, name);
    put_date(out, t);
    out.buf.push_back('\n');
}

void key_true(Out& out, std::string_view indent, std::string_view name) {
    key(out, indent, name);
    put(out, "<true/>\n");
}

void key_pid(Out& out, std::string_view indent, std::string_view name, std::uint64_t v) {
    key(out, indent, name);
    put_persistent_id(out, v);
    out.buf.push_back('\n');
}

void write_header(Out& out, Rng& rng) {
    put(out,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n");
    key_int(out, "\t", "Major Version", 1);
    key_int(out, "\t", "Minor Version", 1);
    key_date(out, "\t", "Date", kLibraryDate);
    key_str(out, "\t", "Application Version", "12.1");
    key_int(out, "\t", "Features", 5);
    key_true(out, "\t", "Show Content Ratings");
    key_str(out, "\t", "Music Folder", kMediaFolder);
    key_pid(out, "\t", "Library Persistent ID", next_u64(rng));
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

void write_track(Out& out, Rng& rng, const Album& album, const std::vector<std::string>& artists,
                 std::int64_t id, std::int64_t disc, std::int64_t number) {
    constexpr std::string_view in = "\t\t\t";
    const std::string title = track_title(rng);
    const std::string& artist = album.compilation ? artists[below(rng, artists.size())] : album.artist;
    const std::int64_t total_ms = between(rng, 95'000, 480'000);
    const std::int64_t size = album.bit_rate * 125 * total_ms / 1000 + between(rng, 2'000, 90'000);
    const std::int64_t added = album.added + between(rng, 0, 600);
    const std::int64_t modified = percent(rng, 70) ? added - between(rng, 3600, 86400 * 400)
                                                   : between(rng, added, kLibraryDate - 3600);
    const std::int64_t played = between(rng, added + 600, kLibraryDate - 60);

    put(out, "\t\t<key>");
    put_int(out, id);
    put(out, "</key>\n\t\t<dict>\n");
    key_int(out, in, "Track ID", id);
    key_str(out, in, "Name", title);
    key_str(out, in, "Artist", artist);
    key_str(out, in, "Album Artist", album.artist);
    key_str(out, in, "Composer", album.composer.empty() ? artist : album.composer);
    key_str(out, in, "Album", album.title);
    key_str(out, in, "Genre", album.genre);
    key_str(out, in, "Kind", "MPEG audio file");
    key_int(out, in, "Size", size);
    key_int(out, in, "Total Time", total_ms);
    key_int(out, in, "Disc Number", disc);
    key_int(out, in, "Disc Count", album.discs);
    key_int(out, in, "Track Number", number);
    key_int(out, in, "Track Count", album.tracks);
    key_int(out, in, "Year", album.year);
    key_date(out, in, "Date Modified", modified);
    key_date(out, in, "Date Added", added);
    key_int(out, in, "Bit Rate", album.bit_rate);
    key_int(out, in, "Sample Rate", 44100);
    key_int(out, in, "Play Count", between(rng, 1, 60));
    key_int(out, in, "Play Date", played + kMacEpochOffset + kLocalOffset);
    key_date(out, in, "Play Date UTC", played);
    key_int(out, in, "Rating", 20 * between(rng, 0, 5));
    key_pid(out, in, "Persistent ID", next_u64(rng));
    key_str(out, in, "Track Type", "File");

    key(out, in, "Location");
    put(out, "<string>");
    put(out, kMediaFolder);
    put(out, "Music/");
    put_url_segment(out, album.compilation ? std::string_view("Compilations") : std::string_view(album.artist));
    out.buf.push_back('/');
    put_url_segment(out, album.title);
    out.buf.push_back('/');
    if (album.discs > 1) {
        put_int(out, disc);
        out.buf.push_back('-');
    }
    put2(out, static_cast<unsigned>(number % 100));
    put(out, "%20");
    put_url_segment(out, title);
    put(out, ".mp3</string>\n");

    key_int(out, in, "File Folder Count", 5);
    key_int(out, in, "Library Folder Count", 1);
    put(out, "\t\t</dict>\n");
}

void write_tracks(Out& out, Rng& rng, std::int64_t count, std::vector<std::int64_t>& ids) {
    std::vector<std::string> artists;
    const std::int64_t artist_count = count / 40 + 1;
    artists.reserve(static_cast<std::size_t>(artist_count));
    for (std::int64_t i = 0; i < artist_count; ++i) artists.push_back(artist_name(rng));

    put(out, "\t<key>Tracks</key>\n\t<dict>\n");
    std::int64_t id = between(rng, 200, 4000);
    while (static_cast<std::int64_t>(ids.size()) < count) {
        const Album album = make_album(rng, artists, count - static_cast<std::int64_t>(ids.size()));
        for (std::int64_t disc = 1; disc <= album.discs; ++disc) {
            for (std::int64_t n = 1; n <= album.tracks; ++n) {
                write_track(out, rng, album, artists, id, disc, n);
                ids.push_back(id);
                id += percent(rng, 90) ? 2 : between(rng, 3, 40);
                maybe_flush(out);
            }
        }
    }
    put(out, "\t</dict>\n");
}

void write_items(Out& out, const std::vector<std::int64_t>& items) {
    put(out, "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n");
    for (std::int64_t id : items) {
        put(out, "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>");
        put_int(out, id);
        put(out, "</integer>\n\t\t\t\t</dict>\n");
        maybe_flush(out);
    }
    put(out, "\t\t\t</array>\n");
}

void write_playlists(Out& out, Rng& rng, const std::vector<std::int64_t>& ids) {
    constexpr std::string_view in = "\t\t\t";
    std::int64_t playlist_id = ids.back() + between(rng, 50, 500);
    put(out, "\t<key>Playlists</key>\n\t<array>\n");

    put(out, "\t\t<dict>\n");
    key_str(out, in, "Name", "Library");
    key_true(out, in, "Master");
    key_int(out, in, "Playlist ID", playlist_id);
    key_pid(out, in, "Playlist Persistent ID", next_u64(rng));
    key(out, in, "Visible");
    put(out, "<false/>\n");
    key_true(out, in, "All Items");
    write_items(out, ids);
    put(out, "\t\t</dict>\n");

    const std::uint64_t folder_pid = next_u64(rng);
    put(out, "\t\t<dict>\n");
    key_str(out, in, "Name", "Mixes");
    key_int(out, in, "Playlist ID", playlist_id += 2);
    key_pid(out, in, "Playlist Persistent ID", folder_pid);
    key_true(out, in, "All Items");
    key_true(out, in, "Folder");
    put(out, "\t\t</dict>\n");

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

        put(out, "\t\t<dict>\n");
        key_str(out, in, "Name", phrase(rng, 1, 3));
        key_int(out, in, "Playlist ID", playlist_id += 2);
        key_pid(out, in, "Playlist Persistent ID", next_u64(rng));
        if (percent(rng, 25)) key_pid(out, in, "Parent Persistent ID", folder_pid);
        key_true(out, in, "All Items");
        write_items(out, items);
        put(out, "\t\t</dict>\n");
    }
    put(out, "\t</array>\n");
}

bool parse_u64(const char* s, std::uint64_t& v) {
    const char* end = s + std::strlen(s);
    auto res = std::from_chars(s, end, v);
    return res.ec == std::errc() && res.ptr == end && res.ptr != s;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t tracks = 0, seed = 1;
    if (argc < 3 || argc > 4 || !parse_u64(argv[1], tracks) || tracks == 0 || tracks > 100'000'000 ||
        (argc == 4 && !parse_u64(argv[3], seed))) {
        std::fprintf(stderr, "usage: %s <tracks> <output.xml> [seed]\n", argv[0]);
        return 2;
    }
    const char* path = argv[2];

    Out out;
    out.file = File(std::fopen(path, "wb"));
    if (!out.file) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], path, std::strerror(errno));
        return 1;
    }
    out.buf.reserve(kFlushAt + (std::size_t{1} << 16));

    Rng rng{seed};
    std::vector<std::int64_t> ids;
    ids.reserve(tracks);
    write_header(out, rng);
    write_tracks(out, rng, static_cast<std::int64_t>(tracks), ids);
    write_playlists(out, rng, ids);
    put(out, "</dict>\n</plist>\n");
    flush(out);

    const bool close_failed = std::fclose(out.file.release()) != 0;
    if (out.failed || close_failed) {
        std::fprintf(stderr, "%s: error writing %s: %s\n", argv[0], path, std::strerror(errno));
        return 1;
    }
    return 0;
}
