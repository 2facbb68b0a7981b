// End-to-end tests of the built radiofeed program: whole runs against a station directory on
// the loopback interface, with the playlists file it leaves compared byte for byte, the exact
// requests it sends, its command line, its log, directories that fail in every way the
// network lets them, files that cannot be written, and the lock between two runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/handles.h"
#include "importers/radio/directory_settings.h"
#include "importers/radio/radio_settings.h"
#include "importers/radio/testing/directory_server.h"
#include "tests/test_util.h"
#include "tests/text_lines.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using std::chrono::milliseconds;

namespace {

const std::string kProgram = RADIOFEED_BINARY;
constexpr int kTimeLimitMs = RADIOFEED_TIMEOUT_MS;
constexpr int kLockWaitMs = RADIOFEED_LOCK_WAIT_MS;
const std::string kPlaylists = "shoutcast.import.playlists";
constexpr std::size_t kMiB = 1024 * 1024;

struct genre {
  std::string key;
  std::string name;
};
// The genre table, in the order of the station lists in the playlists file.
const std::vector<genre> kGenres = {
    {"Alternative", "Alternative"},
    {"Classical", "Classical"},
    {"Comedy", "Comedy"},
    {"Country", "Country"},
    {"Dance", "Dance House"},
    {"Funk", "Funk"},
    {"Jazz", "Jazz"},
    {"Metal", "Metal"},
    {"Mixed", "Mixed"},
    {"Pop", "Pop"},
    {"Rap", "Rap"},
    {"RnB", "RnB"},
    {"Rock", "Rock"},
    {"Talk", "Talk"},
    {"Techno", "Techno"},
    {"80s", "The '80s"},
    {"70s", "The '70s"},
    {"World", "World"},
};

// The program built for the tests takes its directory from the environment, and every run
// inherits this process's: whichever directory the process points it at is the one it
// fetches from. Ports are the system's pick, so tests of one build tree or of several run
// side by side without meeting.
void point_program_at(int port) {
  setenv(kDirectoryUrlVariable, loopback_url(port).c_str(), 1);
}

// The directory base URL the program is pointed at: every station link begins with it.
std::string base() {
  const char* url = std::getenv(kDirectoryUrlVariable);
  return url != nullptr ? url : "";
}

// A directory server of the test, with the program pointed at it from its start on.
struct loopback_directory : directory_server {
  explicit loopback_directory(directory_config config)
      : loopback_directory(listen_on_loopback(), std::move(config)) {}
  loopback_directory(loopback_listener listener, directory_config config)
      : directory_server(std::move(listener), std::move(config)) {
    if (listening()) point_program_at(port());
  }
};

// Every test starts with the program pointed at a port where nothing listens, held for the
// test, so that a run which should not fetch cannot reach a server of another test.
struct start_pointed_at_nothing : testing::EmptyTestEventListener {
  std::optional<closed_port> nothing;
  void OnTestStart(const testing::TestInfo&) override {
    nothing.emplace();
    point_program_at(nothing->port);
    unsetenv(kSettingsVariable);  // no settings file unless the test writes one
  }
  void OnTestEnd(const testing::TestInfo&) override { nothing.reset(); }
};
const bool kStartPointedAtNothing = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new start_pointed_at_nothing);
  return true;
}();

// The request the program sends for `target` (the path, without its leading '/') to the
// host and port of `host`: the request line, then Host, User-Agent, Accept and Connection.
std::string request_to(const std::string& host, const std::string& target) {
  return "GET /" + target + " HTTP/1.0\r\nHost: " + host +
         "\r\nUser-Agent: radiofeed/" RADIOFEED_VERSION
         "\r\nAccept: */*\r\nConnection: Close\r\n\r\n";
}

// The one request the program sends for a genre to the directory it is pointed at.
std::string request_for(const std::string& key) {
  const std::string url = std::getenv(kDirectoryUrlVariable);
  return request_to(url.substr(std::string("http://").size()),
                    "directory/index.phtml?s=" + key + "&numresult=50");
}

std::vector<std::string> requests_for(const std::vector<std::string>& keys) {
  std::vector<std::string> requests;
  for (const std::string& key : keys) requests.push_back(request_for(key));
  return requests;
}

std::vector<std::string> request_bytes(const directory_server& server) {
  std::vector<std::string> bytes;
  for (const directory_request& request : server.requests()) bytes.push_back(request.bytes);
  return bytes;
}

// ---------------------------------------------------------------------------------------
// Directory pages and the lists they give.

const std::string kHead = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

// The playlist link of a station.
std::string link(int n) {
  return "/sbin/shoutcast-playlist.pls?rn=" + std::to_string(n) + "&file=filename.pls";
}

// One station row of a directory page, in the directory's markup: the tune-in link, the
// title link (the tag with target "_scurl"), listeners, format and bit rate.
std::string row(const std::string& link_text, const std::string& title,
                const std::string& format = "MP3") {
  return "<tr><td><a href=\"" + link_text +
         "\"><img src=\"/images/tunein.gif\" border=0></a></td>"
         "<td><a id=\"listlinks\" target=\"_scurl\" href=\"http://stream.example/\">" +
         title +
         "</a><br><font size=1>Now Playing: Artist - Song</font></td>"
         "<td>12/100</td><td>" +
         format + "</td><td>128</td></tr>\n";
}

std::string page(const std::string& rows, const std::string& tail = "</table></body></html>\n") {
  return kHead + "<html><body><table>\n" + rows + tail;
}

// One entry of a station list: its title line and its link line.
std::string entry(const std::string& title, const std::string& link_text) {
  return "#TITLE:" + title + "\n" + base() + link_text + "\n";
}

std::string station_list(const std::string& name, const std::string& entries = "") {
  return "#RADIO-STATIONS\n#NAME:" + name + "\n" + entries;
}

std::string jazz(const std::string& entries) {
  return station_list("Jazz", entries);
}

// The playlists file of a run in which the genres of `fetched` were fetched, each giving the
// text shown (the empty string: no list at all), and no other genre was selected.
std::string playlists_with(const std::map<std::string, std::string>& fetched) {
  std::string bytes;
  for (const genre& g : kGenres) {
    const auto found = fetched.find(g.key);
    bytes += found != fetched.end() ? found->second : station_list(g.name);
  }
  return bytes;
}

// The playlists file of a run in which the genres of `keys` were fetched and gave no list.
std::string playlists_without(const std::vector<std::string>& keys) {
  std::map<std::string, std::string> fetched;
  for (const std::string& key : keys) fetched[key] = "";
  return playlists_with(fetched);
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

struct station {
  std::string title;
  std::string link;
};
struct radio_list {
  std::string name;
  std::vector<station> stations;
};

// Checks the block format of a radiofeed playlists file and returns its lists: every block is
// a "#RADIO-STATIONS" line and a "#NAME:" line, then pairs of a "#TITLE:" line with a
// non-empty UTF-8 title and a station link that begins with the base URL and "/sbin", holds
// no space or control byte and at most 1023 bytes. Fails the test on anything else.
std::vector<radio_list> parse_station_lists(const std::string& bytes) {
  std::vector<radio_list> lists;
  if (bytes.empty()) return lists;
  if (bytes.back() != '\n') {
    ADD_FAILURE() << "the playlists file ends inside a line";
    return lists;
  }
  const std::vector<std::string_view> lines = text_lines(bytes);
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i] != "#RADIO-STATIONS") {
      ADD_FAILURE() << "line " << i + 1 << " is no header: " << lines[i].substr(0, 80);
      return lists;
    }
    if (++i >= lines.size() || lines[i].rfind("#NAME:", 0) != 0) {
      ADD_FAILURE() << "no #NAME: line at line " << i + 1;
      return lists;
    }
    lists.push_back({std::string(lines[i].substr(6)), {}});
    ++i;
    while (i < lines.size() && lines[i] != "#RADIO-STATIONS") {
      const std::string_view title = lines[i];
      if (title.rfind("#TITLE:", 0) != 0 || title.size() == 7 || !is_utf8(title.substr(7)) ||
          title.size() > 7 + 2 * 1023) {
        ADD_FAILURE() << "no title line at line " << i + 1 << ": " << title.substr(0, 80);
        return lists;
      }
      if (++i >= lines.size() || lines[i].rfind(base() + "/sbin", 0) != 0 ||
          lines[i].size() > 1023) {
        ADD_FAILURE() << "no station link at line " << i + 1;
        return lists;
      }
      for (const char c : lines[i]) {
        if (static_cast<unsigned char>(c) <= 0x20) ADD_FAILURE() << "control byte in a link";
      }
      lists.back().stations.push_back({std::string(title.substr(7)), std::string(lines[i])});
      ++i;
    }
  }
  return lists;
}

// A scratch directory with an output directory "out"; runs are made from the scratch
// directory with relative paths.
struct radio_dir {
  scratch_dir dir;
  std::string out = dir / "out";
  radio_dir() { make_dir(out); }
  run_result run(const std::vector<std::string>& args) const {
    return run_program(kProgram, args, dir.path);
  }
  // An import of the genres that `filter` selects, logged to "log".
  run_result import(const std::string& filter) const {
    return run({"out", "-genres", filter, "-radio", "1", "-logfile", "log"});
  }
  std::string playlists_path() const { return out + "/" + kPlaylists; }
  std::string playlists() const { return read_file(playlists_path()); }
  std::string log() const { return mask_timestamps(read_file(dir / "log")); }
  // Whether the run left its temp files behind.
  bool temp_files_left() const {
    return file_exists(out + "/temp/shoutcast.temp.playlists") ||
           file_exists(out + "/temp/shoutcast.temp.html");
  }
};

// A directory that answers the given keys with the given replies, every other key with a
// page without stations.
directory_config directory(const std::map<std::string, directory_reply>& replies) {
  directory_config config;
  config.replies = replies;
  return config;
}

// What the log says of a genre whose page held no MP3 station: that its list had none, or
// that it was no list at all (as the pages of the directory's fallback are).
const std::string kNoMp3 = "the page lists no MP3 station";
const std::string kNoList = "the page is no station list radiofeed can read";

// The log of a run that read the genres of `read_keys`, each with the note `notes` has for
// it (none when it has none), and ended with `end`.
std::string log_of(const std::vector<std::string>& read_keys, const std::string& end,
                   const std::map<std::string, std::string>& notes = {}) {
  std::string log;
  for (const std::string& key : read_keys) {
    log += "TIME LOG_PLUGIN:shoutcast: reading " + key + "...\n";
    const auto note = notes.find(key);
    if (note != notes.end()) log += "TIME LOG_PLUGIN:shoutcast: " + key + ": " + note->second + "\n";
  }
  return log + end;
}

// The notes of genres whose pages were no station lists.
std::map<std::string, std::string> no_lists(const std::vector<std::string>& keys) {
  std::map<std::string, std::string> notes;
  for (const std::string& key : keys) notes[key] = kNoList;
  return notes;
}
// The end of the log of an import that wrote `stations` station entries in `lists` lists.
std::string completed(int stations, int lists) {
  return "TIME LOG_PLUGIN:shoutcast: shoutcast import completed\n"
         "TIME LOG_PLUGIN:shoutcast: " +
         std::to_string(stations) + " stations, " + std::to_string(lists) + " lists written\n";
}
// The end of the log of an import that fetched no genre but wrote the 18 empty lists.
const std::string kCompleted = completed(0, 18);
// The notice of a genre filter that selects nothing.
std::string selects_none(const std::string& filter) {
  return "TIME LOG_PLUGIN:shoutcast: the genre filter \"" + filter +
         "\" selects no genre (keys are case-sensitive)\n";
}
// The two lines of a genre that could not be fetched: that it was not, and why.
std::string not_fetched(const std::string& key, const std::string& cause) {
  return "TIME [Problem] - LOG_PLUGIN:shoutcast: " + key +
         " could not be fetched, playlists kept\n"
         "TIME [Problem] - LOG_PLUGIN:shoutcast: " +
         key + ": " + cause + "\n";
}
std::string refused(int port) {
  return "connection to 127.0.0.1:" + std::to_string(port) + " refused";
}
const std::string kNoAnswer = "no answer within " + std::to_string(kTimeLimitMs) + " ms";
std::string page_file_failed(const std::string& reason) {
  return "page file out/temp/shoutcast.temp.html: " + reason;
}

std::string can_not_write(const std::string& path) {
  return "TIME [Problem] - LOG_PLUGIN:shoutcast: can not write " + path + "\n";
}
std::string can_not_remove(const std::string& path) {
  return "TIME [Problem] - LOG_PLUGIN:shoutcast: can not remove " + path + "\n";
}
// The notices of radio mode off.
std::string removed(const std::string& path) {
  return "TIME LOG_PLUGIN:shoutcast: radio off, " + path + " removed\n";
}
const std::string kNoPlaylistsFile = "TIME LOG_PLUGIN:shoutcast: radio off, no playlists file\n";

// The paths of a run's files, relative to the scratch directory the runs start in.
const std::string kTempPlaylists = "out/temp/shoutcast.temp.playlists";
const std::string kTempPage = "out/temp/shoutcast.temp.html";
const std::string kLock = "out/temp/shoutcast.lock";

// Whether `path` itself (not what a link there points to) is a regular file.
bool regular_file(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Runs the program like run_program, with /dev/null as standard input and standard output,
// but calls `in_child` in the child before the program starts, to arrange its descriptors.
// Returns the exit status, or -1 when the program did not exit normally.
int run_arranged(const std::vector<std::string>& args, const std::string& cwd,
                 const std::function<void()>& in_child) {
  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0) _exit(125);
    if (null_fd > 2) close(null_fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);  // as a program started by the media server finds it
    in_child();
    exec_program(kProgram, args);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A playlists file from an earlier run.
const std::string kOld = "#RADIO-STATIONS\n#NAME:Kept From Before\n#TITLE:Old\nhttp://old/sbin\n";

// ---------------------------------------------------------------------------------------
// Pages: what each directory page gives in the genre's station list.

// The room for the link text behind the base URL in a link of at most 1023 bytes.
std::size_t link_room() {
  return 1023 - base().size();
}

std::string repeat(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// A Jazz page in the directory's own shape: a format menu before the rows, rows spread over
// several lines with CR LF line ends, unbalanced font tags, spacer rows, character references,
// a Latin-1 title over two lines, a relay with the same title, an AAC+ row whose now-playing
// text names MP3, and an AAC+ row at the end.
std::string realistic_page() {
  const std::string cell = "<td nowrap align=\"center\" bgcolor=\"#001E5A\">";
  const std::string font = "<font face=\"Arial, Helvetica\" size=\"2\" color=\"#FFFFFF\">";
  const std::string tune_in =
      "\"><img src=\"/images/tunein.gif\" border=\"0\" width=\"49\" "
      "height=\"15\"></a></font></td>\n";
  const std::string title_cell =
      "<td width=\"100%\" align=\"left\" bgcolor=\"#001E5A\"><font face=\"Arial\" size=\"2\" "
      "color=\"#FFFFFF\"><font size=\"1\"><b>[Jazz]</font></b> <a id=\"listlinks\" "
      "target=\"_scurl\" href=\"";
  auto rest = [&](const std::string& playing, const std::string& listeners,
                  const std::string& format, const std::string& rate) {
    return "<font size=\"1\"><font color=\"#FF0000\">Now Playing:</font> " + playing +
           "</font></font></td>\n" + cell + font + listeners + "</font></td>\n" + cell + font +
           format + "</font></td>\n" + cell + font + rate + "</font></td>\n</tr>\n" +
           "<tr><td colspan=\"5\" height=\"4\"></td></tr>\n";
  };
  std::string body =
      "<html><head><title>Station directory - Jazz</title></head>\n"
      "<body bgcolor=\"#000033\">\n"
      "<form action=\"/directory/index.phtml\" method=\"get\">\n"
      "<select name=\"format\"><option>MP3</option><option>AAC+</option></select>\n"
      "<input type=\"hidden\" name=\"s\" value=\"Jazz\"></form>\n"
      "<table border=\"0\" cellpadding=\"1\" cellspacing=\"0\" width=\"100%\">\n"
      "<tr><td>Tune in</td><td>Station</td><td>Listeners</td><td>Type</td><td>Bitrate</td></tr>\n";
  body += "<tr>\n" + cell + "<a href=\"/sbin/shoutcast-playlist.pls?rn=4410&amp;file=filename.pls" +
          tune_in + title_cell + "http://blue-lantern.example:8000/\">Blue Lantern - Smooth " +
          "&amp; Late Jazz</a><br>\n" + rest("The Harbour Trio - Low Tide", "87/200", "MP3", "128");
  body += "<tr>\n" + cell + "<a href=\"/sbin/shoutcast-playlist.pls?rn=4413&amp;file=filename.pls" +
          tune_in + title_cell + "http://vinyl.example/\">Vinyl Lounge 24/7</a><br>\n" +
          rest("Sextet - Blue in Green", "12/64", "AAC+", "64");
  body += "<tr>\n" + cell + "<a href=\"/sbin/shoutcast-playlist.pls?rn=4418\n" +
          "&amp;file=filename.pls" + tune_in + title_cell + "http://cafe-noir.example/\">Caf" +
          "\xE9" + " Noir\n   -  Paris</a><br>\n" + rest("Trio - Nuit", "3/32", "MP3", "96");
  body += "<tr>\n" + cell + "<a href=\"/sbin/shoutcast-playlist.pls?rn=4420&amp;file=filename.pls" +
          tune_in + title_cell + "http://relay.example/\">Caf" + "\xE9" +
          "  Noir - Paris</a><br>\n" + rest("Trio - Nuit", "1/32", "MP3", "96");
  body += "<tr>\n" + cell + "<a href=\"/sbin/shoutcast-playlist.pls?rn=4425&amp;file=filename.pls" +
          tune_in + title_cell + "http://tape-hiss.example/\">Tape Hiss Radio</a><br>\n" +
          rest("The MP3 Kids - Static", "40/100", "AAC+", "48");
  body += "<tr>\n" + cell + "<a href=\"/sbin/shoutcast-playlist.pls?rn=4431&amp;file=filename.pls" +
          tune_in + title_cell + "http://blue-lantern.example:8002/\">Blue Lantern - Smooth " +
          "&amp; Late Jazz</a><br>\n" + rest("Quartet - Evening", "20/100", "MP3", "192");
  body += "<tr>\n" + cell + "<a href=\"/sbin/shoutcast-playlist.pls?rn=4440&amp;file=filename.pls" +
          tune_in + title_cell + "http://late-set.example/\">Late Set</a><br>\n" +
          rest("Duo - Closing Time", "5/50", "AAC+", "32");
  body += "</table>\n<p>Listings refresh every few minutes.</p>\n</body></html>\n";
  std::string crlf;
  for (const char c : body) crlf += c == '\n' ? "\r\n" : std::string(1, c);
  return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + crlf;
}

struct page_case {
  const char* name;
  std::string page;
  std::string list;  // what the page gives for Jazz: a station list, or nothing
};

std::vector<page_case> page_cases() {
  const std::string before = row(link(1), "Before");
  const std::string end_row = "<tr><td><a href=\"/sbin/end.pls\"></a></td><td><a target=\"_scurl";
  const std::string unquoted =
      "<tr><td><a href=/sbin/bare.pls><img src=x></a></td><td><a id=\"listlinks\" "
      "target=\"_scurl\" href=\"http://stream.example/\">Bare Link</a></td><td>MP3</td></tr>\n";
  const std::string upper_target =
      "<tr><td><a href=\"/sbin/b.pls\"><img src=\"/images/tunein.gif\" border=0></a></td>"
      "<td><a id=\"listlinks\" target=\"_SCURL\" href=\"http://stream.example/\">Upper Target"
      "</a></td><td>12/100</td><td>mp3</td><td>128</td></tr>\n";
  return {
      {"MP3 rows give entries in page order",
       page(row(link(1), "Blue Lantern") + row(link(2), "Night Owl") +
            row(link(3), "Harbour Lights")),
       jazz(entry("Blue Lantern", link(1)) + entry("Night Owl", link(2)) +
            entry("Harbour Lights", link(3)))},
      {"a page without MP3 rows gives no list at all",
       page(row(link(1), "Vinyl Lounge", "AAC+") + row(link(2), "Late Set", "AAC+")), ""},
      {"a page without station links gives no list at all",
       kHead + "<html><body>No stations in Jazz. Try MP3 or AAC+ in "
               "<a target=\"_scurl\" href=\"/directory/\">another genre</a>.</body></html>\n",
       ""},
      {"MP3 after the next title belongs to the next station",
       page(row(link(1), "First", "AAC+") + row(link(2), "Second") + row(link(3), "Third", "")),
       jazz(entry("Second", link(2)))},
      {"the last station is MP3 when MP3 follows it anywhere",
       page(row(link(1), "First") + row(link(2), "Last", "AAC+"),
            "</table><p>All streams play in any MP3 player.</p></body></html>\n"),
       jazz(entry("First", link(1)) + entry("Last", link(2)))},
      {"MP3 in a title makes an MP3 station; mp3 does not",
       page(row(link(1), "MP3 Classics", "AAC+") + row(link(2), "mp3 world", "aac")),
       jazz(entry("MP3 Classics", link(1)))},
      {"markers are case-sensitive and a link takes the next title",
       page(row("/SBIN/a.pls", "Upper Link") + upper_target + row("/sbin/c.pls", "Lower")),
       jazz(entry("Lower", "/sbin/b.pls"))},
      {"titles: spaces, line breaks, control bytes, Latin-1, references",
       page(row(link(1), "   Smooth   Jazz \t Radio   ") + row(link(2), "Late\nNight\r\nShow") +
            row(link(3), "Caf\xE9 Cr\xE8me") + row(link(4), "Ctl\x01\x1F\x7F\x80\xBF\xC0\xFF") +
            row(link(5), "Rock &amp; Roll &#233;") + row(link(6), " \n A") + row(link(7), "B\n C") +
            row(link(8), "D \tE")),
       jazz(entry("Smooth Jazz Radio ", link(1)) + entry("LateNightShow", link(2)) +
            entry("Caf\xC3\xA9 Cr\xC3\xA8me", link(3)) +
            entry("Ctl\x7F\xC2\x80\xC2\xBF\xC3\x80\xC3\xBF", link(4)) +
            entry("Rock &amp; Roll &#233;", link(5)) + entry("A", link(6)) + entry("B C", link(7)) +
            entry("D E", link(8)))},
      {"an empty title gives no entry, but the header is written",
       page(row(link(1), "Aac Title", "AAC+") + row(link(2), "") + row(link(3), " \t\r\n ")),
       jazz("")},
      {"only a repeat of the title written last is left out",
       page(row(link(1), "Same") + row(link(2), "Same") + row(link(3), " Same") +
            row(link(4), "Other") + row(link(5), "Same") + row(link(6), "") + row(link(7), "Same") +
            row(link(8), "Same", "AAC+") + row(link(9), "Same") + row(link(10), "same")),
       jazz(entry("Same", link(1)) + entry("Other", link(4)) + entry("Same", link(5)) +
            entry("same", link(10)))},
      {"links: spaces and line breaks are left out, other bytes kept",
       page(row("/sbin/play list.pls?rn=7\r\n&amp;file=x .pls", "Spaced Link") +
            row("/sbin/\tcaf\xE9"
                ".pls",
                "Latin Link") +
            row("/sbin/a_scurl.pls", "Marker In Link") + unquoted),
       jazz(entry("Spaced Link", "/sbin/playlist.pls?rn=7&amp;file=x.pls") +
            entry("Latin Link",
                  "/sbin/caf\xE9"
                  ".pls") +
            entry("Marker In Link", "/sbin/a_scurl.pls") +
            entry("Bare Link", "/sbin/bare.pls><imgsrc=x></a></td><td><aid="))},
      {"links are cut at 1023 bytes with the base URL",
       page(row("/sbin/" + std::string(2000, 'x'), "Long Link") +
            row("/sbin/" + repeat(" y", 1500), "Spaced Long Link") +
            row("/sbin/" + std::string(link_room() - 7, 'z') + "Q", "Fits") +
            row("/sbin/" + std::string(link_room() - 6, 'w') + "Q", "One Over")),
       jazz(entry("Long Link", "/sbin/" + std::string(link_room() - 6, 'x')) +
            entry("Spaced Long Link", "/sbin/" + std::string(link_room() - 6, 'y')) +
            entry("Fits", "/sbin/" + std::string(link_room() - 7, 'z') + "Q") +
            entry("One Over", "/sbin/" + std::string(link_room() - 6, 'w')))},
      {"titles are cut at 1023 bytes before they are compared",
       page(row(link(1), std::string(1500, 'T')) + row(link(2), std::string(1500, 'T')) +
            row(link(3), std::string(1023, 'T') + "U") +
            row(link(4), "   " + std::string(1023, 'V') + "W")),
       jazz(entry(std::string(1023, 'T'), link(1)) + entry(std::string(1023, 'V'), link(4)))},
      // The previous title is kept to 1023 bytes, so a converted title longer than that never
      // equals it: the same long Latin-1 title twice gives two entries.
      {"long converted titles are never taken for repeats",
       page(row(link(1), std::string(600, '\xE9')) + row(link(2), std::string(600, '\xE9'))),
       jazz(entry(repeat("\xC3\xA9", 600), link(1)) + entry(repeat("\xC3\xA9", 600), link(2)))},
      {"a link marker at the very end", kHead + before + "<tr><td><a href=\"/sbin",
       jazz(entry("Before", link(1)))},
      {"a title marker at the very end", kHead + before + end_row, jazz(entry("Before", link(1)))},
      {"a title tag closed at the very end", kHead + before + end_row + "\">",
       jazz(entry("Before", link(1)))},
      {"a title running to the very end", kHead + before + end_row + "\">MP3 Night",
       jazz(entry("Before", link(1)) + entry("MP3 Night", "/sbin/end.pls"))},
      {"a format marker at the very end", kHead + before + end_row + "\">Last Call</a>MP3",
       jazz(entry("Before", link(1)) + entry("Last Call", "/sbin/end.pls"))},
      {"half a format marker at the very end", kHead + before + end_row + "\">Last Call</a>MP",
       jazz(entry("Before", link(1)))},
      {"the page ends at a zero byte between rows",
       page(row(link(1), "Before Zero") + "\0"s + row(link(2), "After Zero")),
       jazz(entry("Before Zero", link(1)))},
      {"the page ends at a zero byte in a title", page(row(link(1), "MP3 Zero\0 Title"s, "AAC+")),
       jazz(entry("MP3 Zero", link(1)))},
      {"the page ends at a zero byte in the header lines",
       "HTTP/1.0 200 OK\r\n\0Content-Type: text/html\r\n\r\n"s + "<table>\n" + before, ""},
      {"the status line and header lines are read as page text",
       "HTTP/1.0 200 OK\r\nX-Note: /sbin/head.pls\" _scurl\">Header MP3<\r\n\r\n<table>\n" +
           row(link(1), "After Header") + "</table>\n",
       jazz(entry("Header MP3", "/sbin/head.pls") + entry("After Header", link(1)))},
      {"a page in the directory's own shape", realistic_page(),
       jazz(entry("Blue Lantern - Smooth &amp; Late Jazz",
                  "/sbin/shoutcast-playlist.pls?rn=4410&amp;file=filename.pls") +
            entry("Caf\xC3\xA9 Noir - Paris",
                  "/sbin/shoutcast-playlist.pls?rn=4418&amp;file=filename.pls") +
            entry("Tape Hiss Radio", "/sbin/shoutcast-playlist.pls?rn=4425&amp;file=filename.pls") +
            entry("Blue Lantern - Smooth &amp; Late Jazz",
                  "/sbin/shoutcast-playlist.pls?rn=4431&amp;file=filename.pls"))},
  };
}

// Every case is one import of Jazz alone; the other genres get their empty lists. Some pages
// are made to the length of the base URL, so each case has its port before its page.
TEST(RadiofeedPages, GiveTheirStationLists) {
  const std::size_t count = page_cases().size();
  for (std::size_t i = 0; i < count; ++i) {
    loopback_listener listener = listen_on_loopback();
    ASSERT_NE(listener.port, 0);
    point_program_at(listener.port);
    const page_case c = page_cases()[i];
    SCOPED_TRACE(c.name);
    radio_dir run;
    loopback_directory server(std::move(listener), directory({{"Jazz", answer(c.page)}}));
    ASSERT_TRUE(server.listening());
    const run_result result = run.run({"out", "-genres", "Jazz", "-radio", "1"});
    server.stop();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(run.playlists(), playlists_with({{"Jazz", c.list}}));
    EXPECT_EQ(request_bytes(server), requests_for({"Jazz"}));
    EXPECT_FALSE(run.temp_files_left());
    parse_station_lists(run.playlists());
  }
}

TEST(RadiofeedPages, EveryPageStartsAfreshWithTheSameTitle) {
  radio_dir run;
  const std::string same = page(row(link(1), "Same") + row(link(2), "Same"));
  loopback_directory server(directory({{"Jazz", answer(same)}, {"Metal", answer(same)}}));
  ASSERT_TRUE(server.listening());
  EXPECT_EQ(run.run({"out", "-genres", "Metal Jazz", "-radio", "1"}).status, 0);
  EXPECT_EQ(run.playlists(),
            playlists_with({{"Jazz", jazz(entry("Same", link(1)))},
                            {"Metal", station_list("Metal", entry("Same", link(1)))}}));
}

// Several megabytes of rows, far more than the 50 the request asks for; every fourth is AAC+.
TEST(RadiofeedPages, PageOfManyMegabytes) {
  std::string rows;
  std::vector<station> mp3_stations;
  for (int i = 0; i < 20000; ++i) {
    char title[32];
    std::snprintf(title, sizeof title, "Station %05d", i);
    const bool mp3 = i % 4 != 3;
    rows += row(link(i), title, mp3 ? "MP3" : "AAC+");
    if (mp3) mp3_stations.push_back({title, link(i)});
  }
  const std::string big = page(rows);
  ASSERT_GT(big.size(), 4 * kMiB);
  radio_dir run;
  loopback_directory server(directory({{"Jazz", answer(big)}}));
  ASSERT_TRUE(server.listening());
  std::string entries;  // with the base URL of this server
  for (const station& s : mp3_stations) entries += entry(s.title, s.link);
  EXPECT_EQ(run.run({"out", "-genres", "Jazz", "-radio", "1"}).status, 0);
  EXPECT_EQ(run.playlists(), playlists_with({{"Jazz", jazz(entries)}}));
}

// An answer of exactly 16 MiB, status line and header lines included, is read whole.
std::string page_of_size(std::size_t size) {
  const std::string first = kHead + "<table>\n" + row(link(1), "First");
  const std::string last = row(link(2), "Last");
  return first + std::string(size - first.size() - last.size(), ' ') + last;
}

TEST(RadiofeedPages, AnswerOfSixteenMebibytesIsRead) {
  radio_dir run;
  loopback_directory server(directory({{"Jazz", answer(page_of_size(16 * kMiB))}}));
  ASSERT_TRUE(server.listening());
  EXPECT_EQ(run.run({"out", "-genres", "Jazz", "-radio", "1"}).status, 0);
  EXPECT_EQ(run.playlists(),
            playlists_with({{"Jazz", jazz(entry("First", link(1)) + entry("Last", link(2)))}}));
}

// Pieces split markers and titles between receives; the pauses stay well inside the time
// limit, also added together.
TEST(RadiofeedPages, PageInPiecesIsReadWhole) {
  const std::string three = page(row(link(1), "One") + row(link(2), "Two") + row(link(3), "Three"));
  const std::size_t piece = three.size() / 8 + 1;
  radio_dir run;
  loopback_directory server(
      directory({{"Jazz", answer_in_pieces(three, piece, milliseconds(kTimeLimitMs / 20))}}));
  ASSERT_TRUE(server.listening());
  EXPECT_EQ(run.run({"out", "-genres", "Jazz", "-radio", "1"}).status, 0);
  EXPECT_EQ(run.playlists(),
            playlists_with({{"Jazz", jazz(entry("One", link(1)) + entry("Two", link(2)) +
                                          entry("Three", link(3)))}}));
}

// ---------------------------------------------------------------------------------------
// The genre walk: which genres are fetched, in which order, and what each leaves.

TEST(RadiofeedWalk, FetchesSelectedGenresInTableOrder) {
  radio_dir run;
  write_file(run.dir / "log", "earlier\n");
  loopback_directory server(directory({
      {"Pop", answer(page(row(link(10), "Pop One")))},
      {"Rock", answer(page(row(link(13), "Rock One")))},
      {"80s", answer(page(row(link(16), "Eighties One")))},
  }));
  ASSERT_TRUE(server.listening());
  const run_result result = run.import("Rock Pop 80s");
  server.stop();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(request_bytes(server), requests_for({"Pop", "Rock", "80s"}));
  EXPECT_EQ(run.playlists(),
            playlists_with({{"Pop", station_list("Pop", entry("Pop One", link(10)))},
                            {"Rock", station_list("Rock", entry("Rock One", link(13)))},
                            {"80s", station_list("The '80s", entry("Eighties One", link(16)))}}));
  EXPECT_EQ(run.log(), "earlier\n" + log_of({"Pop", "Rock", "80s"}, completed(3, 18)));
  EXPECT_FALSE(run.temp_files_left());
}

// A key is selected when it occurs anywhere in the filter, case-sensitively, with or
// without separators; display names select by the keys they hold.
TEST(RadiofeedWalk, GenreFilterSelectsByKeyInside) {
  std::string every_key;
  std::vector<std::string> table_order;
  for (auto g = kGenres.rbegin(); g != kGenres.rend(); ++g) every_key += g->key + " ";
  for (const genre& g : kGenres) table_order.push_back(g.key);
  const struct {
    std::string filter;
    std::vector<std::string> fetched;
  } cases[] = {
      {"Rock Pop 80s", {"Pop", "Rock", "80s"}},
      {"Dance House", {"Dance"}},
      {"The '80s", {"80s"}},
      {"rock", {}},
      {"POP", {}},
      {"Trap", {}},
      {"RapRnB", {"Rap", "RnB"}},
      {"1970s and 1980s", {"80s", "70s"}},
      {"Metallica", {"Metal"}},
      {"Worldwide Funky Jazz", {"Funk", "Jazz", "World"}},
      {"Countryside Comedy", {"Comedy", "Country"}},
      {"", {}},
      {every_key, table_order},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("filter: " + c.filter);
    radio_dir run;
    loopback_directory server(directory({}));
    ASSERT_TRUE(server.listening());
    const run_result result = run.import(c.filter);
    server.stop();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(server.genre_keys(), c.fetched);
    EXPECT_EQ(run.playlists(), playlists_without(c.fetched));
    // A filter that selects nothing is named, with the hint a mistyped key needs.
    const int lists = static_cast<int>(kGenres.size() - c.fetched.size());
    EXPECT_EQ(run.log(), c.fetched.empty() ? selects_none(c.filter) + kCompleted
                                           : log_of(c.fetched, completed(0, lists), no_lists(c.fetched)));
  }
}

// Every genre fetched and none with a station: nothing was written, so the playlists file
// stays as it was, and when there was none, none appears. The import itself went well.
TEST(RadiofeedWalk, NoStationAnywhereKeepsThePlaylistsFile) {
  std::string every_key;
  std::vector<std::string> keys;
  for (const genre& g : kGenres) {
    every_key += g.key;
    keys.push_back(g.key);
  }
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "with a playlists file" : "without a playlists file");
    radio_dir run;
    if (before) write_file(run.playlists_path(), kOld);
    loopback_directory server(directory({}));
    ASSERT_TRUE(server.listening());
    const run_result result = run.import(every_key);
    server.stop();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(server.genre_keys(), keys);
    EXPECT_EQ(file_exists(run.playlists_path()), before);
    if (before) {
      EXPECT_EQ(run.playlists(), kOld);
    }
    EXPECT_EQ(run.log(), log_of(keys, completed(0, 0), no_lists(keys)));
    EXPECT_FALSE(run.temp_files_left());
  }
}

// Every complete 200 answer is a page, whatever its HTTP version, spacing, line ends and
// Content-Length, so long as the body holds at least that many bytes (the bytes beyond it
// are read as well).
TEST(RadiofeedWalk, SuccessfulAnswersGiveTheirLists) {
  const std::string rows = "<table>\n" + row(link(13), "Rock One") + "</table>\n";
  const std::string length = std::to_string(rows.size());
  const std::string answers[] = {
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + rows,
      "HTTP/1.0   200 Fine\nContent-Type: text/html\n\n" + rows,
      "HTTP/1.0 200\r\nContent-Type: text/html\r\n\r\n" + rows,
      "HTTP/2.0 200 OK\r\n\r\n" + rows,
      "HTTP/1.0 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + rows,
      "HTTP/1.0 200 OK\r\ncontent-length:\t" + length + " \r\nContent-Length: " + length +
          "\r\n\r\n" + rows,
      "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n" + rows,
  };
  for (const std::string& bytes : answers) {
    SCOPED_TRACE(bytes.substr(0, bytes.find("<table>")));
    radio_dir run;
    write_file(run.playlists_path(), kOld);
    loopback_directory server(directory({{"Rock", answer(bytes)}}));
    ASSERT_TRUE(server.listening());
    const run_result result = run.import("Pop Rock");
    server.stop();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(server.genre_keys(), (std::vector<std::string>{"Pop", "Rock"}));
    EXPECT_EQ(run.playlists(),
              playlists_with({{"Pop", ""},
                              {"Rock", station_list("Rock", entry("Rock One", link(13)))}}));
    EXPECT_EQ(run.log(), log_of({"Pop", "Rock"}, completed(1, 17), no_lists({"Pop"})));
  }
}

// ---------------------------------------------------------------------------------------
// A genre that cannot be fetched stops the walk, and a partial walk never replaces the
// playlists file.

TEST(RadiofeedFetchFailure, KeepsThePlaylistsFile) {
  const std::string rock_body =
      "<html><body><table>\n" + row(link(13), "Rock One") + row(link(14), "Rock Two") + "</table>\n";
  const std::string rock = kHead + rock_body;
  std::string over = page_of_size(16 * kMiB) + "\n";
  const std::string long_status = "HTTP/1.0 404 \t" + std::string(100, 'x');
  struct failure {
    const char* name;
    directory_reply reply;
    std::string cause;  // what the log says after the key
  };
  // The cases for the directory the program is pointed at: the redirect names it.
  const auto cases = [&] {
    return std::vector<failure>{
        {"never answers", never_answer(), kNoAnswer},
        {"pauses longer than the time limit",
         answer_in_pieces(rock, rock.size() / 2, milliseconds(3 * kTimeLimitMs)), kNoAnswer},
        {"resets the connection after part of the page", answer_then_reset(rock.substr(0, 100)),
         "connection to 127.0.0.1:" + base().substr(base().rfind(':') + 1) +
             " failed: " + std::strerror(ECONNRESET)},
        {"answers one byte more than 16 MiB", answer(over), "answer over 16 MiB"},
        // A peer that sends now and then, but never falls silent for the time limit, still
        // ends the fetch by the limit.
        {"trickles the page a byte every 200 ms", trickle(rock, milliseconds(200)), kNoAnswer},
        // Answers that do not report success are no pages, stations or not.
        {"answers 503", answer("HTTP/1.0 503 Service Unavailable\r\n\r\n" + rock_body),
         "answered \"HTTP/1.0 503 Service Unavailable\""},
        {"answers 500", answer("HTTP/1.1 500 Internal Server Error\r\n\r\n" + rock_body),
         "answered \"HTTP/1.1 500 Internal Server Error\""},
        {"answers 404", answer("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\n" + rock_body),
         "answered \"HTTP/1.0 404 Not Found\""},
        {"answers a redirect to https://, which is not followed",
         answer("HTTP/1.0 302 Found\r\nLocation: https" + base().substr(4) +
                "/sbin/moved.pls\r\n\r\n" + rock_body),
         "moved to https" + base().substr(4) + "/sbin/moved.pls, which radiofeed does not follow"},
        {"answers a redirect without a Location",
         answer("HTTP/1.0 302 Found\r\nContent-Type: text/html\r\n\r\n" + rock_body),
         "answered \"HTTP/1.0 302 Found\""},
        {"closes at once without a byte", close_at_once(), "empty answer"},
        // The peer chooses the status line: it is shown cut short and in printable bytes.
        {"answers garbage", answer("\x8f\x02\xff garbage\r\n\r\n" + rock_body),
         "answered \"\\x8F\\x02\\xFF garbage\""},
        {"answers a status line longer than is shown", answer(long_status + "\r\n\r\n" + rock_body),
         "answered \"HTTP/1.0 404 \\x09" + std::string(80 - 14, 'x') + "\""},
        {"answers a page without a status line", answer(rock_body),
         "answered \"<html><body><table>\""},
        {"answers a status line that is cut short", answer("HTTP/1.0 20"),
         "answered \"HTTP/1.0 20\""},
        // Only a complete 200 is a page: no other success, no empty body, no body shorter
        // than its Content-Length.
        {"answers 204 No Content", no_content(), "answered \"HTTP/1.0 204 No Content\""},
        {"answers 206 with part of the page", partial_content(rock_body),
         "answered \"HTTP/1.1 206 Partial Content\""},
        {"answers 201", answer("HTTP/1.0 201 Created\r\n\r\n" + rock_body),
         "answered \"HTTP/1.0 201 Created\""},
        {"answers 299", answer("HTTP/1.0 299 Fine\r\n\r\n" + rock_body),
         "answered \"HTTP/1.0 299 Fine\""},
        {"answers an empty 200", empty_ok(), "empty answer"},
        {"answers a 200 without the end of its header lines",
         answer("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"), "empty answer"},
        {"answers fewer bytes than its Content-Length", short_content_length(rock_body, 1),
         "answer cut short (" + std::to_string(rock_body.size()) + " of " +
             std::to_string(rock_body.size() + 1) + " bytes)"},
        {"answers a Content-Length that is no number",
         answer("HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n" + rock_body),
         "unusable Content-Length"},
        {"answers two different Content-Lengths",
         answer("HTTP/1.0 200 OK\r\nContent-Length: 10\r\ncontent-length: 11\r\n\r\n" + rock_body),
         "unusable Content-Length"},
    };
  };
  const std::size_t count = cases().size();
  for (std::size_t i = 0; i < count; ++i) {
    // The port comes first, so that the redirect can name the directory.
    loopback_listener listener = listen_on_loopback();
    ASSERT_NE(listener.port, 0);
    point_program_at(listener.port);
    const failure c = std::move(cases()[i]);
    SCOPED_TRACE(c.name);
    radio_dir run;
    write_file(run.playlists_path(), kOld);
    loopback_directory server(std::move(listener),
                              directory({{"Pop", answer(page(row(link(10), "Pop One")))},
                                         {"Rock", c.reply},
                                         {"World", answer(page(row(link(18), "World")))}}));
    ASSERT_TRUE(server.listening());
    const auto started = std::chrono::steady_clock::now();
    const run_result result = run.import("Pop Rock World");
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(kTimeLimitMs + 2000))
        << "the run did not give up in time";
    server.stop();
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(server.genre_keys(), (std::vector<std::string>{"Pop", "Rock"}));
    EXPECT_EQ(run.playlists(), kOld);
    EXPECT_EQ(run.log(), log_of({"Pop", "Rock"}, not_fetched("Rock", c.cause)));
    EXPECT_FALSE(run.temp_files_left());
  }
}

// A directory host whose name cannot be looked up is named. Its first label is longer than a
// name may have, so the lookup fails without asking any name server.
TEST(RadiofeedFetchFailure, HostThatCannotBeLookedUp) {
  radio_dir run;
  write_file(run.playlists_path(), kOld);
  const std::string host = std::string(70, 'x') + ".invalid";
  setenv(kDirectoryUrlVariable, ("http://" + host).c_str(), 1);
  const run_result result = run.import("Pop Rock");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(run.playlists(), kOld);
  EXPECT_EQ(run.log(), log_of({"Pop"}, not_fetched("Pop", "name lookup failed for " + host)));
  EXPECT_FALSE(run.temp_files_left());
}

// Without a log file the two lines of a failed fetch go to standard error, after the
// program's name.
TEST(RadiofeedFetchFailure, WithoutALogTheCauseGoesToStandardError) {
  radio_dir run;
  loopback_directory server(
      directory({{"Pop", answer("HTTP/1.0 503 Service Unavailable\r\n\r\n")}}));
  ASSERT_TRUE(server.listening());
  const std::string errors = run.dir / "errors";
  const int status = run_arranged({"out", "-genres", "Pop", "-radio", "1"}, run.dir.path, [&] {
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(124);
    close(fd);
  });
  server.stop();
  EXPECT_EQ(status, 255);
  EXPECT_EQ(read_file(errors),
            "radiofeed: Pop could not be fetched, playlists kept\n"
            "radiofeed: Pop: answered \"HTTP/1.0 503 Service Unavailable\"\n");
}

TEST(RadiofeedFetchFailure, NothingListening) {
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "with a playlists file" : "without a playlists file");
    radio_dir run;
    if (before) write_file(run.playlists_path(), kOld);
    const closed_port nothing;
    ASSERT_NE(nothing.port, 0);
    point_program_at(nothing.port);
    const run_result result = run.import("Pop Rock World");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(file_exists(run.playlists_path()), before);
    if (before) {
      EXPECT_EQ(run.playlists(), kOld);
    }
    EXPECT_EQ(run.log(), log_of({"Pop"}, not_fetched("Pop", refused(nothing.port))));
    EXPECT_FALSE(run.temp_files_left());
  }
}

// The temp page file holds a page between its fetch and its parse; a page that does not
// make it through the file whole is a page that could not be fetched.
TEST(RadiofeedFetchFailure, FailedPageFileKeepsThePlaylistsFile) {
  using arrangement = std::function<void(const std::string&)>;  // gets the page file's path
  const struct {
    const char* name;
    arrangement before;  // before the run
    arrangement during;  // while Pop is fetched, with the page file open; none when empty
    std::vector<std::string> fetched;
    std::string log;
  } cases[] = {
      {"it cannot be created",
       [](const std::string& path) { make_dir(path + "/occupied"); },
       {},
       {},
       not_fetched("Pop", page_file_failed(std::strerror(EISDIR)))},
      {"it cannot be written",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/full", path.c_str()), 0); },
       {},
       {"Pop"},
       log_of({"Pop"}, not_fetched("Pop", page_file_failed(std::strerror(ENOSPC))))},
      {"it cannot be sized",
       {},
       [](const std::string& path) { unlink(path.c_str()); },
       {"Pop"},
       log_of({"Pop"}, not_fetched("Pop", page_file_failed(std::strerror(ENOENT))))},
      {"it cannot be opened again",
       {},
       [](const std::string& path) {
         unlink(path.c_str());
         ASSERT_EQ(mknod(path.c_str(), S_IFSOCK | 0644, 0), 0);
       },
       {"Pop"},
       log_of({"Pop"}, not_fetched("Pop", page_file_failed(std::strerror(ENXIO))))},
      {"it cannot be read",
       {},
       [](const std::string& path) {
         unlink(path.c_str());
         make_dir(path);
         write_file(path + "/inside", page(row(link(11), "Inside")));
       },
       {"Pop"},
       log_of({"Pop"}, not_fetched("Pop", page_file_failed(std::strerror(EISDIR))))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    radio_dir run;
    write_file(run.playlists_path(), kOld);
    make_dir(run.out + "/temp");
    const std::string page_path = run.dir / kTempPage;
    if (c.before) c.before(page_path);
    directory_reply pop = answer(page(row(link(10), "Pop One")));
    if (c.during) pop = with_action(pop, [&] { c.during(page_path); });
    loopback_directory server(
        directory({{"Pop", pop}, {"Rock", answer(page(row(link(13), "Rock One")))}}));
    ASSERT_TRUE(server.listening());
    const run_result result = run.import("Pop Rock");
    server.stop();
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(server.genre_keys(), c.fetched);
    EXPECT_EQ(run.playlists(), kOld);
    EXPECT_EQ(run.log(), c.log);
    EXPECT_FALSE(file_exists(run.dir / kTempPlaylists));
    EXPECT_FALSE(regular_file(page_path));
  }
}

// ---------------------------------------------------------------------------------------
// Command line.

TEST(RadiofeedCommandLine, TooFewArgumentsPrintUsage) {
  radio_dir run;
  write_file(run.playlists_path(), kOld);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"out"}}) {
    const run_result result = run.run(args);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output,
              "usage: " + kProgram + " [output directory] -genres [genre filter] -radio [0|1|2|3]");
  }
  EXPECT_EQ(run.playlists(), kOld);
  EXPECT_FALSE(file_exists(run.out + "/temp"));
}

// Modes 1 and 3 import; every other mode removes the playlists file, creates no temp
// directory and fetches nothing. Options are read in pairs from the second argument on.
TEST(RadiofeedCommandLine, RadioModeAndOptionPairs) {
  using args = std::vector<std::string>;
  const struct {
    args arguments;
    bool imports;
    std::vector<std::string> fetched;
  } cases[] = {
      {{"out", "-radio", "1"}, true, {}},
      {{"out", "-radio", "3"}, true, {}},
      {{"out/", "-radio", "1"}, true, {}},
      {{"out", "-radio", " 1"}, true, {}},
      {{"out", "-radio", "+3"}, true, {}},
      {{"out", "-radio", "1x"}, true, {}},
      {{"out", "-radio", "03"}, true, {}},
      {{"out", "-radio", "0"}, false, {}},
      {{"out", "-radio", "2"}, false, {}},
      {{"out", "-radio", "7"}, false, {}},
      {{"out", "-radio", "-1"}, false, {}},
      {{"out", "-radio", "-3"}, false, {}},
      {{"out", "-radio", "13"}, false, {}},
      {{"out", "-radio", "x1"}, false, {}},
      {{"out", "-radio", ""}, false, {}},
      {{"out", "-radio"}, false, {}},
      {{"out", "-genres", "Pop"}, false, {}},
      {{"out", "-genres", "Pop", "-radio", "0"}, false, {}},
      {{"out", "-genres", "Pop", "-radio", "2"}, false, {}},
      {{"out", "-genres", "Pop", "-radio", "7"}, false, {}},
      {{"out", "-genres", "Pop", "-radio", "1"}, true, {"Pop"}},
      {{"out", "-genres", "Pop", "-radio", "3"}, true, {"Pop"}},
      {{"out", "-radio", "1", "-radio", "0"}, false, {}},
      {{"out", "-radio", "0", "-radio", "3"}, true, {}},
      {{"out", "-genres", "Pop", "-radio", "1", "-genres", "Rock"}, true, {"Rock"}},
      {{"out", "-radio", "1", "-genres"}, true, {}},
      {{"out", "-genres", "-radio", "1"}, false, {}},
      {{"out", "-genres", "-radio", "1", "-radio", "1"}, false, {}},
      {{"out", "-RADIO", "1"}, false, {}},
      {{"out", "-other", "-radio", "1"}, false, {}},
      {{"out", "-other", "value", "-radio", "1", "-genres", "Rock"}, true, {"Rock"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    radio_dir run;
    write_file(run.playlists_path(), kOld);
    loopback_directory server(directory({}));
    ASSERT_TRUE(server.listening());
    const run_result result = run.run(c.arguments);
    server.stop();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(server.genre_keys(), c.fetched);
    if (c.imports) {
      EXPECT_EQ(run.playlists(), playlists_without(c.fetched));
    } else {
      EXPECT_FALSE(file_exists(run.playlists_path()));
      EXPECT_FALSE(file_exists(run.out + "/temp"));
    }
  }
}

TEST(RadiofeedCommandLine, EmptyOutputDirectory) {
  radio_dir run;
  loopback_directory server(directory({}));
  ASSERT_TRUE(server.listening());
  EXPECT_EQ(run.run({"", "-genres", "Pop", "-radio", "1"}).status, 255);
  EXPECT_EQ(run.run({"", "-genres", "Pop", "-radio", "3", "-logfile", "log"}).status, 255);
  EXPECT_EQ(run.run({"", "-genres", "Pop", "-radio", "0", "-logfile", "log"}).status, 0);
  server.stop();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(run.log(), "TIME [Problem] - LOG_PLUGIN:shoutcast: no output directory given\n" +
                           kNoPlaylistsFile);
  EXPECT_FALSE(file_exists(run.dir / "temp"));
}

// A removal that leaves something in the playlists file's place is a failure; a playlists
// file that is not there is what a removal asks for. The log says which it was.
TEST(RadiofeedCommandLine, FailedRemovalIsAnError) {
  const std::string plain_playlists = "plain/" + kPlaylists;
  const struct {
    const char* name;
    std::function<void(const radio_dir&)> arrange;
    std::string out;
    int status;
    std::string log;
  } cases[] = {
      {"no playlists file", [](const radio_dir&) {}, "out", 0, kNoPlaylistsFile},
      {"a playlists file", [](const radio_dir& run) { write_file(run.playlists_path(), kOld); },
       "out", 0, removed("out/" + kPlaylists)},
      {"no output directory", [](const radio_dir&) {}, "missing", 0, kNoPlaylistsFile},
      {"a directory with files in the playlists file's place",
       [](const radio_dir& run) {
         make_dir(run.playlists_path());
         write_file(run.playlists_path() + "/inside", kOld);
       },
       "out", 255, can_not_remove("out/" + kPlaylists)},
      {"an empty directory in the playlists file's place",
       [](const radio_dir& run) { make_dir(run.playlists_path()); }, "out", 255,
       can_not_remove("out/" + kPlaylists)},
      {"a file as the output directory",
       [](const radio_dir& run) { write_file(run.dir / "plain", kOld); }, "plain", 255,
       can_not_remove(plain_playlists)},
  };
  for (const bool logged : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (logged ? ", with a log" : ", without a log"));
      radio_dir run;
      c.arrange(run);
      std::vector<std::string> args = {c.out, "-radio", "0"};
      if (logged) args.insert(args.end(), {"-logfile", "log"});
      const run_result result = run.run(args);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(run.log(), logged ? c.log : "");
      if (c.status == 0) {
        EXPECT_FALSE(file_exists(run.playlists_path()));
      } else if (c.out == "out") {
        EXPECT_TRUE(fs::is_directory(run.playlists_path()));
      }
      EXPECT_FALSE(file_exists(run.dir / (c.out + "/temp")));
    }
  }
}

// The log is silent without a log file; with one, a removal says what it did.
TEST(RadiofeedCommandLine, LogsOnlyToTheLogFile) {
  radio_dir run;
  loopback_directory server(directory({}));
  ASSERT_TRUE(server.listening());
  const run_result silent = run.run({"out", "-genres", "Pop", "-radio", "1"});
  EXPECT_EQ(silent.status, 0);
  EXPECT_EQ(silent.output, "");
  const run_result removal = run.run({"out", "-radio", "0", "-logfile", "log"});
  EXPECT_EQ(removal.status, 0);
  EXPECT_EQ(removal.output, "");
  const std::string removal_log = removed("out/" + kPlaylists);
  EXPECT_EQ(run.log(), removal_log);
  EXPECT_FALSE(file_exists(run.playlists_path()));
  const run_result logged = run.run({"out", "-logfile", "log", "-radio", "1", "-genres", "Pop"});
  EXPECT_EQ(logged.output, "");
  EXPECT_EQ(run.log(), removal_log + log_of({"Pop"}, completed(0, 17), no_lists({"Pop"})));
  server.stop();
  EXPECT_EQ(server.genre_keys(), (std::vector<std::string>{"Pop", "Pop"}));
}

// ---------------------------------------------------------------------------------------
// The playlists file is replaced only by a complete new one, renamed over it.

struct watched_event {
  uint32_t mask;
  std::string name;
};

std::vector<watched_event> read_events(int inotify) {
  std::vector<watched_event> events;
  alignas(inotify_event) char buffer[64 * 1024];
  ssize_t n;
  while ((n = read(inotify, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      events.push_back({event->mask, event->len > 0 ? std::string(event->name) : ""});
      at += sizeof(inotify_event) + event->len;
    }
  }
  return events;
}

TEST(RadiofeedFiles, UnselectedGenresReplaceThePlaylistsFileByRename) {
  radio_dir run;
  write_file(run.playlists_path(), kOld);
  make_dir(run.out + "/temp");
  write_file(run.out + "/temp/shoutcast.temp.playlists", "#RADIO-STATIONS\n#NAME:Stale\n");
  const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  ASSERT_GE(inotify_add_watch(inotify, run.out.c_str(), IN_DELETE | IN_MOVED_TO), 0);
  const run_result result = run.run({"out", "-radio", "1", "-logfile", "log"});
  const std::vector<watched_event> events = read_events(inotify);
  close(inotify);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(run.playlists(), playlists_without({}));
  EXPECT_EQ(run.log(), selects_none("") + kCompleted);
  EXPECT_FALSE(run.temp_files_left());
  bool renamed = false;
  for (const watched_event& event : events) {
    if (event.name != kPlaylists) continue;
    EXPECT_FALSE(event.mask & IN_DELETE) << "the playlists file was removed before the rename";
    renamed = renamed || (event.mask & IN_MOVED_TO) != 0;
  }
  EXPECT_TRUE(renamed);
  struct stat status {};
  ASSERT_EQ(stat(run.playlists_path().c_str(), &status), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0644 & ~mask);
  parse_station_lists(run.playlists());
}

// Every file the run cannot lock, create, write, size or move into place ends the run with
// 255, keeps the playlists file and is named in the log.
TEST(RadiofeedFiles, FailedWritesKeepThePlaylistsFileAndNameThePath) {
  using arrangement = std::function<void(const radio_dir&)>;
  const struct {
    const char* name;
    arrangement before;              // before the run
    arrangement during;              // while Pop is fetched; none when empty
    std::string out;                 // the output directory argument
    std::string kept;                // where the old playlists file is, below the output directory
    std::vector<std::string> fetched;
    std::string log;
  } cases[] = {
      {"the temp file is a directory",
       [](const radio_dir& run) { make_dir(run.dir / (kTempPlaylists + "/occupied")); },
       {},
       "out",
       kPlaylists,
       {},
       can_not_write(kTempPlaylists)},
      // The first list is Alternative's empty one: no genre is fetched after it failed.
      {"the temp file is a full disk",
       [](const radio_dir& run) {
         make_dir(run.out + "/temp");
         ASSERT_EQ(symlink("/dev/full", (run.dir / kTempPlaylists).c_str()), 0);
       },
       {},
       "out",
       kPlaylists,
       {},
       can_not_write(kTempPlaylists)},
      {"the temp file is gone before it is sized",
       {},
       [](const radio_dir& run) { unlink((run.dir / kTempPlaylists).c_str()); },
       "out",
       kPlaylists,
       {"Pop"},
       log_of({"Pop"}, can_not_write(kTempPlaylists))},
      {"the temp file cannot be renamed over the playlists file",
       [](const radio_dir& run) {
         unlink(run.playlists_path().c_str());
         make_dir(run.playlists_path());
         write_file(run.playlists_path() + "/inside", kOld);
       },
       {},
       "out",
       kPlaylists + "/inside",
       {"Pop"},
       log_of({"Pop"}, can_not_write(kTempPlaylists))},
      {"the lock file is a directory",
       [](const radio_dir& run) { make_dir(run.dir / (kLock + "/occupied")); },
       {},
       "out",
       kPlaylists,
       {},
       can_not_write(kLock)},
      {"the temp directory is a file",
       [](const radio_dir& run) { write_file(run.out + "/temp", "not a directory\n"); },
       {},
       "out",
       kPlaylists,
       {},
       can_not_write(kLock)},
      {"the output directory is missing",
       {},
       {},
       "missing",
       kPlaylists,
       {},
       can_not_write("missing")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    radio_dir run;
    write_file(run.playlists_path(), kOld);
    if (c.before) c.before(run);
    directory_reply pop = answer(page(row(link(10), "Pop One")));
    if (c.during) pop = with_action(pop, [&] { c.during(run); });
    loopback_directory server(directory({{"Pop", pop}}));
    ASSERT_TRUE(server.listening());
    const run_result result = run.run({c.out, "-genres", "Pop", "-radio", "1", "-logfile", "log"});
    server.stop();
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(server.genre_keys(), c.fetched);
    EXPECT_EQ(read_file(run.out + "/" + c.kept), kOld);
    EXPECT_EQ(run.log(), c.log);
    EXPECT_FALSE(regular_file(run.dir / kTempPlaylists));
    EXPECT_FALSE(file_exists(run.dir / kTempPage));
  }
}

// A run that cannot have the lock within its wait gives up, names the lock and leaves the
// playlists file to the run that holds it.
TEST(RadiofeedFiles, RunGivesUpWaitingForTheLock) {
  radio_dir run;
  write_file(run.playlists_path(), kOld);
  make_dir(run.out + "/temp");
  const int lock = open((run.dir / kLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  loopback_directory server(directory({}));
  ASSERT_TRUE(server.listening());
  const auto started = std::chrono::steady_clock::now();
  const run_result result = run.import("Pop");
  const auto took = std::chrono::steady_clock::now() - started;
  close(lock);
  server.stop();
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.output, "");
  EXPECT_GE(took, milliseconds(kLockWaitMs)) << "the run did not wait for the lock";
  EXPECT_LT(took, milliseconds(kLockWaitMs + 3000)) << "the run did not give up";
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(run.playlists(), kOld);
  // The wait is told once, when it begins.
  EXPECT_EQ(run.log(),
            "TIME LOG_PLUGIN:shoutcast: waiting for the run in out\n" + can_not_write(kLock));
  EXPECT_FALSE(file_exists(run.dir / kTempPlaylists));
}

// Without a log file the notices that a person at a terminal must see go to standard error,
// after the program's name: the wait for the lock, a genre filter that selects no genre, the
// playlists file removed. With a log file they are in the log alone.
TEST(RadiofeedNotices, ShownOnStandardErrorWithoutALogFile) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // without a log file
    bool hold_lock;
    std::string notice;
    std::string then;  // what standard error shows after the notice
    int status;
  } cases[] = {
      {"the wait for the lock", {"out", "-genres", "Pop", "-radio", "1"}, true,
       "waiting for the run in out", "radiofeed: can not write " + kLock + "\n", 255},
      {"a filter that selects no genre", {"out", "-genres", "rock", "-radio", "1"}, false,
       "the genre filter \"rock\" selects no genre (keys are case-sensitive)", "", 0},
      {"the playlists file removed", {"out", "-radio", "0"}, false,
       "radio off, out/shoutcast.import.playlists removed", "", 0},
  };
  for (const auto& c : cases) {
    for (const bool logged : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (logged ? ", with a log file" : ""));
      radio_dir run;
      write_file(run.playlists_path(), kOld);
      unique_fd lock(-1);
      if (c.hold_lock) {
        make_dir(run.out + "/temp");
        lock = unique_fd(open((run.dir / kLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_GE(lock.fd, 0);
        ASSERT_EQ(flock(lock.fd, LOCK_EX), 0);
      }
      std::vector<std::string> args = c.args;
      if (logged) args.insert(args.end(), {"-logfile", "log"});
      const run_result result = run_program(kProgram, args, run.dir.path, "errors");
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.output, "");
      if (logged) {
        EXPECT_EQ(read_file(run.dir / "errors"), "");
        EXPECT_NE(run.log().find("TIME LOG_PLUGIN:shoutcast: " + c.notice + "\n"),
                  std::string::npos)
            << run.log();
      } else {
        EXPECT_EQ(read_file(run.dir / "errors"), "radiofeed: " + c.notice + "\n" + c.then);
      }
    }
  }
}

// Standard input and output closed, and a log file that cannot be opened, so that log lines
// go to standard output: no file of the run takes those descriptors, so none receives them.
TEST(RadiofeedFiles, ClosedStandardDescriptorsTakeNoFileOfTheRun) {
  const std::vector<std::vector<int>> closed_sets = {{0, 1}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    SCOPED_TRACE("closed: " + testing::PrintToString(closed));
    radio_dir run;
    loopback_directory server(directory({{"Pop", answer(page(row(link(10), "Pop One")))}}));
    ASSERT_TRUE(server.listening());
    const int status =
        run_arranged({"out", "-genres", "Pop", "-radio", "1", "-logfile", "no-such-dir/log"},
                     run.dir.path, [&] {
                       for (const int fd : closed) close(fd);
                     });
    server.stop();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run.playlists(),
              playlists_with({{"Pop", station_list("Pop", entry("Pop One", link(10)))}}));
    parse_station_lists(run.playlists());
    EXPECT_FALSE(run.temp_files_left());
  }
}

// A standard output that cannot take what is written to it (a pipe nobody reads, a full
// disk) changes nothing: the log lines that go there are lost, the run goes on.
TEST(RadiofeedFiles, BrokenStandardOutputDoesNotEndTheRun) {
  const struct {
    const char* name;
    std::function<void()> arrange;
  } outputs[] = {
      {"a pipe whose reader is closed",
       [] {
         int ends[2];
         if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) _exit(124);
         close(ends[0]);
         close(ends[1]);
       }},
      {"a full disk",
       [] {
         const int full = open("/dev/full", O_WRONLY);
         if (full < 0 || dup2(full, 1) < 0) _exit(124);
         close(full);
       }},
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    bool replaced;
  } runs[] = {
      {"an import", {"out", "-genres", "Pop", "-radio", "1", "-logfile", "no-such-dir/log"}, 0, true},
      {"a failed fetch",
       {"out", "-genres", "Pop Rock", "-radio", "1", "-logfile", "no-such-dir/log"}, 255, false},
      {"a usage error", {}, 255, false},
  };
  for (const auto& output : outputs) {
    for (const auto& r : runs) {
      SCOPED_TRACE(std::string(output.name) + ", " + r.name);
      radio_dir run;
      write_file(run.playlists_path(), kOld);
      loopback_directory server(
          directory({{"Pop", answer(page(row(link(10), "Pop One")))},
                     {"Rock", answer("HTTP/1.0 503 Service Unavailable\r\n\r\n")}}));
      ASSERT_TRUE(server.listening());
      const int status = run_arranged(r.args, run.dir.path, output.arrange);
      server.stop();
      EXPECT_EQ(status, r.status);
      if (r.replaced) {
        EXPECT_EQ(run.playlists(),
                  playlists_with({{"Pop", station_list("Pop", entry("Pop One", link(10)))}}));
      } else {
        EXPECT_EQ(run.playlists(), kOld);
      }
    }
  }
}

TEST(RadiofeedFiles, LongOutputDirectoryIsUsedWhole) {
  radio_dir run;
  std::string deep = "out";
  for (int i = 0; i < 8; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
  ASSERT_GT(deep.size(), 1023u);
  make_dir(run.dir / deep);
  loopback_directory server(directory({{"Pop", answer(page(row(link(10), "Pop One")))}}));
  ASSERT_TRUE(server.listening());
  const run_result result = run.run({deep, "-genres", "Pop", "-radio", "1"});
  server.stop();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(run.dir / (deep + "/" + kPlaylists)),
            playlists_with({{"Pop", station_list("Pop", entry("Pop One", link(10)))}}));
  EXPECT_EQ(server.genre_keys(), (std::vector<std::string>{"Pop"}));
  EXPECT_FALSE(file_exists(run.dir / (deep + "/temp/shoutcast.temp.playlists")));
  EXPECT_FALSE(file_exists(run.dir / deep.substr(0, 1023)));
  EXPECT_FALSE(file_exists(run.playlists_path()));
}

// The run stops at the first write of the temp playlists file that fails, instead of
// fetching the genres after it: on a full disk with every genre selected, Alternative's list
// is the first write; under a file size limit that the page file keeps to, Pop's entry.
TEST(RadiofeedFiles, FirstFailedWriteEndsTheWalk) {
  std::string every_key;
  for (const genre& g : kGenres) every_key += g.key + " ";
  // A page of little markup, so that the page file and the log stay well below the limit
  // while the lists up to Pop's do not.
  const std::string pop_title = "Pop " + std::string(500, 'T');
  const std::string pop_page = kHead + "/sbin/p\" _scurl>" + pop_title + "<MP3\n";
  const rlim_t limit = pop_page.size() + 64;
  const struct {
    const char* name;
    std::string filter;
    bool full_disk;     // the temp playlists file is /dev/full
    rlim_t size_limit;  // the largest file the run may write; 0 for none
    std::vector<std::string> fetched;
  } cases[] = {
      {"the temp file is a full disk", every_key, true, 0, {"Alternative"}},
      {"a file size limit", "Pop Rock", false, limit, {"Pop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    radio_dir run;
    write_file(run.playlists_path(), kOld);
    if (c.full_disk) {
      make_dir(run.out + "/temp");
      ASSERT_EQ(symlink("/dev/full", (run.dir / kTempPlaylists).c_str()), 0);
    }
    directory_config config;
    config.fallback = answer(pop_page);
    loopback_directory server(config);
    ASSERT_TRUE(server.listening());
    if (c.size_limit > 0) {
      const std::string lists =
          playlists_with({{"Pop", station_list("Pop", entry(pop_title, "/sbin/p"))}});
      ASSERT_GT(lists.find("#RADIO-STATIONS\n#NAME:Rap"), c.size_limit);
    }
    const int status = run_arranged(
        {"out", "-genres", c.filter, "-radio", "1", "-logfile", "log"}, run.dir.path, [&] {
          if (c.size_limit == 0) return;
          const rlimit size{c.size_limit, c.size_limit};
          signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the run
          if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(124);
        });
    server.stop();
    EXPECT_EQ(status, 255);
    EXPECT_EQ(server.genre_keys(), c.fetched);
    EXPECT_EQ(run.playlists(), kOld);
    EXPECT_EQ(run.log(), log_of(c.fetched, can_not_write(kTempPlaylists)));
    EXPECT_FALSE(regular_file(run.dir / kTempPlaylists));
    EXPECT_FALSE(file_exists(run.dir / kTempPage));
  }
}

// The temp page file is one of the output directory's temp files: it is gone after every
// run, also when it was left by a run that was killed and this run fetched nothing, and also
// when its removal after the parse failed once.
TEST(RadiofeedFiles, PageFileIsRemovedOnEveryPath) {
  const std::string preload = FAIL_UNLINK_LIBRARY;
  const struct {
    const char* name;
    std::string filter;
    bool removal_fails;  // the first removal of the page file fails
    int status;
  } cases[] = {
      {"left by an earlier run, nothing fetched", "", false, 0},
      {"its removal after a page fails once", "Pop", true, 0},
      {"its removal after a failed fetch fails once", "Rock", true, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.removal_fails && preload.empty()) {
      std::printf("skipped: no removal-failure seam in this build\n");
      continue;
    }
    radio_dir run;
    make_dir(run.out + "/temp");
    write_file(run.dir / kTempPage, page(row(link(1), "Stale")));
    loopback_directory server(
        directory({{"Pop", answer(page(row(link(10), "Pop One")))},
                   {"Rock", answer("HTTP/1.0 503 Service Unavailable\r\n\r\n")}}));
    ASSERT_TRUE(server.listening());
    const std::string mark = run.dir / "removal-failed";
    const int status = run_arranged({"out", "-genres", c.filter, "-radio", "1"}, run.dir.path, [&] {
      if (!c.removal_fails) return;
      setenv("LD_PRELOAD", preload.c_str(), 1);
      setenv("FAIL_UNLINK_ONCE", "shoutcast.temp.html", 1);
      setenv("FAIL_UNLINK_MARK", mark.c_str(), 1);
    });
    server.stop();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(file_exists(mark), c.removal_fails) << "the seam did not fail the removal";
    EXPECT_FALSE(file_exists(run.dir / kTempPage));
    EXPECT_FALSE(file_exists(run.dir / kTempPlaylists));
  }
}

// A run out of storage anywhere ends as a failed write does: the old playlists file kept or a
// whole new one in its place, and no temp file left, the page file among them.
TEST(RadiofeedFiles, RunOutOfStorageLeavesNoTempFile) {
  const std::string preload = FAIL_ALLOC_LIBRARY;
  if (preload.empty()) GTEST_SKIP() << "no allocation-failure seam in this build";
  int failed = 0;
  int succeeded = 0;
  for (const int after : {3, 10, 30, 60, 100, 150, 200, 300, 500, 1000, 3000, 100000}) {
    SCOPED_TRACE(after);
    radio_dir run;
    write_file(run.playlists_path(), kOld);
    loopback_directory server(directory({{"Pop", answer(page(row(link(10), "Pop One")))},
                                         {"Rock", answer(page(row(link(13), "Rock One")))}}));
    ASSERT_TRUE(server.listening());
    const int status = run_arranged(
        {"out", "-genres", "Pop Rock", "-radio", "1", "-logfile", "log"}, run.dir.path, [&] {
          setenv("LD_PRELOAD", preload.c_str(), 1);
          setenv("FAIL_ALLOC_AFTER", std::to_string(after).c_str(), 1);
        });
    server.stop();
    ASSERT_TRUE(status == 0 || status == 255) << status;
    EXPECT_FALSE(run.temp_files_left());
    if (status == 255) {
      ++failed;
      EXPECT_EQ(run.playlists(), kOld);
    } else {
      ++succeeded;
      EXPECT_EQ(run.playlists(),
                playlists_with({{"Pop", station_list("Pop", entry("Pop One", link(10)))},
                                {"Rock", station_list("Rock", entry("Rock One", link(13)))}}));
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(succeeded, 0);
}

TEST(RadiofeedFiles, SecondRunWaitsForTheFirst) {
  radio_dir run;
  write_file(run.playlists_path(), kOld);
  make_dir(run.out + "/temp");
  const int lock = open((run.out + "/temp/shoutcast.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  const pid_t child = fork();
  if (child == 0) {
    if (chdir(run.dir.path.c_str()) != 0) _exit(126);
    exec_program(kProgram, {"out", "-radio", "1"});
  }
  std::this_thread::sleep_for(milliseconds(300));
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the run did not wait for the lock";
  EXPECT_FALSE(file_exists(run.out + "/temp/shoutcast.temp.playlists"));
  EXPECT_EQ(run.playlists(), kOld);
  flock(lock, LOCK_UN);
  close(lock);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(run.playlists(), playlists_without({}));
}

// ---------------------------------------------------------------------------------------
// Stop signals: a run that gets SIGTERM, SIGINT or SIGHUP ends as a failed one.

// The program with a time limit and lock wait of a minute: a run of it that ends sooner was
// ended by its signal, not by a wait that ran out.
const std::string kPatientProgram = RADIOFEED_PATIENT_BINARY;
constexpr int kPatientLimitMs = RADIOFEED_PATIENT_TIMEOUT_MS;

// Starts the patient program with `args` in `cwd`, with /dev/null as standard input and
// output and the signals as a program started by the media server finds them. Returns its
// process id.
pid_t start_patient(const std::vector<std::string>& args, const std::string& cwd) {
  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0) _exit(125);
    if (null_fd > 2) close(null_fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) signal(number, SIG_DFL);
    exec_program(kPatientProgram, args);
  }
  return child;
}

// Waits for the end of `child`. Returns its exit status, or -1 when it did not exit.
int exit_status_of(pid_t child) {
  int status = 0;
  if (child <= 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until `condition` holds, for at most `limit`. Returns whether it held.
bool holds_within(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

TEST(RadiofeedStop, SignalEndsTheRunWhileItWaitsForTheLockOrForAnAnswer) {
  // A wait that the signal does not end takes a minute; one that it ends, a moment.
  const auto well_before_the_limit = milliseconds(kPatientLimitMs / 2);
  const std::pair<int, std::string> signals[] = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [number, name] : signals) {
    const std::string ended =
        "TIME [Problem] - LOG_PLUGIN:shoutcast: ended by " + name + ", playlists kept\n";
    {
      SCOPED_TRACE(name + " while the directory does not answer");
      radio_dir run;
      write_file(run.playlists_path(), kOld);
      std::atomic<pid_t> child{0};
      // The signal comes once the request is read: the run is waiting for the answer, with
      // its temp playlists file and page file open.
      directory_reply silent = with_action(never_answer(), [&child, signal = number] {
        while (child.load() == 0) std::this_thread::yield();
        kill(child.load(), signal);
      });
      directory_config config = directory({{"Pop", silent}});
      config.lifetime = milliseconds(kPatientLimitMs);
      loopback_directory server(config);
      ASSERT_TRUE(server.listening());
      const auto started = std::chrono::steady_clock::now();
      child = start_patient({"out", "-genres", "Pop Rock", "-radio", "1", "-logfile", "log"},
                            run.dir.path);
      const int status = exit_status_of(child.load());
      const auto took = std::chrono::steady_clock::now() - started;
      server.stop();
      EXPECT_EQ(status, 255);
      EXPECT_LT(took, well_before_the_limit) << "the signal did not end the wait for the answer";
      EXPECT_EQ(run.log(), log_of({"Pop"}, ended));
      EXPECT_EQ(server.genre_keys(), (std::vector<std::string>{"Pop"}));
      EXPECT_EQ(run.playlists(), kOld);
      EXPECT_FALSE(run.temp_files_left());
    }
    {
      SCOPED_TRACE(name + " while another run holds the lock");
      radio_dir run;
      write_file(run.playlists_path(), kOld);
      make_dir(run.out + "/temp");
      const unique_fd lock(open((run.dir / kLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
      ASSERT_GE(lock.fd, 0);
      ASSERT_EQ(flock(lock.fd, LOCK_EX), 0);
      const pid_t child =
          start_patient({"out", "-genres", "Pop", "-radio", "1", "-logfile", "log"}, run.dir.path);
      const std::string waiting = "TIME LOG_PLUGIN:shoutcast: waiting for the run in out\n";
      const bool waits =
          holds_within([&] { return run.log() == waiting; }, std::chrono::seconds(20));
      const auto signalled = std::chrono::steady_clock::now();
      kill(child, waits ? number : SIGKILL);
      const int status = exit_status_of(child);
      const auto took = std::chrono::steady_clock::now() - signalled;
      ASSERT_TRUE(waits) << run.log();
      EXPECT_EQ(status, 255);
      EXPECT_LT(took, well_before_the_limit) << "the signal did not end the wait for the lock";
      EXPECT_EQ(run.log(), waiting + ended);
      EXPECT_EQ(run.playlists(), kOld);
      EXPECT_FALSE(run.temp_files_left());
    }
  }
}

// A signal that comes before the program's main has begun (the seam raises it there) ends the
// run as one that comes later does, an import and a removal alike: the line, exit 255, the
// playlists file kept, nothing fetched, no temp file.
TEST(RadiofeedStop, SignalBeforeMainBeginsEndsTheRun) {
  const std::string preload = STOP_AT_START_LIBRARY;
  if (preload.empty()) GTEST_SKIP() << "no stop-at-start seam in this build";
  const std::pair<int, std::string> signals[] = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  const std::vector<std::string> runs[] = {{"out", "-genres", "Pop", "-radio", "1"},
                                           {"out", "-radio", "0"}};
  for (const auto& [number, name] : signals) {
    for (const std::vector<std::string>& run_args : runs) {
      for (const bool logged : {true, false}) {
        SCOPED_TRACE(name + ", -radio " + run_args.back() + (logged ? ", with a log file" : ""));
        radio_dir run;
        write_file(run.playlists_path(), kOld);
        loopback_directory server(directory({}));
        ASSERT_TRUE(server.listening());
        std::vector<std::string> args = run_args;
        if (logged) args.insert(args.end(), {"-logfile", "log"});
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("STOP_AT_START", std::to_string(number).c_str(), 1);
        const run_result result = run_program(kProgram, args, run.dir.path, "errors");
        unsetenv("LD_PRELOAD");
        unsetenv("STOP_AT_START");
        server.stop();
        EXPECT_EQ(result.status, 255);
        const std::string ended = "ended by " + name + ", playlists kept";
        if (logged) {
          EXPECT_EQ(run.log(), "TIME [Problem] - LOG_PLUGIN:shoutcast: " + ended + "\n");
          EXPECT_EQ(read_file(run.dir / "errors"), "");
        } else {
          EXPECT_EQ(read_file(run.dir / "errors"), "radiofeed: " + ended + "\n");
        }
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(run.playlists(), kOld);
        EXPECT_FALSE(file_exists(run.out + "/temp"));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Any bytes at all as pages (after a status line that reports success) give a well-formed
// playlists file.

TEST(RadiofeedBadInput, AnyBytesGiveWellFormedFiles) {
  std::mt19937 random(20261221);
  auto noise = [&](std::size_t size, bool zeros) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      c = static_cast<char>(random());
      if (!zeros && c == '\0') c = '\x01';
    }
    return bytes;
  };
  const std::string fragments[] = {"/sbin",
                                   "/sbin/x.pls",
                                   "_scurl",
                                   "MP3",
                                   ">",
                                   "<",
                                   "\"",
                                   " ",
                                   "   ",
                                   "\n",
                                   "\r\n",
                                   "\t",
                                   "\x01",
                                   "\x7F",
                                   "\xE9",
                                   "\xFF",
                                   "a",
                                   "Title",
                                   "/sbi",
                                   "_scur",
                                   "MP",
                                   "&amp;",
                                   std::string(1100, 'L'),
                                   std::string(700, '\xE9'),
                                   std::string(1100, ' '),
                                   "<a target=\"_scurl\" href=\"x\">",
                                   "<a href=\"/sbin/p.pls?rn=1\">",
                                   "</a><td>MP3</td>"};
  auto soup = [&](std::size_t count, bool zeros) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
      bytes += fragments[random() % std::size(fragments)];
      if (zeros && random() % 200 == 0) bytes += '\0';
    }
    return bytes;
  };
  std::string every_key;
  for (const genre& g : kGenres) every_key += g.key + " ";

  const struct {
    const char* name;
    std::function<std::string()> make;
  } kinds[] = {
      {"noise", [&] { return kHead + noise(1 << 16, true); }},
      {"noise between markers",
       [&] {
         std::string bytes = kHead;
         for (int i = 0; i < 3000; ++i) bytes += noise(random() % 48, false) + soup(1, false);
         return bytes;
       }},
      {"markers", [&] { return kHead + soup(4000, false); }},
      {"markers and zero bytes", [&] { return kHead + soup(4000, true); }},
      {"megabytes of markers",
       [&] { return kHead + soup(random() % 3 == 0 ? 25000 : 400, false); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::map<std::string, directory_reply> replies;
    for (const genre& g : kGenres) replies[g.key] = answer(kind.make());
    radio_dir run;
    loopback_directory server(directory(replies));
    ASSERT_TRUE(server.listening());
    const run_result result = run.import(every_key);
    server.stop();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(server.genre_keys().size(), kGenres.size());
    std::size_t next = 0;
    for (const radio_list& list : parse_station_lists(run.playlists())) {
      while (next < kGenres.size() && kGenres[next].name != list.name) ++next;
      EXPECT_LT(next, kGenres.size()) << "list out of table order: " << list.name;
      ++next;
    }
    EXPECT_FALSE(run.temp_files_left());
  }
}

// ---------------------------------------------------------------------------------------
// The settings file: where the pages are asked for and what the links begin with.

// Writes `text` as the settings file of `run` and points the program at it.
std::string use_settings(const radio_dir& run, const std::string& text) {
  const std::string path = run.dir / "radiofeed.conf";
  write_file(path, text);
  setenv(kSettingsVariable, path.c_str(), 1);
  return path;
}

std::string settings_from(const std::string& path) {
  return "TIME LOG_PLUGIN:shoutcast: settings from " + path + "\n";
}

// A station of the directory's XML list, and a list of them after its tune-in element.
std::string xml_station(const std::string& name, const std::string& type, const std::string& id) {
  return "<station name=\"" + name + "\" mt=\"" + type + "\" id=\"" + id +
         "\" br=\"128\" genre=\"Jazz Smooth\" ct=\"Trio - Late\" lc=\"120\"/>\n";
}
std::string xml_list(const std::string& stations,
                     const std::string& tune_in = "<tunein base=\"/sbin/tunein-station.pls\" "
                                                  "base-m3u=\"/sbin/tunein-station.m3u\"/>\n") {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/xml;charset=UTF-8\r\n\r\n"
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<stationlist>\n" +
         tune_in + stations + "</stationlist>\n";
}

// A station of radio-browser's JSON list, with the keys such an answer has around the ones
// that count, and a list of them.
std::string json_station(const std::string& name, const std::string& codec,
                         const std::string& url_resolved, const std::string& url) {
  return "{\"changeuuid\":\"b9d3a2d5\",\"stationuuid\":\"78012206\",\"name\":\"" + name +
         "\",\"url\":\"" + url + "\",\"url_resolved\":\"" + url_resolved +
         "\",\"homepage\":\"https://radio.example/\",\"tags\":\"jazz,smooth\","
         "\"country\":\"Germany\",\"votes\":733,\"codec\":\"" +
         codec + "\",\"bitrate\":128,\"hls\":0,\"lastcheckok\":1,\"geo_lat\":null,"
                 "\"has_extended_info\":false}";
}
std::string json_list(const std::vector<std::string>& stations) {
  std::string body = "[";
  for (std::size_t i = 0; i < stations.size(); ++i) body += (i > 0 ? "," : "") + stations[i];
  return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body + "]";
}

// A mix of forms across the genres of one run through a settings file: the requests go to
// page_url with the key in it, the links of the HTML page and of the XML list begin with
// link_base (given, or the page_url's host and port), and a page without an MP3 station is
// named in the log.
TEST(RadiofeedSettings, PagesOfEveryFormFromTheSettingsFile) {
  const std::string xml_jazz = xml_list(xml_station("Smooth &amp; Late", "audio/mpeg", "1264") +
                                        xml_station("Aac Lounge", "audio/aacp", "99") +
                                        xml_station("Night Owl", "audio/mpeg", "6687"));
  const std::string json_rock = json_list(
      {json_station("  Rock \\u00c4ra", "MP3", "", "https://rock.example/stream"),
       json_station("Ogg Rock", "OGG", "", "http://ogg.example/"),
       json_station("Resolved", "mp3", "http://resolved.example/a", "http://unresolved.example/")});
  directory_config config;
  config.by_target = {
      {"/api/Jazz?k=KEY&limit=50", answer(xml_jazz)},
      {"/api/Rock?k=KEY&limit=50", answer(json_rock)},
      {"/api/Pop?k=KEY&limit=50", answer(page(row(link(10), "Pop One")))},
      {"/api/Funk?k=KEY&limit=50", answer(json_list({json_station("A", "AAC", "", "http://a/")}))},
      {"/api/Metal?k=KEY&limit=50", answer(kHead + "<html>Service moved.</html>\n")},
  };
  const std::vector<std::string> keys = {"Funk", "Jazz", "Metal", "Pop", "Rock"};
  for (const std::string& link_base : {std::string("http://yp.example"), std::string()}) {
    SCOPED_TRACE(link_base.empty() ? "link_base from page_url" : "link_base given");
    radio_dir run;
    loopback_directory server(config);
    ASSERT_TRUE(server.listening());
    std::string settings = "# the station directory\n\n  page_url\t=  " + server.url() +
                           "/api/%s?k=KEY&limit=50  \r\n   # a comment\n";
    if (!link_base.empty()) settings += "link_base = " + link_base + "\n";
    const std::string path = use_settings(run, settings);
    const run_result result = run.import("Funk Jazz Metal Pop Rock");
    server.stop();
    EXPECT_EQ(result.status, 0);
    const std::string links = link_base.empty() ? server.url() : link_base;
    EXPECT_EQ(run.playlists(),
              playlists_with(
                  {{"Funk", ""},
                   {"Jazz", jazz("#TITLE:Smooth & Late\n" + links +
                                 "/sbin/tunein-station.pls?id=1264\n#TITLE:Night Owl\n" + links +
                                 "/sbin/tunein-station.pls?id=6687\n")},
                   {"Metal", ""},
                   {"Pop", station_list("Pop", "#TITLE:Pop One\n" + links + link(10) + "\n")},
                   {"Rock", station_list("Rock",
                                         "#TITLE:Rock \xC3\x84ra\nhttps://rock.example/stream\n"
                                         "#TITLE:Resolved\nhttp://resolved.example/a\n")}}));
    EXPECT_EQ(run.log(), settings_from(path) + log_of(keys, completed(5, 16),
                                                      {{"Funk", kNoMp3}, {"Metal", kNoList}}));
    std::vector<std::string> expected;
    for (const std::string& key : keys) {
      expected.push_back(request_to("127.0.0.1:" + std::to_string(server.port()),
                                    "api/" + key + "?k=KEY&limit=50"));
    }
    EXPECT_EQ(request_bytes(server), expected);
    EXPECT_FALSE(run.temp_files_left());
  }
}

// The two directories of the manual page's examples, in the shape of their answers.
TEST(RadiofeedSettings, TheManualPagesExamples) {
  const struct {
    const char* name;
    std::string settings;  // with PORT for the server's port
    std::string target;    // what Rock is asked for
    std::string reply;
    std::string list;      // what Rock gets
  } cases[] = {
      {"the directory's API",
       "page_url = http://127.0.0.1:PORT/legacy/genresearch?k=YOUR-KEY&genre=%s&limit=50\n"
       "link_base = http://yp.example\n",
       "/legacy/genresearch?k=YOUR-KEY&genre=Rock&limit=50",
       xml_list(xml_station("Rock Radio-[SHOUTcast.com]", "audio/mpeg", "9907")),
       station_list("Rock", "#TITLE:Rock Radio-[SHOUTcast.com]\n"
                            "http://yp.example/sbin/tunein-station.pls?id=9907\n")},
      {"radio-browser",
       "page_url = http://127.0.0.1:PORT/json/stations/bytag/%s?codec=MP3&hidebroken=true"
       "&order=clickcount&reverse=true&limit=50\n",
       "/json/stations/bytag/Rock?codec=MP3&hidebroken=true&order=clickcount&reverse=true&limit=50",
       json_list({json_station("#1 Rock", "MP3", "", "https://rock.example/live")}),
       station_list("Rock", "#TITLE:#1 Rock\nhttps://rock.example/live\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    radio_dir run;
    directory_config config;
    config.by_target = {{c.target, answer(c.reply)}};
    loopback_directory server(config);
    ASSERT_TRUE(server.listening());
    std::string settings = c.settings;
    settings.replace(settings.find("PORT"), 4, std::to_string(server.port()));
    use_settings(run, settings);
    EXPECT_EQ(run.import("Rock").status, 0);
    server.stop();
    EXPECT_EQ(server.targets(), std::vector<std::string>{c.target});
    EXPECT_EQ(run.playlists(), playlists_with({{"Rock", c.list}}));
  }
}

// Without a settings file, or with RADIOFEED_CONFIG empty, a run is the run of the build's
// directory, byte for byte: the same requests, lists and log, no word of settings.
TEST(RadiofeedSettings, NoFileOrAnEmptyVariableKeepTheBuildsDirectory) {
  const std::string pop = page(row(link(10), "Pop One") + row(link(11), "Pop Two", "AAC+"));
  std::vector<std::string> playlists;
  for (const char* variable : {static_cast<const char*>(nullptr), "", "missing.conf"}) {
    SCOPED_TRACE(variable == nullptr ? "unset" : variable);
    radio_dir run;
    loopback_directory server(directory({{"Pop", answer(pop)}}));
    ASSERT_TRUE(server.listening());
    if (variable != nullptr) setenv(kSettingsVariable, variable, 1);
    const run_result result = run.import("Pop Rock");
    server.stop();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(request_bytes(server), requests_for({"Pop", "Rock"}));
    EXPECT_EQ(run.playlists(),
              playlists_with({{"Pop", station_list("Pop", entry("Pop One", link(10)))},
                              {"Rock", ""}}));
    EXPECT_EQ(run.log(), log_of({"Pop", "Rock"}, completed(1, 17), no_lists({"Rock"})));
  }
}

// A settings file that cannot be used ends the run before anything else is touched: the
// reason on standard error and in the log, status 255, the playlists file and the output
// directory as they were, no request.
TEST(RadiofeedSettings, ASettingsFileThatCannotBeUsedEndsTheRun) {
  const struct {
    std::string text;
    std::string problem;  // after "<file>:"
  } cases[] = {
      {"page_url http://h/%s\n", "1: no \"=\": not a setting"},
      {"# fine\n\nlink_base = http://yp.example\nlinkbase = x\n",
       "4: unknown setting \"linkbase\" (page_url or link_base)"},
      {"Page_URL = http://h/%s\n", "1: unknown setting \"Page_URL\" (page_url or link_base)"},
      {"page_url = https://h/%s\n", "1: page_url does not begin with \"http://\""},
      {"page_url = HTTP://h/%s\n", "1: page_url does not begin with \"http://\""},
      {"page_url =\n", "1: page_url does not begin with \"http://\""},
      {"page_url = http:///%s\n", "1: page_url names no host"},
      {"page_url = http://:80/%s\n", "1: page_url names no host"},
      {"page_url = http://h:0/%s\n", "1: page_url names no port from 1 to 65535 after its host"},
      {"page_url = http://h:65536/%s\n", "1: page_url names no port from 1 to 65535 after its host"},
      {"page_url = http://h:x/%s\n", "1: page_url names no port from 1 to 65535 after its host"},
      {"page_url = http://h/genre\n", "1: page_url holds no %s"},
      {"page_url = http://h/%d\n", "1: page_url holds no %s"},
      {"page_url = http://h/%s/%s\n", "1: page_url holds more than one %s"},
      {"page_url = http://h%s/x\n", "1: page_url holds its %s before the path"},
      {"page_url = http://h?s=%s\n", "1: page_url holds its %s before the path"},
      {"page_url = http://h/a b/%s\n", "1: page_url holds a blank or control byte"},
      {"link_base = http://a\tb\n", "1: link_base holds a blank or control byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const char* mode : {"1", "0"}) {
      radio_dir run;
      write_file(run.playlists_path(), kOld);
      loopback_directory server(directory({}));
      ASSERT_TRUE(server.listening());
      const std::string path = use_settings(run, c.text);
      const run_result result = run_program(
          kProgram, {"out", "-genres", "Pop", "-radio", mode, "-logfile", "log"}, run.dir.path,
          "errors");
      server.stop();
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(read_file(run.dir / "errors"), "radiofeed: " + path + ":" + c.problem + "\n");
      EXPECT_EQ(run.log(),
                "TIME [Problem] - LOG_PLUGIN:shoutcast: " + path + ":" + c.problem + "\n");
      EXPECT_EQ(run.playlists(), kOld);
      EXPECT_FALSE(file_exists(run.out + "/temp"));
      EXPECT_TRUE(server.requests().empty());
    }
  }
  // A file that is there but cannot be read.
  radio_dir run;
  make_dir(run.dir / "radiofeed.conf");
  setenv(kSettingsVariable, (run.dir / "radiofeed.conf").c_str(), 1);
  const run_result result =
      run_program(kProgram, {"out", "-genres", "Pop", "-radio", "1"}, run.dir.path, "errors");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(read_file(run.dir / "errors"),
            "radiofeed: " + run.dir / "radiofeed.conf" + ": " + std::strerror(EISDIR) + "\n");
  EXPECT_FALSE(file_exists(run.out + "/temp"));
}

// ---------------------------------------------------------------------------------------
// Redirects: followed to http:// URLs and paths, at most 5 in one fetch, all within its one
// time limit; the page file holds the last answer only, and link_base stays.

std::string moved(int code, const std::string& location) {
  std::string bytes = "HTTP/1.1 ";
  bytes += std::to_string(code);
  bytes += " Moved\r\nContent-Type: text/html\r\n";
  if (!location.empty()) {
    bytes += "Location: ";
    bytes += location;
    bytes += "\r\n";
  }
  bytes += "Content-Length: 28\r\n\r\n<html>Moved elsewhere</html>";
  return bytes;
}

TEST(RadiofeedRedirects, AreFollowedOnlyToHttpAndAtMostFiveTimes) {
  const std::string jazz_page = page(row(link(7), "Jazz One"));
  const std::string first = "/directory/index.phtml?s=Jazz&numresult=50";
  // Each case: the replies by target, with ORIGIN for the server's base URL and OTHER for
  // that of a second server, and what the fetch of Jazz gives.
  struct redirect_case {
    const char* name;
    std::map<std::string, std::string> replies;
    std::vector<std::string> targets;  // asked of the first server, in order
    std::string cause;                 // "" when the page is fetched
    std::map<std::string, std::string> other = {};  // the second server's replies
  };
  const std::vector<redirect_case> cases = {
      {"to an http:// URL",
       {{first, moved(302, "ORIGIN/moved/Jazz")}, {"/moved/Jazz", jazz_page}},
       {first, "/moved/Jazz"},
       ""},
      {"to a path, with the name in another case and blanks around the value",
       // The redirect's own body, a page with a station, never reaches the page file.
       {{first, "HTTP/1.0 301 Moved Permanently\r\nlOcAtIoN: \t /moved?x=1 \r\n\r\n" +
                    row(link(99), "Ghost")},
        {"/moved?x=1", jazz_page}},
       {first, "/moved?x=1"},
       ""},
      {"through 301, 302, 303, 307 and 308",
       {{first, moved(301, "/2")},
        {"/2", moved(302, "/3")},
        {"/3", moved(303, "/4")},
        {"/4", moved(307, "/5")},
        {"/5", moved(308, "/6")},
        {"/6", jazz_page}},
       {first, "/2", "/3", "/4", "/5", "/6"},
       ""},
      {"a sixth redirect",
       {{first, moved(301, "/2")},
        {"/2", moved(302, "/3")},
        {"/3", moved(303, "/4")},
        {"/4", moved(307, "/5")},
        {"/5", moved(308, "/6")},
        {"/6", moved(302, "/7")},
        {"/7", jazz_page}},
       {first, "/2", "/3", "/4", "/5", "/6"},
       "more than 5 redirects"},
      {"a loop", {{first, moved(302, first)}}, std::vector<std::string>(6, first),
       "more than 5 redirects"},
      {"to https://", {{first, moved(301, "https://secure.example/Jazz")}}, {first},
       "moved to https://secure.example/Jazz, which radiofeed does not follow"},
      {"to a relative path", {{first, moved(302, "moved/Jazz")}}, {first},
       "moved to moved/Jazz, which radiofeed does not follow"},
      {"to a location with a blank", {{first, moved(302, "/a b")}}, {first},
       "moved to /a b, which radiofeed does not follow"},
      {"to a location a peer made long and unprintable",
       {{first, moved(302, "ftp://\x01" + std::string(100, 'x'))}},
       {first},
       "moved to ftp://\\x01" + std::string(80 - 7, 'x') + ", which radiofeed does not follow"},
      {"without a Location", {{first, moved(302, "")}}, {first},
       "answered \"HTTP/1.1 302 Moved\""},
      {"with an empty Location", {{first, "HTTP/1.0 303 See Other\r\nLocation:  \r\n\r\n"}},
       {first}, "answered \"HTTP/1.0 303 See Other\""},
      {"another code of 3xx", {{first, moved(304, "/moved")}}, {first},
       "answered \"HTTP/1.1 304 Moved\""},
      {"to another server", {{first, moved(307, "OTHER/elsewhere")}}, {first}, "",
       {{"/elsewhere", jazz_page}}},
  };
  for (const redirect_case& c : cases) {
    SCOPED_TRACE(c.name);
    loopback_listener listener = listen_on_loopback();
    loopback_listener other_listener = listen_on_loopback();
    ASSERT_NE(listener.port, 0);
    ASSERT_NE(other_listener.port, 0);
    const std::string origin = loopback_url(listener.port);
    const std::string other_url = loopback_url(other_listener.port);
    auto filled = [&](std::string bytes) {
      for (const auto& [mark, url] : {std::pair{"ORIGIN", origin}, std::pair{"OTHER", other_url}}) {
        const std::size_t at = bytes.find(mark);
        if (at != std::string::npos) bytes.replace(at, std::strlen(mark), url);
      }
      return bytes;
    };
    directory_config config;
    for (const auto& [target, reply] : c.replies) config.by_target[target] = answer(filled(reply));
    directory_config other_config;
    for (const auto& [target, reply] : c.other) other_config.by_target[target] = answer(reply);
    radio_dir run;
    write_file(run.playlists_path(), kOld);
    loopback_directory server(std::move(listener), config);
    directory_server other(std::move(other_listener), other_config);
    const run_result result = run.import("Jazz");
    server.stop();
    other.stop();
    EXPECT_EQ(server.targets(), c.targets);
    std::vector<std::string> expected;
    for (const std::string& target : c.targets) {
      expected.push_back(request_to(origin.substr(7), target.substr(1)));
    }
    EXPECT_EQ(request_bytes(server), expected);
    if (c.cause.empty()) {
      EXPECT_EQ(result.status, 0);
      // The links begin with the directory's base URL, wherever the page came from.
      EXPECT_EQ(run.playlists(), playlists_with({{"Jazz", jazz(entry("Jazz One", link(7)))}}));
      EXPECT_EQ(run.log(), log_of({"Jazz"}, completed(1, 18)));
    } else {
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(run.playlists(), kOld);
      EXPECT_EQ(run.log(), log_of({"Jazz"}, not_fetched("Jazz", c.cause)));
    }
    if (!c.other.empty()) {
      EXPECT_EQ(request_bytes(other), std::vector<std::string>{request_to(
                                          other_url.substr(7), "elsewhere")});
    }
    EXPECT_FALSE(run.temp_files_left());
  }
}

// The redirects of a fetch share its one time limit: hops that each take well under it, but
// more than it together, end the fetch by it.
TEST(RadiofeedRedirects, ShareTheFetchsTimeLimit) {
  const std::string first = "/directory/index.phtml?s=Jazz&numresult=50";
  const milliseconds pause(kTimeLimitMs * 2 / 5);
  directory_config config;
  auto slow = [&](const std::string& bytes) { return answer_in_pieces(bytes, bytes.size() / 2, pause); };
  config.by_target = {{first, slow(moved(302, "/2"))},
                      {"/2", slow(moved(302, "/3"))},
                      {"/3", slow(moved(302, "/4"))},
                      {"/4", answer(page(row(link(1), "Late")))}};
  radio_dir run;
  loopback_directory server(config);
  ASSERT_TRUE(server.listening());
  const auto started = std::chrono::steady_clock::now();
  const run_result result = run.import("Jazz");
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(kTimeLimitMs + 2000));
  server.stop();
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(run.log(), log_of({"Jazz"}, not_fetched("Jazz", kNoAnswer)));
}

// ---------------------------------------------------------------------------------------
// Real answers of today's directories, where the shared samples are at hand.

TEST(RadiofeedSamples, RealAnswersOfBothFormsGiveTheirStations) {
  const std::string dir = SHARED_SAMPLES_DIR;
  const std::string xml = read_file(dir + "/directory-xml-top500.xml");
  const std::string json = read_file(dir + "/radio-browser-topvote-5.json");
  if (xml.empty() || json.empty()) GTEST_SKIP() << "no samples in " << dir;
  radio_dir run;
  loopback_directory server(directory(
      {{"Pop", answer("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + xml)},
       {"Rock", answer("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + json)}}));
  ASSERT_TRUE(server.listening());
  use_settings(run, "link_base = http://yp.example\npage_url = " + server.url() +
                        "/directory/index.phtml?s=%s\n");
  EXPECT_EQ(run.import("Pop Rock").status, 0);
  server.stop();
  const std::string lists = run.playlists();
  std::size_t xml_links = 0;
  std::size_t json_links = 0;
  for (const std::string_view line : text_lines(lists)) {
    if (line.starts_with("http://yp.example/sbin/tunein-station.pls?id=")) ++xml_links;
    if (line.starts_with("https://") || line.starts_with("http://stream")) ++json_links;
  }
  // Six MP3 stations in the XML answer; four of the five JSON ones are MP3.
  EXPECT_EQ(xml_links, 6u);
  EXPECT_EQ(json_links, 4u);
  EXPECT_NE(lists.find("#TITLE:.977 The Hitz Channel-[SHOUTcast.com]\n"
                       "http://yp.example/sbin/tunein-station.pls?id=9907\n"),
            std::string::npos);
  EXPECT_NE(lists.find("#TITLE:MANGORADIO\nhttps://mangoradio.stream.laut.fm/mangoradio\n"),
            std::string::npos);
  EXPECT_EQ(lists.find("Radio Paradise"), std::string::npos);
}

}  // namespace
