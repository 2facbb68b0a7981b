// End-to-end tests of the built plistfeed program: whole runs on fixture libraries, with the
// files it leaves compared byte for byte, and the run's handling of its command line, its
// log, unreachable libraries and files that cannot be written.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plist_resave.h"
#include "tests/test_util.h"
#include "tests/text_lines.h"

namespace fs = std::filesystem;

// A layout by its name in the tests' output.
void PrintTo(resave_layout layout, std::ostream* out) { *out << layout_name(layout); }

namespace {

// The program under test, and the prefix of its expected files in the fixture cases: both
// iTunes programs run the same tests, each against its own expectations.
const std::string kProgram = PLISTFEED_BINARY;
const std::string kExpected = EXPECTED_PREFIX;
const std::string kItems = "itunes.import.items";
const std::string kPlaylists = "itunes.import.playlists";

// One item record: its (property id, value) pairs in file order.
using item_record = std::vector<std::pair<int, std::string>>;

// Reads an items file by its length fields. Fails the test on any malformed byte.
std::vector<item_record> parse_items(const std::string& bytes) {
  std::vector<item_record> records;
  std::size_t at = 0;
  auto hex = [&](std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = bytes[at + i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    at += count;
    return value;
  };
  while (at < bytes.size()) {
    if (bytes.compare(at, 5, ">>>>\n") != 0) {
      ADD_FAILURE() << "no record start at offset " << at;
      return records;
    }
    at += 5;
    records.emplace_back();
    while (at < bytes.size() && bytes.compare(at, 5, ">>>>\n") != 0) {
      if (at + 5 > bytes.size()) {
        ADD_FAILURE() << "cut property line at offset " << at;
        return records;
      }
      const int id = hex(2);
      const int length = hex(3);
      if (id < 0 || length < 0 || at + length + 1 > bytes.size() || bytes[at + length] != '\n') {
        ADD_FAILURE() << "malformed property line before offset " << at;
        return records;
      }
      records.back().emplace_back(id, bytes.substr(at, length));
      at += length + 1;
    }
  }
  return records;
}

// Checks the block format of a playlists file and returns every entry's location.
std::vector<std::string> parse_playlists(const std::string& bytes) {
  std::vector<std::string> locations;
  if (bytes.empty()) return locations;
  EXPECT_EQ(bytes.back(), '\n');
  const std::vector<std::string_view> lines = text_lines(bytes);
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view header = lines[i];
    const bool radio = header == "#RADIO-STATIONS";
    if (!radio && header != "#PLAYLIST" && header != "#VIDEOLIST") {
      ADD_FAILURE() << "line " << i + 1 << " is no header: " << header;
      return locations;
    }
    ++i;
    if (i >= lines.size() || lines[i].rfind("#NAME:", 0) != 0) {
      ADD_FAILURE() << "no #NAME: after the header at line " << i;
      return locations;
    }
    ++i;
    if (!radio) {
      if (i >= lines.size() || lines[i].rfind("#FILE:", 0) != 0) {
        ADD_FAILURE() << "no #FILE: at line " << i + 1;
        return locations;
      }
      ++i;
    }
    while (i < lines.size() && !(lines[i] == "#PLAYLIST" || lines[i] == "#VIDEOLIST" ||
                                 lines[i] == "#RADIO-STATIONS")) {
      if (lines[i].rfind("#TITLE:", 0) == 0) ++i;
      if (i >= lines.size() || lines[i].empty() || lines[i][0] == '#') {
        ADD_FAILURE() << "no location at line " << i + 1;
        return locations;
      }
      locations.emplace_back(lines[i++]);
    }
  }
  return locations;
}

// A scratch directory with an output directory "out" and the library copied in as
// "library.xml"; runs are made from the scratch directory with relative paths.
struct import_dir {
  scratch_dir dir;
  std::string out = dir / "out";
  explicit import_dir(const std::string& library_bytes) {
    make_dir(out);
    write_file(dir / "library.xml", library_bytes);
  }
  run_result run(const std::vector<std::string>& args) const {
    return run_program(kProgram, args, dir.path);
  }
  run_result run_default() const { return run({"library.xml", "out", ".", "-logfile", "log"}); }
  // A run whose standard error goes to the file "errors" of the scratch directory.
  run_result run_showing_errors(const std::vector<std::string>& args) const {
    return run_program(kProgram, args, dir.path, "errors");
  }
  std::string errors() const { return read_file(dir / "errors"); }
  std::string items() const { return read_file(out + "/" + kItems); }
  std::string playlists() const { return read_file(out + "/" + kPlaylists); }
  std::string log() const { return mask_timestamps(read_file(dir / "log")); }
};

const std::string kOneTrack =
    "\t<key>Tracks</key>\n"
    "<dict>\n"
    "\t\t\t<key>Track ID</key><integer>1</integer>\n"
    "\t\t\t<key>Name</key><string>Song</string>\n"
    "\t\t\t<key>Location</key><string>file://localhost/m/Song.mp3</string>\n"
    "\t\t</dict>\n"
    "\t<key>Playlists</key>\n"
    "\t\t\t<key>Name</key><string>Mix</string>\n"
    "\t\t\t<key>Playlist Persistent ID</key><string>P</string>\n"
    "\t\t\t<key>Playlist Items</key>\n"
    "\t\t\t\t\t<key>Track ID</key><integer>1</integer>\n"
    "</plist>\n";
const std::string kOneTrackItems = ">>>>\n0300213\n45001d\n3C00B/m/Song.mp3\n14004Song\n";
const std::string kOneTrackPlaylists = "#PLAYLIST\n#NAME:Mix\n#FILE:./library.xml\n/m/Song.mp3\n";

// ---------------------------------------------------------------------------------------
// Items files compared as sets of records, for libraries whose writer reorders keys.

// The records of an items file, each with its properties sorted, and sorted among themselves:
// the file as a multiset of records, each a multiset of properties.
std::vector<item_record> record_multiset(const std::string& items) {
  std::vector<item_record> records = parse_items(items);
  for (item_record& record : records) std::sort(record.begin(), record.end());
  std::sort(records.begin(), records.end());
  return records;
}

std::string record_text(const item_record& record) {
  std::string text = "{";
  for (const auto& [id, value] : record) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", id);
    text += std::string(text.size() > 1 ? " " : "") + hex + ":" + value;
  }
  return text + "}";
}

// Empty when the two items files hold the same records as multisets of properties; else how
// many each holds and the first records that only one of them holds.
std::string record_multiset_difference(const std::string& expected, const std::string& written) {
  const std::vector<item_record> want = record_multiset(expected);
  const std::vector<item_record> got = record_multiset(written);
  if (want == got) return "";
  std::vector<item_record> missing;
  std::vector<item_record> extra;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(),
                      std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(),
                      std::back_inserter(extra));
  std::string text = std::to_string(want.size()) + " records expected, " +
                     std::to_string(got.size()) + " written";
  for (std::size_t i = 0; i < missing.size() && i < 3; ++i) {
    text += "\n  expected, not written: " + record_text(missing[i]);
  }
  for (std::size_t i = 0; i < extra.size() && i < 3; ++i) {
    text += "\n  written, not expected: " + record_text(extra[i]);
  }
  return text;
}

// Empty when the texts are equal; else their sizes and the first line in which they differ.
std::string first_line_difference(const std::string& expected, const std::string& written) {
  if (expected == written) return "";
  const std::vector<std::string_view> want = text_lines(expected);
  const std::vector<std::string_view> got = text_lines(written);
  std::size_t line = 0;
  while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
  const auto at = [](const std::vector<std::string_view>& lines, std::size_t i) {
    if (i >= lines.size()) return std::string("(none)");
    std::string quoted(1, '"');
    quoted.append(lines[i]);
    return quoted + '"';
  };
  return std::to_string(expected.size()) + " bytes expected, " + std::to_string(written.size()) +
         " written; line " + std::to_string(line + 1) + " expected " + at(want, line) +
         ", written " + at(got, line);
}

// What the log of a run with "-logfile log" and contentbase "." holds when the import
// wrote `items` and `playlists`: the start, the imported line and the counts.
std::string import_log(const std::string& items, const std::string& playlists) {
  std::size_t blocks = 0;
  for (const std::string_view line : text_lines(playlists)) {
    if (line == "#PLAYLIST" || line == "#VIDEOLIST" || line == "#RADIO-STATIONS") ++blocks;
  }
  return "***** LOG INIT *****\n"
         "TIME PLUGIN:plistfeed: starting with (./library.xml) (out)\n"
         "TIME PLUGIN:plistfeed: ./library.xml imported\n"
         "TIME PLUGIN:plistfeed: " +
         std::to_string(parse_items(items).size()) + " tracks, " + std::to_string(blocks) +
         " playlists written\n";
}

// The log of a run with "-logfile log" that keeps the files for `reason`.
std::string refusal_log(const std::string& reason) {
  return "***** LOG INIT *****\n"
         "TIME PLUGIN:plistfeed: starting with (./library.xml) (out)\n"
         "TIME [ERROR]PLUGIN:plistfeed: ./library.xml " +
         reason + ", files kept\n";
}

// ---------------------------------------------------------------------------------------
// Fixture libraries with the bytes they must give.

// One library of a case: the case's directory name and the library's file name.
struct fixture_run {
  std::string name;
  std::string library;  // "library.xml" or "library.<layout>.xml"; empty: the bundled sample
};

void PrintTo(const fixture_run& run, std::ostream* out) {
  *out << run.name << "/" << (run.library.empty() ? "(bundled sample)" : run.library);
}

// Every directory under testdata with an items.expected or a status file is a case. Its
// library.xml, and every library.<layout>.xml beside it (the same library as another writer
// saves it), must give the case's expected files; a case without a library of its own runs
// the bundled sample library.
std::vector<fixture_run> fixture_runs() {
  std::vector<fixture_run> runs;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(PLIST_TESTDATA_DIR, error)) {
    if (!entry.is_directory() || !(fs::exists(entry.path() / (kExpected + "items.expected")) ||
                                   fs::exists(entry.path() / "status"))) {
      continue;
    }
    const std::string name = entry.path().filename().string();
    std::vector<std::string> libraries;
    for (const fs::directory_entry& file : fs::directory_iterator(entry.path(), error)) {
      const std::string file_name = file.path().filename().string();
      if (file_name == "library.xml" ||
          (file_name.starts_with("library.") && file_name.ends_with(".xml"))) {
        libraries.push_back(file_name);
      }
    }
    if (libraries.empty()) libraries.emplace_back();
    for (const std::string& library : libraries) runs.push_back({name, library});
  }
  std::sort(runs.begin(), runs.end(), [](const fixture_run& a, const fixture_run& b) {
    return std::tie(a.name, a.library) < std::tie(b.name, b.library);
  });
  return runs;
}

// The lines of a case's file, or none when it has no such file.
std::vector<std::string> case_file_lines(const fs::path& path) {
  std::vector<std::string> lines;
  const std::string text = read_file(path.string());
  for (const std::string_view line : text_lines(text)) {
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

TEST(PlistfeedFixtures, AreFound) {
  const std::vector<fixture_run> runs = fixture_runs();
  EXPECT_GE(runs.size(), 30u);
  EXPECT_EQ(std::count_if(runs.begin(), runs.end(),
                          [](const fixture_run& run) { return run.name == "layouts"; }),
            7);
}

class PlistfeedFixture : public ::testing::TestWithParam<fixture_run> {};

// A case's status file holds the exit status its libraries must end with when that is not 0,
// and its message file what the log then says after the library path; such a run must keep
// the final files that were there before it. A case's unordered file names the libraries of
// a writer that reorders keys: their items files are compared as sets of records.
TEST_P(PlistfeedFixture, WritesExpectedFiles) {
  const fixture_run& param = GetParam();
  const fs::path dir = fs::path(PLIST_TESTDATA_DIR) / param.name;
  const fs::path library =
      param.library.empty() ? fs::path(BUNDLED_SAMPLE) : dir / param.library;
  const int status = fs::exists(dir / "status") ? std::stoi(read_file(dir / "status")) : 0;
  const std::vector<std::string> unordered = case_file_lines(dir / "unordered");
  const bool keeps_order =
      std::find(unordered.begin(), unordered.end(), param.library) == unordered.end();
  import_dir run(read_file(library.string()));
  write_file(run.out + "/" + kItems, "old items");
  write_file(run.out + "/" + kPlaylists, "old playlists");
  const run_result result = run.run({"library.xml", "out"});
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.output, "");
  if (status != 0) {
    const std::vector<std::string> message = case_file_lines(dir / "message");
    ASSERT_EQ(message.size(), 1u) << "a case that fails says why in its message file";
    EXPECT_EQ(run.items(), "old items");
    EXPECT_EQ(run.playlists(), "old playlists");
    EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.items"));
    EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.playlists"));
    EXPECT_EQ(run.run_default().status, status);
    EXPECT_EQ(run.log(), refusal_log(message[0]));
    EXPECT_EQ(run.items(), "old items");
    return;
  }
  const std::string items = read_file((dir / (kExpected + "items.expected")).string());
  const std::string playlists = read_file((dir / (kExpected + "playlists.expected")).string());
  if (keeps_order) {
    EXPECT_EQ(run.items(), items);
  } else {
    const std::string difference = record_multiset_difference(items, run.items());
    EXPECT_TRUE(difference.empty()) << difference;
  }
  EXPECT_EQ(run.playlists(), playlists);
  parse_items(run.items());
  parse_playlists(run.playlists());
  EXPECT_EQ(run.run_default().status, 0);
  EXPECT_EQ(run.log(), import_log(items, playlists));
}

// A test's name for a library of a case: the case's directory, and the layout of a library
// other than library.xml ("layouts_sorted").
std::string case_test_name(const ::testing::TestParamInfo<fixture_run>& param) {
  std::string name = param.param.name;
  const std::string& library = param.param.library;
  if (library.size() > 12) {
    name += '_';
    name += library.substr(8, library.size() - 12);
  }
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// One test per library of a case.
INSTANTIATE_TEST_SUITE_P(Cases, PlistfeedFixture, ::testing::ValuesIn(fixture_runs()),
                         case_test_name);

// ---------------------------------------------------------------------------------------
// Libraries in another layout than iTunes': what is read as the library, and what is no
// library at all.

// A small library as a plist library writes it, key and value on separate lines.
const std::string kOtherLayout =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Major Version</key>\n"
    "\t<integer>1</integer>\n"
    "\t<key>Tracks</key>\n"
    "\t<dict>\n"
    "\t\t<key>1</key>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Track ID</key>\n"
    "\t\t\t<integer>1</integer>\n"
    "\t\t\t<key>Name</key>\n"
    "\t\t\t<string>Song</string>\n"
    "\t\t\t<key>Compilation</key>\n"
    "\t\t\t<true/>\n"
    "\t\t\t<key>Location</key>\n"
    "\t\t\t<string>file://localhost/m/Song.mp3</string>\n"
    "\t\t</dict>\n"
    "\t</dict>\n"
    "\t<key>Playlists</key>\n"
    "\t<array>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Name</key>\n"
    "\t\t\t<string>Mix</string>\n"
    "\t\t\t<key>Playlist Persistent ID</key>\n"
    "\t\t\t<string>P</string>\n"
    "\t\t\t<key>Playlist Items</key>\n"
    "\t\t\t<array>\n"
    "\t\t\t\t<dict>\n"
    "\t\t\t\t\t<key>Track ID</key>\n"
    "\t\t\t\t\t<integer>1</integer>\n"
    "\t\t\t\t</dict>\n"
    "\t\t\t</array>\n"
    "\t\t</dict>\n"
    "\t</array>\n"
    "</dict>\n"
    "</plist>\n";
const std::string kOtherLayoutItems =
    ">>>>\n0300213\n45001d\n3C00B/m/Song.mp3\n2A0011\n14004Song\n";
const std::string kOtherLayoutPlaylists = "#PLAYLIST\n#NAME:Mix\n#FILE:library.xml\n/m/Song.mp3\n";

// kOtherLayout with the first occurrence of each edit's text replaced, in turn.
std::string edited(const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string bytes = kOtherLayout;
  for (const auto& [from, to] : edits) {
    const std::size_t at = bytes.find(from);
    if (at == std::string::npos) {
      ADD_FAILURE() << "the library holds no " << from;
      continue;
    }
    bytes.replace(at, from.size(), to);
  }
  return bytes;
}

// Runs the program on `bytes` over old final files, with a log file.
struct refused_run {
  int status;
  std::string log;
  bool files_kept;
};

refused_run run_over_old_files(const std::string& bytes) {
  import_dir run(bytes);
  write_file(run.out + "/" + kItems, "old items");
  write_file(run.out + "/" + kPlaylists, "old playlists");
  const run_result result = run.run_default();
  return {result.status, run.log(),
          run.items() == "old items" && run.playlists() == "old playlists" &&
              !file_exists(run.out + "/temp/itunes.import.temp.items") &&
              !file_exists(run.out + "/temp/itunes.import.temp.playlists")};
}

TEST(PlistfeedOtherLayout, WellFormedVariantsImportAsTheLibrary) {
  std::string deep;
  for (int i = 0; i < 300000; ++i) deep += "<array>";
  for (int i = 0; i < 300000; ++i) deep += "</array>";
  const std::string name_key = "\t\t\t<key>Name</key>\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    std::string items = kOtherLayoutItems;
    std::string playlists = kOtherLayoutPlaylists;
  } cases[] = {
      {"the library as it is", {}},
      {"a byte-order mark", {{"<?xml", "\xEF\xBB\xBF<?xml"}}},
      {"no declaration and no DOCTYPE",
       {{kOtherLayout.substr(0, kOtherLayout.find("<plist")), ""}}},
      {"comments and a processing instruction between elements",
       {{name_key, "\t\t\t<!-- <key>Protected</key><true/> -->\n\t\t\t<?editor x?>\n" + name_key},
        {"</plist>\n", "<!-- </dict> -->\n</plist>\n"}}},
      {"a comment between a key and its value",
       {{"<key>Name</key>\n", "<key>Name</key><!-- <string>Other</string> -->\n"}}},
      {"attributes", {{"<dict>\n\t<key>Major", "<dict id=\"top\">\n\t<key>Major"},
                      {"<string>Song</string>", "<string xml:space=\"preserve\">Song</string>"}}},
      {"true written with a tab and written open and closed",
       {{"\t\t\t<true/>\n", "\t\t\t<true\t/>\n"}}},
      {"true written as an opening and a closing tag",
       {{"\t\t\t<true/>\n", "\t\t\t<true></true>\n"}}},
      {"true and false written so in an array",
       {{"\t\t\t<key>Compilation</key>\n",
         "\t\t\t<key>Flags</key>\n\t\t\t<array><true></true><false ></false\t></array>\n"
         "\t\t\t<key>Compilation</key>\n"}}},
      {"attributes with blanks around =, single quotes, > and quotes in values",
       {{"<plist version=\"1.0\">", "<plist version = '1.0'\n\tsource=\"a>b/>\" >"},
        {"<string>Song</string>", "<string a='\"' b\t=\t\"'\" >Song</string>"}}},
      {"a key of deep nesting, read without recursion",
       {{name_key, "\t\t\t<key>Deep</key>\n" + deep + "\n" + name_key}}},
      {"a key given twice is kept twice",
       {{"\t\t\t<key>Compilation</key>\n",
         "\t\t\t<key>Name</key>\n\t\t\t<string>Tune</string>\n\t\t\t<key>Compilation</key>\n"}},
       ">>>>\n0300213\n45001d\n3C00B/m/Song.mp3\n2A0011\n14004Tune\n14004Song\n"},
      {"an empty name written <string/> is empty, not missing",
       {{"<string>Song</string>", "<string/>"},
        {"\t\t\t<key>Playlist Items</key>",
         "\t\t\t<key>Movies</key>\n\t\t\t<true />\n\t\t\t<key>Playlist Items</key>"}},
       ">>>>\n0300213\n45001d\n3C00B/m/Song.mp3\n2A0011\n",
       "#VIDEOLIST\n#NAME:Mix\n#FILE:library.xml\n#TITLE:\n/m/Song.mp3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    import_dir run(edited(c.edits));
    EXPECT_EQ(run.run({"library.xml", "out"}).status, 0);
    EXPECT_EQ(run.items(), c.items);
    EXPECT_EQ(run.playlists(), c.playlists);
  }
}

// A CDATA section in a key or scalar value is its text: each library imports as the one that
// writes the same text with references.
TEST(PlistfeedOtherLayout, CdataSectionsAreText) {
  const std::string longer(300000, 'x');
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cdata;
    std::vector<std::pair<std::string, std::string>> references;
  } cases[] = {
      {"a value", {{"<string>Song</string>", "<string><![CDATA[Song]]></string>"}}, {}},
      {"joined with the text around it, & < > inside",
       {{"<string>Song</string>", "<string>S<![CDATA[o&<>]]>n<![CDATA[g]]></string>"}},
       {{"<string>Song</string>", "<string>So&amp;&lt;&gt;ng</string>"}}},
      {"a ]]> split across two sections",
       {{"<string>Song</string>", "<string><![CDATA[a]]]]><![CDATA[>b]]></string>"}},
       {{"<string>Song</string>", "<string>a]]&gt;b</string>"}}},
      {"references inside are text",
       {{"<string>Song</string>", "<string><![CDATA[&amp;&#38;%41]]></string>"}},
       {{"<string>Song</string>", "<string>&amp;amp;&amp;#38;%41</string>"}}},
      {"an empty section", {{"<string>Song</string>", "<string><![CDATA[]]>Song</string>"}}, {}},
      {"keys",
       {{"<key>Name</key>", "<key><![CDATA[Name]]></key>"},
        {"<key>Tracks</key>", "<key><![CDATA[Tra]]>cks</key>"},
        {"<key>Playlist Items</key>", "<key>Playlist <![CDATA[Items]]></key>"}},
       {}},
      {"a location and a playlist name",
       {{"file://localhost/m/Song.mp3", "<![CDATA[file://localhost/m/S&ng.mp3]]>"},
        {"<string>Mix</string>", "<string><![CDATA[<Mix>]]></string>"}},
       {{"file://localhost/m/Song.mp3", "file://localhost/m/S&amp;ng.mp3"},
        {"<string>Mix</string>", "<string>&lt;Mix&gt;</string>"}}},
      {"a section longer than a block of the reading",
       {{"<string>Song</string>", "<string><![CDATA[" + longer + "&]]></string>"}},
       {{"<string>Song</string>", "<string>" + longer + "&amp;</string>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    import_dir expected(edited(c.references));
    ASSERT_EQ(expected.run({"library.xml", "out"}).status, 0);
    import_dir run(edited(c.cdata));
    EXPECT_EQ(run.run({"library.xml", "out"}).status, 0);
    EXPECT_EQ(run.items(), expected.items());
    EXPECT_EQ(run.playlists(), expected.playlists());
  }
}

TEST(PlistfeedOtherLayout, MalformedLibrariesAreNoLibrary) {
  const std::string name_key = "\t\t\t<key>Name</key>\n";
  const std::string track_end = "\t\t</dict>\n\t</dict>\n";
  const std::string doctype = kOtherLayout.substr(
      kOtherLayout.find("<!DOCTYPE"), kOtherLayout.find("<plist") - kOtherLayout.find("<!DOCTYPE"));
  struct Case {
    const char* name;
    std::string from;
    std::string to;
  } cases[] = {
      {"a word between a key and its value", name_key, "\t\t\t<key>Name</key> word\n"},
      {"a character after a closing tag", track_end, "\t\t</dict>.\n\t</dict>\n"},
      {"text before the plist element", "<plist version", "library\n<plist version"},
      {"the top-level dict left open", "</dict>\n</plist>", "</plist>"},
      {"an element closed twice", "<string>Song</string>", "<string>Song</string></string>"},
      {"an element closed that was never opened", name_key, "\t\t\t</integer>\n" + name_key},
      {"an element closed by the tag of another", "<string>Song</string>",
       "<string>Song</integer>"},
      {"a key followed by a key", "\t\t\t<string>Song</string>\n", ""},
      {"a key at the end of a dict", track_end, "\t\t\t<key>Rating</key>\n" + track_end},
      {"a value without a key", name_key, "\t\t\t<string>Stray</string>\n" + name_key},
      {"a key in an array", "\t\t\t<array>\n", "\t\t\t<array>\n\t\t\t\t<key>Track ID</key>\n"},
      {"a key in the plist element", "<plist version=\"1.0\">\n",
       "<plist version=\"1.0\">\n<key>Library</key>\n"},
      {"an unknown element", "<string>Song</string>", "<text>Song</text>"},
      {"an element name in another case", "\t\t\t<true/>\n", "\t\t\t<True/>\n"},
      {"a comment inside a value", "<string>Song</string>", "<string>So<!-- x -->ng</string>"},
      {"CDATA between elements", name_key, "\t\t\t<![CDATA[x]]>\n" + name_key},
      {"CDATA between a key and its value", "<key>Name</key>", "<key>Name</key><![CDATA[]]>"},
      {"CDATA never closed in a value", "<string>Song</string>", "<string><![CDATA[Song</string>"},
      {"CDATA never closed in a key", "<key>Name</key>", "<key><![CDATA[Name</key>"},
      {"CDATA in a true", "\t\t\t<true/>\n", "\t\t\t<true><![CDATA[]]></true>\n"},
      {"CDATA in lower case", "<string>Song</string>", "<string><![cdata[Song]]></string>"},
      {"a DOCTYPE with an internal subset", doctype,
       "<!DOCTYPE plist [\n<!ENTITY song \"Song\">\n]>\n"},
      {"a second plist after the first", "</plist>\n",
       "</plist>\n<plist version=\"1.0\"><dict/></plist>\n"},
      {"text after the plist element", "</plist>\n", "</plist>\nx</plist>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const refused_run run = run_over_old_files(edited({{c.from, c.to}}));
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.log, refusal_log("is not an iTunes library"));
    EXPECT_TRUE(run.files_kept);
  }
}

// A tag is "<", a name, attributes each after a blank, blanks, and ">" or "/>"; a closing tag
// "</", a name, blanks and ">". Anything else is no XML.
TEST(PlistfeedOtherLayout, TagsNotAsXmlWritesThemAreNoLibrary) {
  const std::string plist = "<plist version=\"1.0\">";
  const std::string flag = "\t\t\t<true/>\n";
  struct Case {
    std::string from;
    std::string to;
  } cases[] = {
      {flag, "\t\t\t<true%/>\n"},
      {flag, "\t\t\t<true/ >\n"},
      {flag, "\t\t\t<true/x>\n"},
      {flag, "\t\t\t<true> </true>\n"},
      {flag, "\t\t\t<true>\n\t\t\t</true>\n"},
      {flag, "\t\t\t<true></true%>\n"},
      {plist, "<plist\"\">"},
      {plist, "<plist version=\"1.0\"\">"},
      {plist, "<plist version=\"1.0\"a=\"b\">"},
      {plist, "<plist version>"},
      {plist, "<plist version=1.0>"},
      {plist, "<plist version=\"1.0>"},
      {plist, "<plist =\"1.0\">"},
      {plist, "< plist version=\"1.0\">"},
      {"<dict>\n\t<key>Major", "<dict%>\n\t<key>Major"},
      {"<dict>\n\t<key>Major", "<dict id=\"<\">\n\t<key>Major"},
      {"<string>Song</string>", "<string>Song</string%>"},
      {"<string>Song</string>", "<string>Song</string a=\"b\">"},
      {"<string>Song</string>", "<string>Song</ string>"},
      {"<string>Song</string>", "<string>Song</string/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const refused_run run = run_over_old_files(edited({{c.from, c.to}}));
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.log, refusal_log("is not an iTunes library"));
    EXPECT_TRUE(run.files_kept);
  }
}

TEST(PlistfeedOtherLayout, CutLibrariesAreIncomplete) {
  const std::string last_key = "<key>Track ID</key>\n\t\t\t\t\t<integer>1";
  const std::string cuts[] = {
      kOtherLayout.substr(0, kOtherLayout.find("<key>Name</key>") + 7),  // inside a tag
      kOtherLayout.substr(0, kOtherLayout.find("\t<key>Playlists</key>")),
      kOtherLayout.substr(0, kOtherLayout.find(last_key) + last_key.size()),
      kOtherLayout.substr(0, kOtherLayout.size() - 2),  // "</plist" without its ">"
      kOtherLayout + "<!-- saved by a tool -->\n",      // the file no longer ends in </plist>
  };
  for (const std::string& bytes : cuts) {
    SCOPED_TRACE(bytes.substr(bytes.size() > 40 ? bytes.size() - 40 : 0));
    const refused_run run = run_over_old_files(bytes);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.log, refusal_log("is incomplete"));
    EXPECT_TRUE(run.files_kept);
  }
}

TEST(PlistfeedNoLibrary, FilesWithoutAKeyedValueAreNoLibrary) {
  const std::string files[] = {
      "",
      "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n",
      "<!DOCTYPE html>\n<html><head><title>Library</title></head>\n"
      "<body><p>Tracks</p></body></html>\n",
      "{\"Tracks\": {}, \"Playlists\": []}\n",
      // A Tracks key, but no key with a scalar value: read in iTunes' layout, it passes the
      // Tracks test and fails the test of its end.
      "<plist version=\"1.0\">\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n\t</dict>\n</dict>\n",
  };
  for (std::size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(i);
    const refused_run run = run_over_old_files(files[i]);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.log, refusal_log(i + 1 < std::size(files) ? "is not an iTunes library"
                                                            : "is incomplete"));
    EXPECT_TRUE(run.files_kept);
  }
}

// A library saved in a form that is read once it is saved as XML in UTF-8 says so, on
// standard error without a log file, whatever follows its first bytes; other first bytes are
// read as before.
TEST(PlistfeedNamedForm, BinaryAndUtf16LibrariesSayHowToSaveThem) {
  using namespace std::string_literals;
  const std::string program = fs::path(kProgram).filename().string();
  const std::string binary = program + ": library.xml is a binary property list; save it as XML";
  const std::string utf16 = program + ": library.xml is UTF-16; save it as UTF-8";
  const std::string no_library = program + ": library.xml is not an iTunes library";
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"a binary property list", "bplist00\xD0\x08\0\0"s, binary},
      {"a binary property list of another version", "bplist15" + kOtherLayout, binary},
      {"UTF-16 with a little-endian mark", "\xFF\xFE<\0?\0x\0"s, utf16},
      {"UTF-16 with a big-endian mark", "\xFE\xFF\0<\0?\0x"s, utf16},
      {"UTF-16 little-endian without a mark", "<\0?\0x\0m\0l\0"s, utf16},
      {"UTF-16 big-endian without a mark", "\0<\0?\0x\0m\0l"s, utf16},
      {"a mark alone", "\xFF\xFE"s, utf16},
      {"bplist cut short", "bplis"s, no_library},
      {"a zero byte only after the <", "<\0?xml"s, no_library},
      {"a zero byte only before the <", "\0<?xml"s, no_library},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    import_dir run(c.bytes);
    write_file(run.out + "/" + kItems, "old items");
    write_file(run.out + "/" + kPlaylists, "old playlists");
    EXPECT_EQ(run.run_showing_errors({"library.xml", "out"}).status, 255);
    EXPECT_EQ(run.errors(), c.line + ", files kept\n");
    EXPECT_EQ(run.items(), "old items");
    EXPECT_EQ(run.playlists(), "old playlists");
    EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.items"));
    EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.playlists"));
  }
}

// ---------------------------------------------------------------------------------------
// Real libraries, re-saved by other writers, import as the libraries themselves.

// The layout's name as a test's name.
std::string layout_test_name(const ::testing::TestParamInfo<resave_layout>& param) {
  std::string name(layout_name(param.param));
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class PlistfeedResavedLibrary : public ::testing::TestWithParam<resave_layout> {};

// Each library is imported as it is and as the writer of the layout re-saves it, each from a
// directory of its own under the same name, so the #FILE: lines agree: the playlists files
// must be the same bytes, and the items files too, or the same records where the writer
// sorts keys.
TEST_P(PlistfeedResavedLibrary, ImportsAsTheOriginal) {
  const resave_layout layout = GetParam();
  std::vector<std::string> libraries = sample_libraries(SHARED_SAMPLES_DIR);
  libraries.insert(libraries.begin(), BUNDLED_SAMPLE);
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    const std::string bytes = read_file(library);
    std::string error;
    const std::optional<std::string> resaved = resave_plist(bytes, layout, &error);
    ASSERT_TRUE(resaved.has_value()) << error;
    import_dir original(bytes);
    import_dir other(*resaved);
    ASSERT_EQ(original.run({"library.xml", "out"}).status, 0);
    EXPECT_EQ(other.run({"library.xml", "out"}).status, 0);
    const std::string items = layout_keeps_key_order(layout)
                                  ? first_line_difference(original.items(), other.items())
                                  : record_multiset_difference(original.items(), other.items());
    EXPECT_TRUE(items.empty()) << "items: " << items;
    const std::string playlists = first_line_difference(original.playlists(), other.playlists());
    EXPECT_TRUE(playlists.empty()) << "playlists: " << playlists;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PlistfeedResavedLibrary, ::testing::ValuesIn(kAllLayouts),
                         layout_test_name);

// ---------------------------------------------------------------------------------------
// Command line and log.

TEST(PlistfeedCommandLine, TooFewArgumentsPrintUsage) {
  import_dir run(kOneTrack);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"library.xml"}}) {
    const run_result result = run.run(args);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output,
              "usage: " + kProgram + " [itunes xml file] [output directory] [contentbase]");
  }
  EXPECT_FALSE(file_exists(run.out + "/temp"));
}

TEST(PlistfeedCommandLine, TwoArgumentsImportSilently) {
  import_dir run(kOneTrack);
  const run_result result = run.run({"library.xml", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(run.items(), kOneTrackItems);
  EXPECT_EQ(run.playlists(), "#PLAYLIST\n#NAME:Mix\n#FILE:library.xml\n/m/Song.mp3\n");
}

TEST(PlistfeedCommandLine, LogsStartAndImportToTheLogFile) {
  import_dir run(kOneTrack);
  write_file(run.dir / "log", "earlier\n");
  const run_result result = run.run_default();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(run.log(),
            "earlier\n***** LOG INIT *****\n"
            "TIME PLUGIN:plistfeed: starting with (./library.xml) (out)\n"
            "TIME PLUGIN:plistfeed: ./library.xml imported\n"
            "TIME PLUGIN:plistfeed: 1 tracks, 1 playlists written\n");
  EXPECT_EQ(run.playlists(), kOneTrackPlaylists);
}

TEST(PlistfeedCommandLine, ContentbaseIsJoinedWithTheFileName) {
  import_dir run(kOneTrack);
  make_dir(run.dir / "media/iTunes");
  write_file(run.dir / "media/iTunes/Library.xml", kOneTrack);
  struct Case {
    std::vector<std::string> args;
    const char* library;  // as the log names it
  } cases[] = {
      {{"iTunes/Library.xml", "out", "media", "-logfile", "log"}, "media/iTunes/Library.xml"},
      {{"iTunes/Library.xml", "out", "media/", "-logfile", "log"}, "media/iTunes/Library.xml"},
      {{"/iTunes/Library.xml", "out", "media", "-logfile", "log"}, "media/iTunes/Library.xml"},
  };
  for (const Case& c : cases) {
    unlink((run.dir / "log").c_str());
    EXPECT_EQ(run.run(c.args).status, 0);
    EXPECT_NE(run.log().find(std::string("plistfeed: ") + c.library + " imported\n"),
              std::string::npos)
        << run.log();
  }
  // An empty contentbase leaves the file name as it is.
  EXPECT_EQ(run.run({"library.xml", "out", ""}).status, 0);
}

TEST(PlistfeedCommandLine, LogfileAtPositionThreeIsTheContentbase) {
  import_dir run(kOneTrack);
  const run_result result = run.run({"library.xml", "out", "-logfile", "log"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.output, "");
  EXPECT_FALSE(file_exists(run.dir / "log"));
  EXPECT_FALSE(file_exists(run.out + "/temp"));
}

TEST(PlistfeedCommandLine, UnreachableLibraryLeavesOutputAlone) {
  import_dir run(kOneTrack);
  write_file(run.out + "/" + kItems, "old items");
  const run_result result = run.run({"missing.xml", "out", ".", "-logfile", "log"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(run.log(),
            "***** LOG INIT *****\n"
            "TIME PLUGIN:plistfeed: starting with (./missing.xml) (out)\n"
            "TIME PLUGIN:plistfeed: can not access ./missing.xml\n");
  EXPECT_EQ(run.items(), "old items");
  EXPECT_FALSE(file_exists(run.out + "/temp"));
}

// ---------------------------------------------------------------------------------------
// Final files are replaced only by complete new ones.

TEST(PlistfeedFiles, ReplacesPreviousFilesAlsoByEmptyOnes) {
  // An empty library still has its Tracks entry.
  import_dir run(
      "<plist version=\"1.0\">\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n\t</dict>\n</dict>\n"
      "</plist>\r\n \t\n");
  write_file(run.out + "/" + kItems, "old items");
  write_file(run.out + "/" + kPlaylists, "old playlists");
  EXPECT_EQ(run.run_default().status, 0);
  EXPECT_TRUE(file_exists(run.out + "/" + kItems));
  EXPECT_EQ(run.items(), "");
  EXPECT_EQ(run.playlists(), "");
  EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.items"));
  EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.playlists"));
}

TEST(PlistfeedFiles, FullDiskKeepsTheFinalFiles) {
  for (const std::string temp : {"itunes.import.temp.items", "itunes.import.temp.playlists"}) {
    import_dir run(kOneTrack);
    write_file(run.out + "/" + kItems, "old items");
    write_file(run.out + "/" + kPlaylists, "old playlists");
    make_dir(run.out + "/temp");
    ASSERT_EQ(symlink("/dev/full", (run.out + "/temp/" + temp).c_str()), 0);
    const run_result result = run.run_default();
    EXPECT_EQ(result.status, 255) << temp;
    EXPECT_EQ(run.items(), "old items");
    EXPECT_EQ(run.playlists(), "old playlists");
    EXPECT_EQ(run.log(),
              "***** LOG INIT *****\n"
              "TIME PLUGIN:plistfeed: starting with (./library.xml) (out)\n"
              "TIME [ERROR]PLUGIN:plistfeed: can not write out/temp/" + temp + "\n");
    EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.items"));
    EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.playlists"));
  }
}

TEST(PlistfeedFiles, UncreatableTempFileIsReported) {
  import_dir run(kOneTrack);
  write_file(run.out + "/" + kPlaylists, "old playlists");
  make_dir(run.out + "/temp/itunes.import.temp.playlists/occupied");
  const run_result result = run.run_default();
  EXPECT_EQ(result.status, 255);
  EXPECT_NE(run.log().find("[ERROR]PLUGIN:plistfeed: can not write "
                           "out/temp/itunes.import.temp.playlists\n"),
            std::string::npos);
  EXPECT_FALSE(file_exists(run.out + "/" + kItems));
  EXPECT_EQ(run.playlists(), "old playlists");
  EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.items"));
}

TEST(PlistfeedFiles, FailedRenameKeepsTheFilesNotYetMoved) {
  import_dir run(kOneTrack);
  write_file(run.out + "/" + kItems, "old items");
  make_dir(run.out + "/" + kPlaylists + "/occupied");
  const run_result result = run.run_default();
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(run.items(), kOneTrackItems);  // the items file moves first
  EXPECT_TRUE(fs::is_directory(run.out + "/" + kPlaylists));
  EXPECT_NE(run.log().find("[ERROR]PLUGIN:plistfeed: can not write out/" + kPlaylists + "\n"),
            std::string::npos);
  EXPECT_EQ(run.log().find("imported"), std::string::npos);
  EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.playlists"));
}

TEST(PlistfeedFiles, UnreadableLibraryIsRefused) {
  import_dir run(kOneTrack);
  write_file(run.out + "/" + kItems, "old items");
  make_dir(run.dir / "folder.xml");
  const run_result result = run.run({"folder.xml", "out", ".", "-logfile", "log"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(run.log(),
            "***** LOG INIT *****\n"
            "TIME PLUGIN:plistfeed: starting with (./folder.xml) (out)\n"
            "TIME PLUGIN:plistfeed: can not access ./folder.xml\n");
  EXPECT_EQ(run.items(), "old items");
  EXPECT_FALSE(file_exists(run.out + "/" + kPlaylists));
  EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.items"));
}

// A library past 4 GiB imports on every processor, a 32-bit one too: a track before the
// 4 GiB mark, a track and the Playlists section after it. The middle is the hole of a sparse
// file (zero bytes: pieces without text; no room on the disk), which the run reads through.
TEST(PlistfeedFiles, LibraryPast4GiBImports) {
  import_dir run("");
  const scratch_dir sparse(sparse_file_base());
  const std::string library = sparse / "library.xml";
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>Tracks</key>\n\t<dict>\n\t\t<key>1</key>\n\t\t<dict>\n"
      "\t\t\t<key>Track ID</key><integer>1</integer>\n"
      "\t\t\t<key>Name</key><string>Before</string>\n"
      "\t\t\t<key>Location</key><string>file://localhost/m/Before.mp3</string>\n"
      "\t\t</dict>\n";
  const std::string tail =
      "\n\t\t<key>2</key>\n\t\t<dict>\n"
      "\t\t\t<key>Track ID</key><integer>2</integer>\n"
      "\t\t\t<key>Name</key><string>After</string>\n"
      "\t\t\t<key>Location</key><string>file://localhost/m/After.mp3</string>\n"
      "\t\t</dict>\n\t</dict>\n"
      "\t<key>Playlists</key>\n\t<array>\n\t\t<dict>\n"
      "\t\t\t<key>Name</key><string>Both</string>\n"
      "\t\t\t<key>Playlist Persistent ID</key><string>P</string>\n"
      "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n"
      "\t\t\t\t<dict><key>Track ID</key><integer>1</integer></dict>\n"
      "\t\t\t\t<dict><key>Track ID</key><integer>2</integer></dict>\n"
      "\t\t\t</array>\n\t\t</dict>\n\t</array>\n</dict>\n</plist>\n";
  write_sparse_file(library, head, k4GiB + 4096, tail);
  const run_result result = run.run({library, "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(run.items(),
            ">>>>\n0300213\n45001d\n3C00D/m/Before.mp3\n14006Before\n"
            ">>>>\n0300213\n45001d\n3C00C/m/After.mp3\n14005After\n");
  EXPECT_EQ(run.playlists(),
            "#PLAYLIST\n#NAME:Both\n#FILE:" + library + "\n/m/Before.mp3\n/m/After.mp3\n");
}

TEST(PlistfeedFiles, LongPathsAreUsedWhole) {
  import_dir run(kOneTrack);
  std::string deep = "out";
  for (int i = 0; i < 8; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
  make_dir(run.dir / deep);
  std::string base = "lib";
  for (int i = 0; i < 6; ++i) base += "/" + std::string(200, static_cast<char>('k' + i));
  make_dir(run.dir / base);
  write_file(run.dir / (base + "/library.xml"), kOneTrack);
  ASSERT_GT(deep.size(), 1023u);
  const run_result result = run.run({"library.xml", deep, base});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(run.dir / (deep + "/" + kItems)), kOneTrackItems);
  EXPECT_EQ(read_file(run.dir / (deep + "/" + kPlaylists)),
            "#PLAYLIST\n#NAME:Mix\n#FILE:" + base + "/library.xml\n/m/Song.mp3\n");
  EXPECT_FALSE(file_exists(run.dir / deep.substr(0, 1023)));
}

TEST(PlistfeedFiles, SecondRunWaitsForTheFirst) {
  import_dir run(kOneTrack);
  make_dir(run.out + "/temp");
  const int lock = open((run.out + "/temp/itunes.import.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  const pid_t child = fork();
  if (child == 0) {
    if (chdir(run.dir.path.c_str()) != 0) _exit(126);
    exec_program(kProgram, {"library.xml", "out"});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the run did not wait for the lock";
  EXPECT_FALSE(file_exists(run.out + "/" + kItems));
  flock(lock, LOCK_UN);
  close(lock);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(run.items(), kOneTrackItems);
}

// ---------------------------------------------------------------------------------------
// Stop signals: a run that gets SIGTERM, SIGINT or SIGHUP ends as a failed one.

// Starts the program with `args` in `cwd`, standard output to /dev/null, standard error to
// `errors`, and the signals as a program started by the media server finds them. Returns
// its process id.
pid_t start_run(const std::vector<std::string>& args, const std::string& cwd,
                const std::string& errors) {
  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null_fd < 0 || err < 0 || dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 ||
        dup2(err, 2) < 0) {
      _exit(125);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) signal(number, SIG_DFL);
    exec_program(kProgram, args);
  }
  return child;
}

// Whether the process `pid` runs the program (it has left the fork, whose copies of this
// process's descriptors do not count) and has a descriptor open on the absolute path `path`.
// The command line tells, not the executable: in a cross build both the fork and the program
// run in the emulator.
bool holds_open(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::vector<std::string> words;
  const std::string cmdline = read_file(proc + "/cmdline");
  for (std::size_t at = 0; at < cmdline.size();) {
    const std::size_t end = std::min(cmdline.find('\0', at), cmdline.size());
    words.push_back(cmdline.substr(at, end - at));
    at = end + 1;
  }
  const std::vector<std::string> program = program_command(kProgram, {});
  if (words.size() < program.size() || !std::equal(program.begin(), program.end(), words.begin())) {
    return false;
  }
  const std::string fds = proc + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    char target[4096];
    const ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) found = true;
  }
  closedir(dir);
  return found;
}

// Waits until `condition` holds, for at most 20 seconds. Returns whether it held.
bool holds_soon(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The names in the output directory's temp directory.
std::set<std::string> temp_names(const import_dir& run) {
  std::set<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(run.out + "/temp", error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

const std::pair<int, std::string> kStopSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// The lock wait (300 s in this build) ends at the signal; the line names it in the log, or on
// standard error when there is no log file.
TEST(PlistfeedStop, SignalEndsTheWaitForTheLock) {
  for (const bool logged : {true, false}) {
    for (const auto& [number, name] : kStopSignals) {
      SCOPED_TRACE(name + (logged ? " with a log file" : " without a log file"));
      import_dir run(kOneTrack);
      write_file(run.out + "/" + kItems, "old items");
      write_file(run.out + "/" + kPlaylists, "old playlists");
      make_dir(run.out + "/temp");
      const std::string lock_path = run.out + "/temp/itunes.import.lock";
      const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(lock, 0);
      ASSERT_EQ(flock(lock, LOCK_EX), 0);
      std::vector<std::string> args = {"library.xml", "out"};
      if (logged) args.insert(args.end(), {".", "-logfile", "log"});
      const pid_t child = start_run(args, run.dir.path, run.dir / "errors");
      // Holding the lock file open, the run has set up its handling of signals.
      const bool waits = holds_soon([&] { return holds_open(child, lock_path); });
      kill(child, waits ? number : SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      close(lock);
      ASSERT_TRUE(waits);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
      const std::string ended = "ended by " + name + ", files kept\n";
      if (logged) {
        EXPECT_EQ(run.log(),
                  "***** LOG INIT *****\n"
                  "TIME PLUGIN:plistfeed: starting with (./library.xml) (out)\n"
                  "TIME PLUGIN:plistfeed: waiting for the run in out\n"
                  "TIME [ERROR]PLUGIN:plistfeed: " +
                      ended);
        EXPECT_EQ(read_file(run.dir / "errors"), "");
      } else {
        // Standard error names the program itself, and shows the wait as well.
        const std::string program = fs::path(kProgram).filename().string();
        EXPECT_EQ(read_file(run.dir / "errors"),
                  program + ": waiting for the run in out\n" + program + ": " + ended);
      }
      EXPECT_EQ(run.items(), "old items");
      EXPECT_EQ(run.playlists(), "old playlists");
      EXPECT_EQ(temp_names(run), (std::set<std::string>{"itunes.import.lock"}));
    }
  }
}

// A signal while the run writes its files: they are removed, the final files stay. The temp
// playlists file is a FIFO that is full already, so the run holds in its write until the
// signal, with both temp files made.
TEST(PlistfeedStop, SignalWhileTheFilesAreWrittenRemovesThem) {
  for (const auto& [number, name] : kStopSignals) {
    SCOPED_TRACE(name);
    import_dir run(kOneTrack);
    write_file(run.out + "/" + kItems, "old items");
    write_file(run.out + "/" + kPlaylists, "old playlists");
    make_dir(run.out + "/temp");
    const std::string fifo = run.dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0 || write(filler, block.data(), 1) > 0) {
    }
    ASSERT_EQ(symlink(fifo.c_str(), (run.out + "/temp/itunes.import.temp.playlists").c_str()), 0);
    const pid_t child =
        start_run({"library.xml", "out", ".", "-logfile", "log"}, run.dir.path, run.dir / "errors");
    const bool writing = holds_soon([&] { return holds_open(child, fifo); });
    kill(child, writing ? number : SIGKILL);
    // A signal that came just before the write began does not end it: once the FIFO takes
    // bytes again, the run goes on to its publishing, where the request ends it all the same.
    int status = 0;
    const auto drain_after = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > drain_after) {
        char bytes[4096];
        while (read(reader, bytes, sizeof bytes) > 0) {
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(reader);
    close(filler);
    ASSERT_TRUE(writing);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_EQ(run.log(),
              "***** LOG INIT *****\n"
              "TIME PLUGIN:plistfeed: starting with (./library.xml) (out)\n"
              "TIME [ERROR]PLUGIN:plistfeed: ended by " +
                  name + ", files kept\n");
    EXPECT_EQ(run.items(), "old items");
    EXPECT_EQ(run.playlists(), "old playlists");
    EXPECT_EQ(temp_names(run), (std::set<std::string>{"itunes.import.lock"}));
  }
}

// A signal that comes before the program's main has begun (the seam raises it there) ends the
// run as one that comes later does: the line, exit 255, the final files kept, no temp file.
TEST(PlistfeedStop, SignalBeforeMainBeginsEndsTheRun) {
  const std::string preload = STOP_AT_START_LIBRARY;
  if (preload.empty()) GTEST_SKIP() << "no stop-at-start seam in this build";
  for (const bool logged : {true, false}) {
    for (const auto& [number, name] : kStopSignals) {
      SCOPED_TRACE(name + (logged ? " with a log file" : " without a log file"));
      import_dir run(kOneTrack);
      write_file(run.out + "/" + kItems, "old items");
      write_file(run.out + "/" + kPlaylists, "old playlists");
      std::vector<std::string> args = {"library.xml", "out"};
      if (logged) args.insert(args.end(), {".", "-logfile", "log"});
      setenv("LD_PRELOAD", preload.c_str(), 1);
      setenv("STOP_AT_START", std::to_string(number).c_str(), 1);
      const pid_t child = start_run(args, run.dir.path, run.dir / "errors");
      unsetenv("LD_PRELOAD");
      unsetenv("STOP_AT_START");
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 255);
      const std::string ended = "ended by " + name + ", files kept\n";
      if (logged) {
        EXPECT_EQ(run.log(),
                  "***** LOG INIT *****\n"
                  "TIME PLUGIN:plistfeed: starting with (./library.xml) (out)\n"
                  "TIME [ERROR]PLUGIN:plistfeed: " +
                      ended);
        EXPECT_EQ(read_file(run.dir / "errors"), "");
      } else {
        EXPECT_EQ(read_file(run.dir / "errors"),
                  fs::path(kProgram).filename().string() + ": " + ended);
      }
      EXPECT_EQ(run.items(), "old items");
      EXPECT_EQ(run.playlists(), "old playlists");
      EXPECT_FALSE(file_exists(run.out + "/temp"));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Any bytes at all give well-formed files.

TEST(PlistfeedBadInput, AnyBytesGiveWellFormedFiles) {
  std::mt19937 random(20261220);
  std::string noise(1 << 16, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string keys;
  const std::string fragments[] = {"<key>Track ID</key><integer>", "<key>Name</key><string>",
                             "</string>", "</dict>\n", "<key>Playlists</key>\n",
                             "<key>Location</key><string>file://localhost/", "&#", "%",
                             "<key>Playlist Items</key>\n", "\n", std::string("\0", 1),
                             "<key>Folder</key><true/>", "<key>Parent Persistent ID</key><string>"};
  for (int i = 0; i < 20000; ++i) keys += fragments[random() % std::size(fragments)];
  keys += std::string("\0\n", 2);

  const std::string cases[] = {
      noise,
      keys,
      std::string(5 << 20, 'x'),                            // one line of 5 MB, no newline
      kOneTrack.substr(0, kOneTrack.size() / 2),            // truncated
      "<key>Track ID</key><integer>1</integer>\n<key>Name</key><string>never closed",
      "<key>Playlists</key>\n<key>Name</key><string>A</string>\n<key>Track ID</key>",
  };
  for (const std::string& bytes : cases) {
    // As they stand, none of them ends as a library does: the final files stay.
    import_dir cut(bytes);
    EXPECT_EQ(cut.run({"library.xml", "out"}).status, 255);
    EXPECT_FALSE(file_exists(cut.out + "/" + kItems));
    // After a library's first lines and closed, they are imported, whatever they hold.
    import_dir run("<key>Major Version</key><integer>1</integer>\n<key>Tracks</key>\n" + bytes +
                   "\n</plist>\n");
    EXPECT_EQ(run.run({"library.xml", "out"}).status, 0);
    parse_items(run.items());
    parse_playlists(run.playlists());
  }
}

// ---------------------------------------------------------------------------------------
// Libraries that are cut short, or are not regular files, never replace the final files.

TEST(PlistfeedFiles, CutLibraryKeepsTheFinalFiles) {
  const std::size_t playlists_key = kOneTrack.find("\t<key>Playlists</key>");
  const std::size_t closing = kOneTrack.rfind("</plist>");
  const std::string incomplete = "is incomplete";
  const std::string no_library = "is not an iTunes library";
  const std::pair<std::string, std::string> cuts[] = {
      {"", no_library},
      {kOneTrack.substr(0, 10), no_library},             // before the Tracks key is whole
      {kOneTrack.substr(0, 40), incomplete},             // inside the first track
      {kOneTrack.substr(0, playlists_key), incomplete},  // all tracks, no Playlists key yet
      {kOneTrack.substr(0, closing), incomplete},        // everything but the closing tag
      {kOneTrack.substr(0, closing + 7), incomplete},    // "</plist" without its ">"
      {kOneTrack + "<dict>\n", incomplete},              // more after the closing tag
      {kOneTrack.substr(0, closing + 8) + std::string("\0\n", 2), incomplete},
      {"not a library at all\n", no_library},
      {"<plist>\n<dict>\n\t<key>Name</key><string>x</string>\n</dict>\n</plist>\n", no_library},
  };
  for (const auto& [bytes, outcome] : cuts) {
    SCOPED_TRACE(bytes.size());
    import_dir run(bytes);
    write_file(run.out + "/" + kItems, "old items");
    write_file(run.out + "/" + kPlaylists, "old playlists");
    const run_result result = run.run_default();
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(run.items(), "old items");
    EXPECT_EQ(run.playlists(), "old playlists");
    EXPECT_EQ(run.log(),
              "***** LOG INIT *****\n"
              "TIME PLUGIN:plistfeed: starting with (./library.xml) (out)\n"
              "TIME [ERROR]PLUGIN:plistfeed: ./library.xml " + outcome + ", files kept\n");
    EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.items"));
    EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.playlists"));
  }
}

TEST(PlistfeedFiles, ClosingTagFollowedByBlanksCompletesTheLibrary) {
  // The blanks after the closing tag also fill more than one read of the file.
  for (const std::string& after : {std::string("\r\n"), std::string(" \t\r\n\n"),
                                   std::string(700000, ' ') + "\n", std::string()}) {
    import_dir run(kOneTrack.substr(0, kOneTrack.size() - 1) + after);
    EXPECT_EQ(run.run({"library.xml", "out"}).status, 0) << after.size();
    EXPECT_EQ(run.items(), kOneTrackItems) << after.size();
  }
}

TEST(PlistfeedFiles, LibraryThatIsNoRegularFileIsRefused) {
  import_dir run(kOneTrack);
  write_file(run.out + "/" + kItems, "old items");
  ASSERT_EQ(mkfifo((run.dir / "fifo.xml").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (run.dir / "zero.xml").c_str()), 0);
  ASSERT_EQ(symlink("library.xml", (run.dir / "link.xml").c_str()), 0);
  for (const std::string name : {"fifo.xml", "zero.xml", "folder.xml"}) {
    if (name == "folder.xml") make_dir(run.dir / name);
    const run_result result = run.run({name, "out", ".", "-logfile", "log"});
    EXPECT_EQ(result.status, 255) << name;
    EXPECT_NE(run.log().find("TIME PLUGIN:plistfeed: can not access ./" + name + "\n"),
              std::string::npos)
        << name;
    EXPECT_EQ(run.items(), "old items") << name;
    EXPECT_FALSE(file_exists(run.out + "/temp")) << name;
  }
  // A link to a regular file is followed.
  EXPECT_EQ(run.run({"link.xml", "out"}).status, 0);
  EXPECT_EQ(run.items(), kOneTrackItems);
}

// Without a log file, standard error tells why the library was not read.
TEST(PlistfeedFiles, LibraryThatCanNotBeReadShowsWhy) {
  import_dir run(kOneTrack);
  make_dir(run.dir / "folder.xml");
  ASSERT_EQ(mkfifo((run.dir / "fifo.xml").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (run.dir / "zero.xml").c_str()), 0);
  const std::string program = fs::path(kProgram).filename().string();
  const std::pair<std::string, std::string> cases[] = {
      {"folder.xml", "Is a directory"},
      {"fifo.xml", "not a regular file"},
      {"zero.xml", "not a regular file"},
      {"missing.xml", "No such file or directory"},
  };
  for (const auto& [name, reason] : cases) {
    EXPECT_EQ(run.run_showing_errors({name, "out"}).status, 255) << name;
    EXPECT_EQ(run.errors(), program + ": can not access " + name + ": " + reason + "\n");
    EXPECT_FALSE(file_exists(run.out + "/temp")) << name;
  }
}

// A full disk is named on standard error, for either temp file and in either layout.
TEST(PlistfeedFiles, FullDiskShowsTheReason) {
  const std::string program = fs::path(kProgram).filename().string();
  for (const std::string& library : {kOneTrack, kOtherLayout}) {
    for (const std::string temp : {"itunes.import.temp.items", "itunes.import.temp.playlists"}) {
      SCOPED_TRACE(temp);
      import_dir run(library);
      make_dir(run.out + "/temp");
      ASSERT_EQ(symlink("/dev/full", (run.out + "/temp/" + temp).c_str()), 0);
      EXPECT_EQ(run.run_showing_errors({"library.xml", "out"}).status, 255);
      EXPECT_EQ(run.errors(),
                program + ": can not write out/temp/" + temp + ": No space left on device\n");
    }
  }
}

// Runs the program in `cwd` with only the standard descriptors open (standard input and
// output /dev/null, standard error the file "errors") and no descriptor from `limit` on, as
// `ulimit -n` sets it; returns its exit status, or -1 when it did not exit.
int run_with_descriptor_limit(const std::vector<std::string>& args, const std::string& cwd,
                              rlim_t limit) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int null_fd = open("/dev/null", O_RDWR);
    const int errors = open("errors", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null_fd < 0 || errors < 0) _exit(126);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    const rlimit descriptors{limit, limit};
    if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0) _exit(126);
    exec_program(kProgram, args);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// With few descriptors, every run either imports or fails with the system's reason on
// standard error, the old files kept, whichever call runs out: the library's open, the lock,
// a temp file, its stream's duplicate, the map's open, the spool file. (A runtime or an
// emulator that needs descriptors of its own may fail before the program runs at the lowest
// limits, and a sanitizer's runtime at any limit: such runs are passed over.)
TEST(PlistfeedFiles, FewDescriptorsGiveTheSystemsReason) {
  const std::string program = fs::path(kProgram).filename().string() + ": ";
  const std::string reason = ": Too many open files";
  for (const std::string& library : {kOneTrack, kOtherLayout}) {
    import_dir reference(library);
    ASSERT_EQ(reference.run({"library.xml", "out"}).status, 0);
    int refused = 0;
    int started_at = 0;
    for (int limit = 3; limit <= 24; ++limit) {
      SCOPED_TRACE(limit);
      import_dir run(library);
      write_file(run.out + "/" + kItems, "old items");
      write_file(run.out + "/" + kPlaylists, "old playlists");
      const int status = run_with_descriptor_limit({"library.xml", "out"}, run.dir.path,
                                                   static_cast<rlim_t>(limit));
      const std::string errors = run.errors();
      std::size_t program_lines = 0;
      for (const std::string_view line : text_lines(errors)) {
        if (!line.starts_with(program)) continue;
        ++program_lines;
        EXPECT_TRUE(line.ends_with(reason)) << line;
      }
      if (status != 0 && program_lines == 0 && started_at == 0) continue;  // did not start
      // A sanitizer's runtime takes descriptors of its own (its check of memory opens a pipe)
      // and fails for want of them: such a run tells nothing of the program's lines.
      if (errors.find("Sanitizer") != std::string::npos ||
          errors.find(": runtime error: ") != std::string::npos) {
        continue;
      }
      if (started_at == 0) started_at = limit;
      if (status == 0) {
        EXPECT_EQ(run.items(), reference.items());
        EXPECT_EQ(run.playlists(), reference.playlists());
        continue;
      }
      EXPECT_EQ(status, 255) << errors;
      EXPECT_EQ(program_lines, 1u) << errors;
      EXPECT_EQ(run.items(), "old items");
      EXPECT_EQ(run.playlists(), "old playlists");
      EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.items"));
      EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.playlists"));
      ++refused;
    }
    // The limits cover the run's descriptors: some run out, and the last one imports.
    EXPECT_GT(started_at, 0);
    EXPECT_GE(refused, 3);
  }
}

// ---------------------------------------------------------------------------------------
// Closed standard descriptors and a reader that went away.

// Runs the program in `cwd` with the descriptors in `closed` closed and the variables of
// `env` set, its standard error the file `errors_to` (in `cwd`) when one is named, and
// returns its wait status.
int run_with_closed(const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<int>& closed,
                    const std::vector<std::pair<std::string, std::string>>& env = {},
                    const std::string& errors_to = "") {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    if (!errors_to.empty()) {
      const int errors = open(errors_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (errors < 0 || dup2(errors, STDERR_FILENO) < 0) _exit(126);
    }
    for (const int fd : closed) close(fd);
    exec_program(kProgram, args);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(PlistfeedFiles, ClosedStandardDescriptorsTakeNoFile) {
  for (const std::vector<int>& closed :
       {std::vector<int>{0, 1, 2}, std::vector<int>{1}, std::vector<int>{0, 1}}) {
    import_dir run(kOneTrack);
    // The log file can not be opened, so the log stays on standard output.
    const int status =
        run_with_closed({"library.xml", "out", ".", "-logfile", "no/such/dir/log"}, run.dir.path,
                        closed);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.items(), kOneTrackItems);
    EXPECT_EQ(run.playlists(), kOneTrackPlaylists);
    // The first file the run opens is the lock: it must not have become standard output.
    EXPECT_EQ(read_file(run.out + "/temp/itunes.import.lock"), "");
  }
}

TEST(PlistfeedFiles, RunOutOfStorageKeepsTheFinalFiles) {
  const std::string preload = FAIL_ALLOC_LIBRARY;
  if (preload.empty()) GTEST_SKIP() << "no allocation-failure seam in this build";
  const std::string library = read_file(BUNDLED_SAMPLE);
  int failed = 0;
  int succeeded = 0;
  // The first allocations are the runtime's own, made before the program starts (among them
  // the reserve that exceptions are thrown from): the count starts after them.
  for (const int after : {3, 10, 30, 60, 100, 150, 200, 300, 500, 1000, 3000, 100000}) {
    SCOPED_TRACE(after);
    import_dir run(library);
    write_file(run.out + "/" + kItems, "old items");
    write_file(run.out + "/" + kPlaylists, "old playlists");
    const int status =
        run_with_closed({"library.xml", "out", ".", "-logfile", "log"}, run.dir.path, {},
                        {{"LD_PRELOAD", preload}, {"FAIL_ALLOC_AFTER", std::to_string(after)}});
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || code == 255) << code;
    EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.items"));
    EXPECT_FALSE(file_exists(run.out + "/temp/itunes.import.temp.playlists"));
    if (code == 255) {
      ++failed;
      EXPECT_EQ(run.items(), "old items");
      EXPECT_EQ(run.playlists(), "old playlists");
      const std::string log = run.log();
      if (!log.empty()) {
        EXPECT_NE(log.find("can not "), std::string::npos) << log;
      }
    } else {
      ++succeeded;
      parse_items(run.items());
      EXPECT_NE(run.items(), "old items");
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(succeeded, 0);
}

// Without a log file, a run out of storage says so on standard error.
TEST(PlistfeedFiles, RunOutOfStorageShowsTheReason) {
  const std::string preload = FAIL_ALLOC_LIBRARY;
  if (preload.empty()) GTEST_SKIP() << "no allocation-failure seam in this build";
  const std::string program = fs::path(kProgram).filename().string();
  int failed = 0;
  for (const int after : {10, 30, 100}) {
    SCOPED_TRACE(after);
    import_dir run(read_file(BUNDLED_SAMPLE));
    const int status =
        run_with_closed({"library.xml", "out"}, run.dir.path, {},
                        {{"LD_PRELOAD", preload}, {"FAIL_ALLOC_AFTER", std::to_string(after)}},
                        "errors");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != 255) continue;
    ++failed;
    EXPECT_EQ(run.errors(), program + ": can not write out/temp/itunes.import.temp.items: "
                                      "Cannot allocate memory\n");
  }
  EXPECT_GT(failed, 0);
}

TEST(PlistfeedFiles, ReaderThatWentAwayEndsNoRun) {
  import_dir run(kOneTrack);
  // The log file can not be opened, so the log lines go to standard output.
  const int status = run_with_unread_output(
      kProgram, {"library.xml", "out", ".", "-logfile", "no/such/dir/log"}, run.dir.path);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(run.items(), kOneTrackItems);
}

// ---------------------------------------------------------------------------------------
// One reading of the library: opened once, and read as the file that was opened.

// A library in another layout, its keys sorted (Playlists before Tracks): the one of
// kOneTrack's track and playlist.
const std::string kOneTrackSorted =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "  <key>Playlists</key>\n"
    "  <array>\n"
    "    <dict>\n"
    "      <key>Name</key>\n      <string>Mix</string>\n"
    "      <key>Playlist Items</key>\n"
    "      <array>\n"
    "        <dict>\n          <key>Track ID</key>\n          <integer>1</integer>\n        </dict>\n"
    "      </array>\n"
    "      <key>Playlist Persistent ID</key>\n      <string>P</string>\n"
    "    </dict>\n"
    "  </array>\n"
    "  <key>Tracks</key>\n"
    "  <dict>\n"
    "    <key>1</key>\n"
    "    <dict>\n"
    "      <key>Location</key>\n      <string>file://localhost/m/Song.mp3</string>\n"
    "      <key>Name</key>\n      <string>Song</string>\n"
    "      <key>Track ID</key>\n      <integer>1</integer>\n"
    "    </dict>\n"
    "  </dict>\n"
    "</dict>\n"
    "</plist>\n";

// Its items file: the properties in the order of the track's keys.
const std::string kOneTrackSortedItems = ">>>>\n0300213\n14004Song\n45001d\n3C00B/m/Song.mp3\n";

struct layout_library {
  const char* layout;
  const std::string* bytes;
  const std::string* items;
};

const layout_library kBothLayouts[] = {{"iTunes", &kOneTrack, &kOneTrackItems},
                                       {"sorted", &kOneTrackSorted, &kOneTrackSortedItems}};

// Runs the program on "library.xml" in `run` with the library watch preloaded
// (tests/watch_library.cc) and the variables of `env` set; returns its exit status.
int run_watched(const import_dir& run,
                const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::pair<std::string, std::string>> all = {{"LD_PRELOAD", WATCH_LIBRARY_LIBRARY},
                                                          {"WATCH_LIBRARY_NAME", "library.xml"}};
  all.insert(all.end(), env.begin(), env.end());
  const int status = run_with_closed({"library.xml", "out", ".", "-logfile", "log"}, run.dir.path,
                                     {}, all);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in the temp folder of an output directory but the run lock.
std::vector<std::string> temp_files(const import_dir& run) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(run.out + "/temp", error)) {
    const std::string name = entry.path().filename().string();
    if (name != "itunes.import.lock") names.push_back(name);
  }
  return names;
}

TEST(PlistfeedOneReading, OpensTheLibraryOnceAndNeverLooksItUpAgain) {
  if (std::string(WATCH_LIBRARY_LIBRARY).empty()) GTEST_SKIP() << "no library watch in this build";
  for (const layout_library& library : kBothLayouts) {
    SCOPED_TRACE(library.layout);
    import_dir run(*library.bytes);
    const std::string calls = run.dir / "calls";
    EXPECT_EQ(run_watched(run, {{"WATCH_LIBRARY_LOG", calls}}), 0);
    EXPECT_EQ(run.items(), *library.items);
    EXPECT_EQ(run.playlists(), kOneTrackPlaylists);
    EXPECT_EQ(read_file(calls), "open\n");
  }
}

// An application saves its library by renaming a new file over the old one: a run that
// meets such a save imports the file it opened, wholly.
TEST(PlistfeedOneReading, ALibraryRenamedOverWhileReadImportsAsTheOpenedFile) {
  if (std::string(WATCH_LIBRARY_LIBRARY).empty()) GTEST_SKIP() << "no library watch in this build";
  std::string next = kOneTrack;
  next.replace(next.find("Song</string>"), 4, "Next");
  next.replace(next.find("<string>Mix"), 11, "<string>New");
  for (const layout_library& library : kBothLayouts) {
    SCOPED_TRACE(library.layout);
    import_dir run(*library.bytes);
    write_file(run.dir / "next.xml", next);
    EXPECT_EQ(run_watched(run, {{"WATCH_LIBRARY_CHANGE", "rename:" + (run.dir / "next.xml")}}), 0);
    EXPECT_EQ(read_file(run.dir / "library.xml"), next);  // the rename was made
    EXPECT_EQ(run.items(), *library.items);
    EXPECT_EQ(run.playlists(), kOneTrackPlaylists);
    EXPECT_EQ(run.log(), import_log(*library.items, kOneTrackPlaylists));
  }
}

// A library that grows or shrinks in place while it is read is refused, in both layouts.
TEST(PlistfeedOneReading, ALibraryThatChangesSizeWhileReadIsRefused) {
  if (std::string(WATCH_LIBRARY_LIBRARY).empty()) GTEST_SKIP() << "no library watch in this build";
  for (const layout_library& library : kBothLayouts) {
    for (const std::string change : {"truncate", "append"}) {
      SCOPED_TRACE(std::string(library.layout) + ", " + change);
      import_dir run(*library.bytes);
      write_file(run.out + "/" + kItems, "old items");
      write_file(run.out + "/" + kPlaylists, "old playlists");
      EXPECT_EQ(run_watched(run, {{"WATCH_LIBRARY_CHANGE", change}}), 255);
      EXPECT_NE(read_file(run.dir / "library.xml"), *library.bytes);  // the change was made
      EXPECT_EQ(run.log(), refusal_log("changed while it was read"));
      EXPECT_EQ(run.items(), "old items");
      EXPECT_EQ(run.playlists(), "old playlists");
      EXPECT_EQ(temp_files(run), std::vector<std::string>{});
    }
  }
}

// ---------------------------------------------------------------------------------------
// The location map beside the library rewrites the paths of file tracks.

// One track of a library made for the map tests: its Location value as the library holds it,
// and lines that come before that Location line.
struct map_track {
  std::string location;
  std::string lines_before = "";
  std::string name = "";
};

// A library of `tracks`, ids 1 and up, named T1 and up unless they have a name of their own,
// all in one playlist.
std::string map_library(const std::vector<map_track>& tracks) {
  std::string library = "<plist version=\"1.0\">\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n";
  std::string items;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    const std::string name = tracks[i].name.empty() ? "T" + id : tracks[i].name;
    library += "\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" + id + "</integer>\n" +
               "\t\t\t<key>Name</key><string>" + name + "</string>\n" + tracks[i].lines_before +
               "\t\t\t<key>Location</key><string>" + tracks[i].location + "</string>\n" +
               "\t\t</dict>\n";
    items += "\t\t\t\t\t<key>Track ID</key><integer>" + id + "</integer>\n";
  }
  return library + "\t</dict>\n\t<key>Playlists</key>\n\t\t\t<key>Name</key><string>Mix</string>\n" +
         "\t\t\t<key>Playlist Persistent ID</key><string>P</string>\n" +
         "\t\t\t<key>Playlist Items</key>\n" + items + "</plist>\n";
}

// The Location values of an items file, in record order.
std::vector<std::string> item_locations(const std::string& items) {
  std::vector<std::string> locations;
  for (const item_record& record : parse_items(items)) {
    for (const auto& [id, value] : record) {
      if (id == 0x3C) locations.push_back(value);
    }
  }
  return locations;
}

const std::string kLogStart =
    "***** LOG INIT *****\nTIME PLUGIN:plistfeed: starting with (./library.xml) (out)\n";
// The last lines of a done import's log, which wrote `tracks` records and `playlists` blocks.
std::string log_end(std::size_t tracks, std::size_t playlists) {
  std::string end = "TIME PLUGIN:plistfeed: ./library.xml imported\nTIME PLUGIN:plistfeed: ";
  end.append(std::to_string(tracks)).append(" tracks, ");
  end.append(std::to_string(playlists)).append(" playlists written\n");
  return end;
}
const std::string kUrl = "\t\t\t<key>Track Type</key><string>URL</string>\n";
const std::string kProtected = "\t\t\t<key>Protected</key><true/>\n";

TEST(PlistfeedLocationMap, RewritesFileTrackPathsInItemsAndPlaylists) {
  std::string long_replacement = "/";
  long_replacement.append(1100, 'r').append("/");
  struct Case {
    const char* name;
    std::string map;
    std::vector<map_track> tracks;
    std::vector<std::string> items;      // the Location values written, in order
    std::vector<std::string> playlists;  // the entries of the playlist
    std::string log;                     // between the start and the end of the log
  } cases[] = {
      {"a Windows library, saved on Windows",
       "\xEF\xBB\xBF# Windows PC library, music now on the NAS\r\n"
       "C:/Users/me/Music/iTunes/iTunes Media/    /shares/music/\r\n"
       "U:/\t/shares/u/\r\n",
       {{"file://localhost/C:/Users/me/Music/iTunes/iTunes%20Media/Music/Band/01%20Song.mp3"},
        {"file://localhost/U:/Music/b.mp3"},
        {"file://localhost/D:/Music/c.mp3"}},
       {"/shares/music/Music/Band/01 Song.mp3", "/shares/u/Music/b.mp3", "D:/Music/c.mp3"},
       {"/shares/music/Music/Band/01 Song.mp3", "/shares/u/Music/b.mp3", "D:/Music/c.mp3"},
       "TIME PLUGIN:plistfeed: map ./plistfeed.map: 2 file tracks rewritten, 1 matched no rule "
       "(first: D:/Music/c.mp3)\n"},
      {"a share: the server name is gone, a backslash is no separator",
       "/media/  /data/media/\n/media\\more  /data/more/\n",
       {{"file://localhost//server/media/x.mp3"},
        {"file://localhost//server/media%5Cmore/z.mp3"},
        {"file://localhost//server/media%5Cother.mp3"}},
       {"/data/media/x.mp3", "/data/more/z.mp3", "/media\\other.mp3"},
       {"/data/media/x.mp3", "/data/more/z.mp3", "/media\\other.mp3"},
       "TIME PLUGIN:plistfeed: map ./plistfeed.map: 2 file tracks rewritten, 1 matched no rule "
       "(first: /media\\other.mp3)\n"},
      {"a Mac library on a volume mounted elsewhere",
       "/Users/me/Music/Music/Media.localized/  /volume2/Music/Media.localized/\n",
       {{"file:///Users/me/Music/Music/Media.localized/Music/Band/a.m4a"},
        {"file:///Users/me/Music/Music/Media.localized/Music/Cafe%CC%81/b.m4a"}},
       {"/volume2/Music/Media.localized/Music/Band/a.m4a",
        "/volume2/Music/Media.localized/Music/Cafe\xCC\x81/b.m4a"},
       {"/volume2/Music/Media.localized/Music/Band/a.m4a",
        "/volume2/Music/Media.localized/Music/Cafe\xCC\x81/b.m4a"},
       "TIME PLUGIN:plistfeed: map ./plistfeed.map: 2 file tracks rewritten, 0 matched no rule\n"},
      {"the longest prefix wins, of two equal ones the first",
       "/m/  /short/\n/m/deep/  /long/\n/m/deep/  /ignored/\n",
       {{"file://localhost/m/a.mp3"},
        {"file://localhost/m/deep/b.mp3"},
        {"file://localhost/m/deeper/c.mp3"},
        {"file://localhost/M/deep/d.mp3"}},
       {"/short/a.mp3", "/long/b.mp3", "/short/deeper/c.mp3", "/M/deep/d.mp3"},
       {"/short/a.mp3", "/long/b.mp3", "/short/deeper/c.mp3", "/M/deep/d.mp3"},
       "TIME PLUGIN:plistfeed: map ./plistfeed.map: 3 file tracks rewritten, 1 matched no rule "
       "(first: /M/deep/d.mp3)\n"},
      {"a map that matches nothing",
       "# the prefix is mistyped\n/Volumes/Musik/  /data/\n",
       {{"file://localhost/Volumes/Music/a.mp3"}, {"file://localhost/Volumes/Music/b.mp3"}},
       {"/Volumes/Music/a.mp3", "/Volumes/Music/b.mp3"},
       {"/Volumes/Music/a.mp3", "/Volumes/Music/b.mp3"},
       "TIME PLUGIN:plistfeed: map ./plistfeed.map: 0 file tracks rewritten, 2 matched no rule "
       "(first: /Volumes/Music/a.mp3)\n"},
      {"only file tracks: no URL, name or protected track; nothing over 1023 bytes",
       "/m/  /data/\nhttp://radio/  /no/\n./  /no/\n/long/  " + long_replacement + "\n",
       {{"file://localhost/m/a.mp3", "", "/m/name"},
        {"file://localhost/m/p.m4p", kProtected},
        {"http://radio/stream", kUrl},
        {"file://localhost/long/x.mp3"}},
       {"/data/a.mp3", "/long/x.mp3"},
       {"/data/a.mp3", "http://radio/stream", "/long/x.mp3"},
       "TIME PLUGIN:plistfeed: map ./plistfeed.map: 1 file tracks rewritten, 1 matched no rule "
       "(first: /long/x.mp3)\n"},
      {"malformed lines are reported and passed over",
       " /m/  /indented/\n/m/  /data/\n/x/\n/y/ \t\n",
       {{"file://localhost/m/a.mp3"}, {"file://localhost/x/b.mp3"}},
       {"/data/a.mp3", "/x/b.mp3"},
       {"/data/a.mp3", "/x/b.mp3"},
       "TIME [ERROR]PLUGIN:plistfeed: map ./plistfeed.map line 1: starts with a blank, rule "
       "ignored\n"
       "TIME [ERROR]PLUGIN:plistfeed: map ./plistfeed.map line 3: no separator, rule ignored\n"
       "TIME [ERROR]PLUGIN:plistfeed: map ./plistfeed.map line 4: empty replacement, rule "
       "ignored\n"
       "TIME PLUGIN:plistfeed: map ./plistfeed.map: 1 file tracks rewritten, 1 matched no rule "
       "(first: /x/b.mp3)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    import_dir run(map_library(c.tracks));
    write_file(run.dir / "plistfeed.map", c.map);
    const run_result result = run.run_default();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(item_locations(run.items()), c.items);
    EXPECT_EQ(parse_playlists(run.playlists()), c.playlists);
    EXPECT_EQ(run.playlists().find("#FILE:./library.xml\n"), 20u);
    std::string log = kLogStart;
    log += c.log;
    log += log_end(c.items.size(), c.playlists.empty() ? 0 : 1);
    EXPECT_EQ(run.log(), log);
  }
}

TEST(PlistfeedLocationMap, NamesAreNeverRewritten) {
  import_dir run(map_library({{"file://localhost/m/a.mp3", "", "/m/name"}}));
  write_file(run.dir / "plistfeed.map", "/m/  /data/\n");
  EXPECT_EQ(run.run({"library.xml", "out"}).status, 0);
  EXPECT_EQ(run.items(), ">>>>\n0300213\n45001d\n3C00B/data/a.mp3\n14007/m/name\n");
}

TEST(PlistfeedLocationMap, WithoutAMapFileNothingChanges) {
  // Files of other names and a map that is not beside the library are not read.
  import_dir run(kOneTrack);
  write_file(run.dir / "Plistfeed.map", "/m/  /no/\n");
  write_file(run.dir / "plistfeed.map.txt", "/m/  /no/\n");
  write_file(run.out + "/plistfeed.map", "/m/  /no/\n");
  EXPECT_EQ(run.run_default().status, 0);
  EXPECT_EQ(run.items(), kOneTrackItems);
  EXPECT_EQ(run.playlists(), kOneTrackPlaylists);
  EXPECT_EQ(run.log(), kLogStart + log_end(1, 1));

  make_dir(run.dir / "media/iTunes");
  write_file(run.dir / "media/iTunes/Library.xml", kOneTrack);
  write_file(run.dir / "plistfeed.map", "/m/  /no/\n");
  unlink((run.dir / "log").c_str());
  EXPECT_EQ(run.run({"iTunes/Library.xml", "out", "media", "-logfile", "log"}).status, 0);
  EXPECT_EQ(run.items(), kOneTrackItems);
  EXPECT_EQ(run.log().find("map"), std::string::npos) << run.log();

  // Beside the library it is read.
  write_file(run.dir / "media/iTunes/plistfeed.map", "/m/  /data/\n");
  unlink((run.dir / "log").c_str());
  EXPECT_EQ(run.run({"iTunes/Library.xml", "out", "media", "-logfile", "log"}).status, 0);
  EXPECT_EQ(item_locations(run.items()), std::vector<std::string>{"/data/Song.mp3"});
  EXPECT_NE(run.log().find("TIME PLUGIN:plistfeed: map media/iTunes/plistfeed.map: 1 file tracks "
                           "rewritten, 0 matched no rule\n"),
            std::string::npos)
      << run.log();
}

TEST(PlistfeedLocationMap, UnusableMapFilesLeaveTheImportAsItIs) {
  std::string many;
  for (int i = 0; i < 10001; ++i) many += "/p" + std::to_string(i) + "/  /m/\n";
  struct Case {
    const char* name;
    std::function<void(const std::string& map)> make;
    const char* problem;
  } cases[] = {
      {"a folder", [](const std::string& map) { make_dir(map); }, "is no regular file"},
      {"a FIFO", [](const std::string& map) { mkfifo(map.c_str(), 0600); }, "is no regular file"},
      {"a device",
       [](const std::string& map) { EXPECT_EQ(symlink("/dev/zero", map.c_str()), 0); },
       "is no regular file"},
      {"a link to nothing",
       [](const std::string& map) { EXPECT_EQ(symlink("nowhere", map.c_str()), 0); },
       "can not be read"},
      {"a file nobody may read",
       [](const std::string& map) {
         write_file(map, "/m/  /data/\n");
         chmod(map.c_str(), 0);
       },
       "can not be read"},
      {"over 1 MiB",
       [](const std::string& map) { write_file(map, "/m/  /data/\n" + std::string(1 << 20, '#')); },
       "is larger than 1 MiB"},
      {"over 10,000 rules",
       [&many](const std::string& map) { write_file(map, "/m/  /data/\n" + many); },
       "has more than 10000 rules"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    import_dir run(kOneTrack);
    c.make(run.dir / "plistfeed.map");
    if (std::string(c.name) == "a file nobody may read" &&
        access((run.dir / "plistfeed.map").c_str(), R_OK) == 0) {
      continue;  // the superuser reads it all the same
    }
    const run_result result = run.run_default();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(run.items(), kOneTrackItems);
    EXPECT_EQ(run.playlists(), kOneTrackPlaylists);
    EXPECT_EQ(run.log(), kLogStart + "TIME [ERROR]PLUGIN:plistfeed: map ./plistfeed.map " +
                             c.problem + ", no map used\n" + log_end(1, 1));
  }
}

// ---------------------------------------------------------------------------------------
// Real libraries from other projects, where they are at hand: properties instead of bytes.

// A library Location with "%XX" and "&#N;" decoded.
std::string decoded_location(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (raw.compare(i, 2, "&#") == 0 && raw.find(';', i) != std::string::npos) {
      const std::size_t semicolon = raw.find(';', i);
      out += static_cast<char>(std::stoi(raw.substr(i + 2, semicolon - i - 2)) & 0xFF);
      i = semicolon;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// Every file Location of the library that holds a "+" is written with it: its path never
// shows up with spaces in place of the plus signs, and such paths do appear.
void expect_plus_signs_kept(const std::string& library, const std::set<std::string>& written) {
  const std::string key = "<key>Location</key><string>";
  std::size_t with_plus = 0;
  std::size_t found = 0;
  for (std::size_t at = library.find(key); at != std::string::npos; at = library.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    const std::string raw = library.substr(start, library.find('<', start) - start);
    if (raw.find('+') == std::string::npos || raw.rfind("file:", 0) != 0) continue;
    ++with_plus;
    const std::string location = decoded_location(raw);
    std::string garbled = location;
    std::replace(garbled.begin(), garbled.end(), '+', ' ');
    for (const std::string& path : written) {
      if (location.ends_with(path)) ++found;
      EXPECT_FALSE(garbled.ends_with(path) && !location.ends_with(path)) << path;
    }
  }
  if (with_plus > 0) {
    EXPECT_GT(found, 0u);
  }
}

// The names of the lists marked as the library's own ("<key>Master</key><true/>"), as the
// file writes them: the Name line before each mark.
std::vector<std::string> master_list_names(const std::string& library) {
  std::vector<std::string> names;
  const std::string mark = "<key>Master</key><true/>";
  const std::string key = "<key>Name</key><string>";
  for (std::size_t at = library.find(mark); at != std::string::npos;
       at = library.find(mark, at + 1)) {
    const std::size_t name = library.rfind(key, at);
    if (name == std::string::npos) continue;
    const std::size_t start = name + key.size();
    names.push_back(library.substr(start, library.find('<', start) - start));
  }
  return names;
}

// Whatever language iTunes named the library's own list in, it gives no block.
TEST(PlistfeedSamples, TheLibrarysOwnListGivesNoBlock) {
  const std::vector<std::string> libraries = sample_libraries(SHARED_SAMPLES_DIR);
  if (libraries.empty()) GTEST_SKIP() << "no sample libraries at " << SHARED_SAMPLES_DIR;
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    const std::string bytes = read_file(library);
    import_dir run(bytes);
    ASSERT_EQ(run.run({"library.xml", "out"}).status, 0);
    const std::string playlists = run.playlists();
    for (const std::string& name : master_list_names(bytes)) {
      EXPECT_EQ(playlists.find("#NAME:" + name + "\n"), std::string::npos) << name;
    }
  }
}

TEST(PlistfeedSamples, RealLibrariesGiveConsistentFiles) {
  const std::vector<std::string> libraries = sample_libraries(SHARED_SAMPLES_DIR);
  if (libraries.empty()) GTEST_SKIP() << "no sample libraries at " << SHARED_SAMPLES_DIR;
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    import_dir run(read_file(library));
    EXPECT_EQ(run.run({"library.xml", "out"}).status, 0);
    std::set<std::string> local;
    for (const item_record& record : parse_items(run.items())) {
      ASSERT_FALSE(record.empty());
      EXPECT_EQ(record.front().first, 0x03);
      for (const auto& [id, value] : record) {
        if (id == 0x3C) local.insert(value);
      }
    }
    EXPECT_FALSE(local.empty());
    expect_plus_signs_kept(read_file(library), local);
    for (const std::string& location : parse_playlists(run.playlists())) {
      const bool url = location.find("://") != std::string::npos && location[0] != '/';
      EXPECT_TRUE(url || local.count(location) == 1) << location;
    }
  }
}

// The first piece that holds the Playlists key lies inside a track, in a library of another
// layout: the folder index is read from there on, in the laid-out text, as it is in the same
// library written by iTunes.
TEST(PlistfeedOtherLayout, PlaylistsKeyInATrackAsInTheItunesLayout) {
  const std::string other =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "  <key>Major Version</key>\n"
    "  <integer>1</integer>\n"
    "  <key>Tracks</key>\n"
    "  <dict>\n"
    "    <key>1</key>\n"
    "    <dict>\n"
    "      <key>Track ID</key>\n"
    "      <integer>1</integer>\n"
    "      <key>Name</key>\n"
    "      <string>One</string>\n"
    "      <key>Location</key>\n"
    "      <string>file://localhost/m/one.mp3</string>\n"
    "    </dict>\n"
    "    <key>2</key>\n"
    "    <dict>\n"
    "      <key>Track ID</key>\n"
    "      <integer>2</integer>\n"
    "      <key>Playlists</key>\n"
    "      <string>odd</string>\n"
    "      <key>Name</key>\n"
    "      <string>Two</string>\n"
    "      <key>Playlist Persistent ID</key>\n"
    "      <string>F1</string>\n"
    "      <key>Playlist Items</key>\n"
    "      <string>x</string>\n"
    "      <key>Location</key>\n"
    "      <string>file://localhost/m/two.mp3</string>\n"
    "    </dict>\n"
    "  </dict>\n"
    "  <key>Playlists</key>\n"
    "  <array>\n"
    "    <dict>\n"
    "      <key>Name</key>\n"
    "      <string>List</string>\n"
    "      <key>Playlist Persistent ID</key>\n"
    "      <string>P1</string>\n"
    "      <key>Parent Persistent ID</key>\n"
    "      <string>F1</string>\n"
    "      <key>Playlist Items</key>\n"
    "      <array>\n"
    "        <dict>\n"
    "          <key>Track ID</key>\n"
    "          <integer>1</integer>\n"
    "        </dict>\n"
    "        <dict>\n"
    "          <key>Track ID</key>\n"
    "          <integer>2</integer>\n"
    "        </dict>\n"
    "      </array>\n"
    "    </dict>\n"
    "  </array>\n"
    "</dict>\n"
    "</plist>\n";
  const std::string itunes =
    "<plist>\n"
    "<dict>\n"
    "\t<key>Major Version</key><integer>1</integer>\n"
    "\t<key>Tracks</key>\n"
    "\t<dict>\n"
    "\t\t<key>1</key>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Track ID</key><integer>1</integer>\n"
    "\t\t\t<key>Name</key><string>One</string>\n"
    "\t\t\t<key>Location</key><string>file://localhost/m/one.mp3</string>\n"
    "\t\t</dict>\n"
    "\t\t<key>2</key>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Track ID</key><integer>2</integer>\n"
    "\t\t\t<key>Playlists</key><string>odd</string>\n"
    "\t\t\t<key>Name</key><string>Two</string>\n"
    "\t\t\t<key>Playlist Persistent ID</key><string>F1</string>\n"
    "\t\t\t<key>Playlist Items</key><string>x</string>\n"
    "\t\t\t<key>Location</key><string>file://localhost/m/two.mp3</string>\n"
    "\t\t</dict>\n"
    "\t</dict>\n"
    "\t<key>Playlists</key>\n"
    "\t<array>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Name</key><string>List</string>\n"
    "\t\t\t<key>Playlist Persistent ID</key><string>P1</string>\n"
    "\t\t\t<key>Parent Persistent ID</key><string>F1</string>\n"
    "\t\t\t<key>Playlist Items</key>\n"
    "\t\t\t<array>\n"
    "\t\t\t\t<dict>\n"
    "\t\t\t\t\t<key>Track ID</key><integer>1</integer>\n"
    "\t\t\t\t</dict>\n"
    "\t\t\t\t<dict>\n"
    "\t\t\t\t\t<key>Track ID</key><integer>2</integer>\n"
    "\t\t\t\t</dict>\n"
    "\t\t\t</array>\n"
    "\t\t</dict>\n"
    "\t</array>\n"
    "</dict>\n"
    "</plist>\n";
  import_dir laid_out(other);
  import_dir written(itunes);
  ASSERT_EQ(laid_out.run({"library.xml", "out"}).status, 0);
  ASSERT_EQ(written.run({"library.xml", "out"}).status, 0);
  EXPECT_EQ(laid_out.items(), written.items());
  EXPECT_EQ(laid_out.playlists(), written.playlists());
  EXPECT_NE(laid_out.playlists().find("#NAME:Two/List\n"), std::string::npos)
      << laid_out.playlists();
}

}  // namespace
