#include "importers/plist/scan/plist_layout.h"

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/stop_request.h"
#include "tests/test_util.h"

namespace {

// Which layout a library of `bytes` is in.
std::optional<library_layout> layout_of(const std::string& bytes) {
  scratch_dir dir;
  write_file(dir / "lib.xml", bytes);
  library_file file;
  if (library_file_open((dir / "lib.xml").c_str(), file) != 0) return std::nullopt;
  return detect_library_layout(file);
}

// What came out of a library by the time the reading stopped. For a malformed library the text may
// break off part way, so it is worth comparing only where no malformation is expected. If the
// library cannot be opened, the defaults stay: no text and both flags false.
struct laid_out {
  std::string text;
  bool malformed = false;
  bool tracks_key = false;
};

// Lays out a library of `bytes`, read `room` bytes at a time, its held text spooled to a file
// or, without `spooled`, held in memory.
laid_out lay_out(const std::string& bytes, std::size_t room = 1 << 16, bool spooled = true) {
  scratch_dir dir;
  write_file(dir / "lib.xml", bytes);
  library_file file;
  EXPECT_EQ(library_file_open((dir / "lib.xml").c_str(), file), 0);
  const plist_layout_ptr layout = plist_layout_open(file, spooled ? dir / "spool" : "");
  // The spool file is removed as soon as it is made.
  struct no_spool_left {
    const scratch_dir& dir;
    ~no_spool_left() { EXPECT_FALSE(file_exists(dir / "spool")); }
  } check{dir};
  laid_out result;
  if (!layout) return result;
  std::vector<char> block(room);
  ssize_t n = 0;
  while ((n = plist_layout_read(*layout, block.data(), room)) > 0) {
    result.text.append(block.data(), static_cast<std::size_t>(n));
  }
  result.malformed = plist_layout_malformed(*layout);
  EXPECT_EQ(n == -1, result.malformed);
  result.tracks_key = plist_layout_met_tracks_key(*layout);
  return result;
}

// A stop request ends the reading of a library in another layout at its next block, as a
// read error does.
TEST(LibraryLayout, AStopRequestEndsTheReading) {
  struct forgotten_at_end {
    ~forgotten_at_end() { catch_stop_signals(); }  // the request is process-wide
  } forget;
  catch_stop_signals();
  scratch_dir dir;
  write_file(dir / "lib.xml",
             "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n"
             "  <key>Major Version</key>\n  <integer>1</integer>\n</dict>\n</plist>\n");
  library_file file;
  ASSERT_EQ(library_file_open((dir / "lib.xml").c_str(), file), 0);
  EXPECT_EQ(detect_library_layout(file), library_layout::other);
  kill(getpid(), SIGTERM);
  ASSERT_EQ(stop_signal(), SIGTERM);
  EXPECT_EQ(detect_library_layout(file), std::nullopt);
  const plist_layout_ptr layout = plist_layout_open(file);
  char block[64];
  EXPECT_EQ(plist_layout_read(*layout, block, sizeof block), -1);
  EXPECT_FALSE(plist_layout_malformed(*layout));
}

TEST(LibraryLayout, TheFirstKeyWithAScalarValueDecides) {
  const std::string head = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n";
  struct Case {
    std::string bytes;
    library_layout layout;
  } cases[] = {
      {head + "\t<key>Major Version</key><integer>1</integer>\n", library_layout::itunes},
      {head + "\t<key>Major Version</key><integer>1</integer>\r\n", library_layout::itunes},
      {head + "\t<key>Show</key><true />\n\t<key>A</key>\n<string>", library_layout::itunes},
      {head + "\t<key>Tracks</key>\n\t<dict>\n\t\t<key>Track ID</key><integer/>\n",
       library_layout::itunes},
      {head + "\t<key>Major Version</key>\n\t<integer>1</integer>\n", library_layout::other},
      {head + "  <key>Major Version</key>\r\n  <integer>1</integer>\r\n", library_layout::other},
      {head + "<key>A</key><string>x</string><key>B</key><string>y</string>",
       library_layout::other},
      // A key with a container's value is passed over, but it holds the line.
      {head + "<key>Tracks</key><dict><key>1</key><dict><key>Track ID</key><integer>1</integer>\n",
       library_layout::other},
      {head + "<key>Ma\njor</key><integer>1</integer>\n", library_layout::other},
      // Keys followed by text or by a tag with attributes are passed over.
      {head + "<key>A</key> x <string>y</string>\n<key>B</key>\n<real>1</real>",
       library_layout::other},
      {head + "<key>A</key><string id=\"1\">y</string>\n<key>B</key><date>x</date>\n",
       library_layout::itunes},
      // No key with a scalar value: read as iTunes' layout, which finds no library there.
      {"root:x:0:0:root:/root:/bin/bash\n", library_layout::itunes},
      {"<html><body><key>no end", library_layout::itunes},
      {"", library_layout::itunes},
      {head + "<key>A</key><dict/>\n</dict></plist>\n", library_layout::itunes},
  };
  for (const Case& c : cases) EXPECT_EQ(layout_of(c.bytes), c.layout) << c.bytes;
}

// A library as a sorted-keys writer saves it, with two-space indents, CRLF line ends, a
// comment, an empty string, an empty array and "<true />"; and the same laid out: the
// Playlists entry after every other one, which keep the file's order.
const std::string kSorted =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"http://x/PropertyList-1.0.dtd\">\r\n"
    "<plist version=\"1.0\">\r\n"
    "<dict>\r\n"
    "  <key>Features</key>\r\n  <integer>5</integer>\r\n"
    "  <key>Playlists</key>\r\n"
    "  <array>\r\n"
    "    <dict>\r\n"
    "      <key>All Items</key>\r\n      <true />\r\n"
    "      <key>Name</key>\r\n      <string>Mix &amp; Match</string>\r\n"
    "      <key>Playlist Items</key>\r\n"
    "      <array>\r\n"
    "        <dict>\r\n          <key>Track ID</key>\r\n          <integer>7</integer>\r\n"
    "        </dict>\r\n"
    "      </array>\r\n"
    "      <key>Playlist Persistent ID</key>\r\n      <string>P1</string>\r\n"
    "    </dict>\r\n"
    "  </array>\r\n"
    "  <!-- the tracks -->\r\n"
    "  <key>Tracks</key>\r\n"
    "  <dict>\r\n"
    "    <key>7</key>\r\n"
    "    <dict>\r\n"
    "      <key>Location</key>\r\n      <string>file://localhost/m/a.mp3</string>\r\n"
    "      <key>Name</key>\r\n      <string/>\r\n"
    "      <key>Track ID</key>\r\n      <integer>7</integer>\r\n"
    "      <key>Track Type</key>\r\n      <string>File</string>\r\n"
    "    </dict>\r\n"
    "  </dict>\r\n"
    "  <key>Zebra</key>\r\n  <array/>\r\n"
    "</dict>\r\n"
    "</plist>\r\n";

const std::string kSortedLaidOut =
    "<plist>\n"
    "<dict>\n"
    "\t<key>Features</key><integer>5</integer>\n"
    "\t<key>Tracks</key>\n"
    "\t<dict>\n"
    "\t\t<key>7</key>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Track ID</key><integer>7</integer>\n"
    "\t\t\t<key>Track Type</key><string>File</string>\n"
    "\t\t\t<key>Location</key><string>file://localhost/m/a.mp3</string>\n"
    "\t\t\t<key>Name</key><string></string>\n"
    "\t\t</dict>\n"
    "\t</dict>\n"
    "\t<key>Zebra</key>\n"
    "\t<array>\n"
    "\t</array>\n"
    "\t<key>Playlists</key>\n"
    "\t<array>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Name</key><string>Mix &amp; Match</string>\n"
    "\t\t\t<key>All Items</key><true/>\n"
    "\t\t\t<key>Playlist Persistent ID</key><string>P1</string>\n"
    "\t\t\t<key>Playlist Items</key>\n"
    "\t\t\t<array>\n"
    "\t\t\t\t<dict>\n"
    "\t\t\t\t\t<key>Track ID</key><integer>7</integer>\n"
    "\t\t\t\t</dict>\n"
    "\t\t\t</array>\n"
    "\t\t</dict>\n"
    "\t</array>\n"
    "</dict>\n"
    "</plist>\n";

TEST(PlistLayout, LaysOutAsItunesWritesTheSamePropertyList) {
  // Read in blocks of every size, from one byte on, the text is the same.
  for (const std::size_t room : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1} << 16}) {
    // With one byte of room, every tag and every moved entry is cut between calls, so the reader
    // has to resume at any point; the largest size takes the whole text in one call.
    const laid_out result = lay_out(kSorted, room);
    EXPECT_FALSE(result.malformed);
    EXPECT_TRUE(result.tracks_key);
    EXPECT_EQ(result.text, kSortedLaidOut) << room;
  }
  EXPECT_EQ(layout_of(kSorted), library_layout::other);
  // Laid-out text must itself be detected as iTunes' layout, or the scanner could not read it.
  EXPECT_EQ(layout_of(kSortedLaidOut), library_layout::itunes);
}

TEST(PlistLayout, WithoutLineBreaksTheSame) {
  std::string one_line;
  bool blank_run = false;
  for (const char c : kSorted) {
    // Blanks between elements go; those inside values stay (the values here have none but
    // the one in "Mix & Match").
    const bool blank = c == ' ' || c == '\r' || c == '\n';
    // Blanks are dropped only right after a ">" or at the very start. Those in "Mix &amp; Match"
    // follow "x" and ";", and the one in "<true />" follows "e", so they stay. The test for an
    // empty string comes first because back() needs a character.
    if (blank && (one_line.empty() || one_line.back() == '>')) {
      blank_run = true;
      continue;
    }
    if (blank_run && c != '<' && !one_line.empty() && one_line.back() == '>') one_line += ' ';
    blank_run = false;
    one_line += c;
  }
  // Without this the comparison could pass on input that still had its line breaks.
  ASSERT_EQ(one_line.find('\n'), std::string::npos);
  const laid_out result = lay_out(one_line);
  EXPECT_FALSE(result.malformed);
  EXPECT_EQ(result.text, kSortedLaidOut);
}

// Playlists entries follow every other top-level entry, which keep their order: the reading
// reads the file once and lays out what it reads, holding back only the Playlists entries.
TEST(PlistLayout, MovesRepeatedKeysWithBothAndKeepsBytesAsWritten) {
  const laid_out result = lay_out(
      "<plist><dict>"
      "<key>Tracks</key><dict><key>1</key><dict>"
      "<key>Track Type</key><string>URL</string><key>X</key><false></false>"
      "<key>Track ID</key><integer>1</integer><key>Track ID</key><integer>2</integer>"
      "</dict></dict>"
      "<key>Playlists</key><array/>"
      "<key>Tracks</key><dict/>"
      "<key>A</key><data>\n  AQI=\n</data>"
      "<key>Name &#38; more</key><string>a&#10;b\r\nc%20</string>"
      "</dict></plist>");
  EXPECT_FALSE(result.malformed);
  EXPECT_EQ(result.text,
            "<plist>\n<dict>\n"
            "\t<key>Tracks</key>\n\t<dict>\n"
            "\t\t<key>1</key>\n\t\t<dict>\n"
            "\t\t\t<key>Track ID</key><integer>1</integer>\n"
            "\t\t\t<key>Track ID</key><integer>2</integer>\n"
            "\t\t\t<key>Track Type</key><string>URL</string>\n"
            "\t\t\t<key>X</key><false/>\n"
            "\t\t</dict>\n\t</dict>\n"
            "\t<key>Tracks</key>\n\t<dict>\n\t</dict>\n"
            "\t<key>A</key><data>\n  AQI=\n</data>\n"
            "\t<key>Name &#38; more</key><string>a&#10;b\r\nc%20</string>\n"
            "\t<key>Playlists</key>\n\t<array>\n\t</array>\n"
            "</dict>\n</plist>\n");
}

// Playlists larger than the runs of the spool file, before the tracks, and a playlist's
// items larger still, before its other keys: laid out the same through the spool file as
// in memory, and after the tracks.
TEST(PlistLayout, LargePlaylistsBeforeTheTracksAreSpooledAndLaidOutAfterThem) {
  std::string items;
  for (int i = 0; i < 40000; ++i) {
    items += "<dict><key>Track ID</key><integer>" + std::to_string(i) + "</integer></dict>\n";
  }
  std::string bytes = "<plist><dict><key>Playlists</key><array>";
  for (const char* name : {"A", "B", "C"}) {
    bytes += std::string("<dict><key>Playlist Items</key><array>") + items +
             "</array><key>Name</key><string>" + name + "</string></dict>";
  }
  bytes += "</array><key>Tracks</key><dict><key>1</key><dict><key>Track ID</key><integer>1"
           "</integer></dict></dict></dict></plist>";
  const laid_out spooled = lay_out(bytes);
  const laid_out held = lay_out(bytes, 1 << 16, false);
  EXPECT_FALSE(spooled.malformed);
  EXPECT_GT(spooled.text.size(), 8u << 20);
  EXPECT_EQ(spooled.text, held.text);
  const std::size_t tracks = spooled.text.find("\t<key>Tracks</key>\n");
  const std::size_t playlists = spooled.text.find("\t<key>Playlists</key>\n");
  ASSERT_NE(tracks, std::string::npos);
  ASSERT_NE(playlists, std::string::npos);
  EXPECT_LT(tracks, playlists);
  const std::size_t b = spooled.text.find("\t\t\t<key>Name</key><string>B</string>\n");
  ASSERT_NE(b, std::string::npos);
  EXPECT_EQ(spooled.text.compare(b + 37, 32, "\t\t\t<key>Playlist Items</key>\n\t\t\t"), 0);
  EXPECT_TRUE(spooled.text.ends_with("\t\t</dict>\n\t</array>\n</dict>\n</plist>\n"));
}

// A held playlist's usual items, held by their values, come back where they stood among
// items of other shapes, at their own indents, however the text is read.
TEST(PlistLayout, HeldItemsComeBackWhereTheyStood) {
  const std::string bytes =
      "<plist><dict><key>Playlists</key><array><dict><key>Playlist Items</key><array>"
      "<dict><key>Track ID</key><integer>1</integer></dict>\n"
      "<dict><key>Track ID</key><integer>2</integer><key>X</key><true/></dict>\n"
      "<dict> <key>Track ID</key>\n <integer>3</integer> </dict>\n"
      "<array><dict><key>Track ID</key><integer>4</integer></dict></array>"
      "</array><key>Name</key><string>P</string></dict></array>"
      "<key>Tracks</key><dict/></dict></plist>\n";
  const std::string item = "<dict>\n\t\t\t\t\t<key>Track ID</key><integer>";
  const std::string expected =
      "<plist>\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n\t</dict>\n"
      "\t<key>Playlists</key>\n\t<array>\n\t\t<dict>\n"
      "\t\t\t<key>Name</key><string>P</string>\n"
      "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n"
      "\t\t\t\t" + item + "1</integer>\n\t\t\t\t</dict>\n"
      "\t\t\t\t" + item + "2</integer>\n\t\t\t\t\t<key>X</key><true/>\n\t\t\t\t</dict>\n"
      "\t\t\t\t" + item + "3</integer>\n\t\t\t\t</dict>\n"
      "\t\t\t\t<array>\n\t\t\t\t\t<dict>\n\t\t\t\t\t\t<key>Track ID</key><integer>4</integer>\n"
      "\t\t\t\t\t</dict>\n\t\t\t\t</array>\n"
      "\t\t\t</array>\n\t\t</dict>\n\t</array>\n</dict>\n</plist>\n";
  for (const std::size_t room : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
    const laid_out result = lay_out(bytes, room);
    EXPECT_FALSE(result.malformed);
    EXPECT_EQ(result.text, expected) << room;
  }
}

// Name goes from fourth place to first and Folder from first to next to last, while the two keys
// between keep their order. An array element that is no dictionary passes through in its place,
// indented like the playlists.
TEST(PlistLayout, PlaylistsKeepNameFirstAndFolderAndItemsLast) {
  const laid_out result = lay_out(
      "<plist><dict><key>Playlists</key><array><dict>"
      "<key>Folder</key><true/><key>Playlist Items</key><array/>"
      "<key>Movies</key><true/><key>Name</key><string>N</string>"
      "<key>Parent Persistent ID</key><string>F</string>"
      "</dict><string>not a playlist</string></array></dict></plist>");
  EXPECT_FALSE(result.malformed);
  EXPECT_FALSE(result.tracks_key);
  EXPECT_EQ(result.text,
            "<plist>\n<dict>\n\t<key>Playlists</key>\n\t<array>\n\t\t<dict>\n"
            "\t\t\t<key>Name</key><string>N</string>\n"
            "\t\t\t<key>Movies</key><true/>\n"
            "\t\t\t<key>Parent Persistent ID</key><string>F</string>\n"
            "\t\t\t<key>Folder</key><true/>\n"
            "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n\t\t\t</array>\n"
            "\t\t</dict>\n\t\t<string>not a playlist</string>\n\t</array>\n</dict>\n</plist>\n");
}

// A track's key and the "<dict>" after it, of the usual shape or not: the same lines, and the
// track's keys put in order.
TEST(PlistLayout, TracksOfEveryKeyShapeAreLaidOutAlike) {
  struct track_case {
    std::string key;     // the bytes of the key
    std::string before;  // what stands between the key and the track's "<dict>"
  };
  const track_case cases[] = {
      {"12", "\n\t\t"},                            // the usual shape
      {"12", ""},                                  // no blanks
      {"12", std::string(70, ' ')},                // more blanks than are looked at
      {"a1", "\n"},                                // a key of more than digits
      {"1234567890123456789012345678901", "\n"},  // a key longer than is looked at
      {"12", "<!-- c -->"},                        // a comment
  };
  // The library goes on well past the track, so that the reading has it whole at hand.
  const std::string tail = "<key>Z</key><string>" + std::string(200, 'z') + "</string>";
  for (const track_case& c : cases) {
    const std::string track = "<key>Name</key><string>A</string><key>Track ID</key><integer>12</integer>";
    const std::string bytes = "<plist><dict><key>Tracks</key><dict><key>" + c.key + "</key>" + c.before +
                              "<dict>" + track + "</dict><key>7</key>\n<dict>" + track + "</dict>\n" +
                              "<key>5</key>\n<dict/><key>6</key><true/></dict>" +
                              tail + "</dict></plist>";
    const laid_out result = lay_out(bytes);
    EXPECT_FALSE(result.malformed) << c.key << c.before;
    EXPECT_EQ(result.text, "<plist>\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n\t\t<key>" + c.key +
                               "</key>\n\t\t<dict>\n"
                               "\t\t\t<key>Track ID</key><integer>12</integer>\n"
                               "\t\t\t<key>Name</key><string>A</string>\n\t\t</dict>\n"
                               "\t\t<key>7</key>\n\t\t<dict>\n"
                               "\t\t\t<key>Track ID</key><integer>12</integer>\n"
                               "\t\t\t<key>Name</key><string>A</string>\n\t\t</dict>\n"
                               "\t\t<key>5</key>\n\t\t<dict>\n\t\t</dict>\n"
                               "\t\t<key>6</key><true/>\n\t</dict>\n"
                               "\t" + tail + "\n</dict>\n</plist>\n")
        << c.key << c.before;
  }
  // A track's key with no value, or a second key in its place.
  for (const std::string value : {"<key>13</key><dict></dict>", "</dict>"}) {
    const std::string bytes = "<plist><dict><key>Tracks</key><dict><key>12</key>\n" + value + "</dict>" + tail +
                              "</dict></plist>";
    EXPECT_TRUE(lay_out(bytes).malformed) << value;
  }
}

// Recursion this deep would be likely to overflow the stack. The cap on tabs also bounds the
// output: with one tab for each level, the opening and closing lines together would hold about ten
// billion tabs.
TEST(PlistLayout, DeepNestingIsReadWithoutRecursionAndIndentsAtMostEightTabs) {
  constexpr int kDepth = 100000;
  std::string bytes = "<plist>";
  for (int i = 0; i < kDepth; ++i) bytes += "<array>";
  bytes += "<string>deep</string>";
  for (int i = 0; i < kDepth; ++i) bytes += "</array>";
  bytes += "</plist>";
  const laid_out result = lay_out(bytes);
  EXPECT_FALSE(result.malformed);
  // The line breaks on both sides pin the count to exactly eight tabs; the next check rules out
  // nine in a row on the array lines as well.
  EXPECT_NE(result.text.find("\n\t\t\t\t\t\t\t\t<string>deep</string>\n"), std::string::npos);
  EXPECT_EQ(result.text.find("\t\t\t\t\t\t\t\t\t"), std::string::npos);
}

TEST(PlistLayout, TellsWhatIsNoWellFormedPropertyList) {
  const std::string ok = "<plist><dict><key>A</key><string>x</string></dict></plist>\n";
  ASSERT_FALSE(lay_out(ok).malformed);
  const std::string cases[] = {
      "<plist><dict>x<key>A</key><string>x</string></dict></plist>",   // text between
      "<plist><dict><key>A</key><string>x</string></dict>&amp;</plist>",
      "<plist><dict><key>A</key><string>x</string></dict>",            // left open
      "<plist><dict><key>A</key><string>x</string></dict></dict></plist>",  // closed twice
      "</dict><plist><dict></dict></plist>",                          // closed, never open
      "<plist><dict><key>A</key></dict></plist>",                     // key without value
      "<plist><dict><string>x</string></dict></plist>",               // value without key
      "<plist><dict><key>A</key><key>B</key><true/></dict></plist>",
      "<plist><array><key>A</key></array></plist>",                   // key outside a dict
      "<plist><key>A</key><string>x</string></plist>",
      "<plist><dict><key>A</key><str>x</str></dict></plist>",         // unknown name
      "<plist><dict><key>A</key><String>x</String></dict></plist>",   // names are cased
      "<plist><dict><key>A</key><string>x<!-- c -->y</string></dict></plist>",
      "<plist><dict><key>A<b/></key><string>x</string></dict></plist>",
      "<plist><dict><key>A</key><string><![CDATA[x</string></dict></plist>",  // never closed
      "<plist><dict><key><![CDATA[A</key><string>x</string></dict></plist>",
      "<plist><dict><key>A</key><string><![CDATA[x]></string></dict></plist>]]>",
      "<plist><![CDATA[x]]><dict/></plist>",                          // between elements
      "<plist><dict><key>A</key><![CDATA[x]]><string>x</string></dict></plist>",
      "<plist><dict><key>A</key><true><![CDATA[]]></true></dict></plist>",
      "<plist><dict><key>A</key><string><![cdata[x]]></string></dict></plist>",
      "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><dict/></plist>",   // internal subset
      "<plist><!DOCTYPE plist><dict/></plist>",
      "<plist><dict/></plist><dict/>",                                // after the plist
      "<plist><dict/></plist>x",
      "<plist><dict/></plist><?pi x?>",
      "<plist><dict/></plist><plist/>",
      "<plist><dict><key>A</key><true>x</true></dict></plist>",
      "<plist><dict><key>A</key><true> </true></dict></plist>",       // not even blanks
      "<plist><array><false>\n</false></array></plist>",
      "<plist><dict><key>A</key><true%/></dict></plist>",             // tags as XML writes them
      "<plist\"\"><dict/></plist>",
      "<plist a=\"1\"b=\"2\"><dict/></plist>",
      "<plist a><dict/></plist>",
      "<plist a=1><dict/></plist>",
      "<plist a=\"<\"><dict/></plist>",
      "<plist><dict / ></plist>",
      "<plist><dict/></plist%>",
      "<plist><dict><key>A</key><string>x</integer></dict></plist>",
      "<plist><dict/>",
      "",
  };
  for (const std::string& bytes : cases) EXPECT_TRUE(lay_out(bytes).malformed) << bytes;
  // Blanks and comments after the plist element, processing instructions and attributes
  // anywhere else, and a closing tag with blanks are fine.
  EXPECT_FALSE(lay_out("<?a b?><plist a='>' b=\"/>\"><dict ><?pi?><key>A</key ><string>x"
                       "</string\t></dict></plist> <!-- end -->\n\n")
                   .malformed);
  EXPECT_FALSE(lay_out("<plist\ta = \"1\"\n b='\"'><array><true></true><false ></false >"
                       "<true\n/></array></plist>")
                   .malformed);
}

// A CDATA section in a key or scalar value is laid out as its text, "&", "<" and ">" as
// references, joined with the text around it: an empty one, two that split a "]]>", one that
// holds markup, and one longer than a block of the reading.
TEST(PlistLayout, LaysOutCdataAsText) {
  const std::string longer(300000, 'x');
  const laid_out result = lay_out(
      "<plist><dict>\n<key>A<![CDATA[ & ]]></key>\n<string>x<![CDATA[<a&b>]]>y</string>\n"
      "<key>B</key>\n<string><![CDATA[]]></string>\n"
      "<key>C</key>\n<string><![CDATA[a]]]]><![CDATA[>b]] ]]></string>\n"
      "<key><![CDATA[Tracks]]></key>\n<dict/>\n"
      "<key>D</key>\n<integer><![CDATA[1]]>2</integer>\n"
      "<key>F</key><string><![CDATA[a</string><!-- b -->]]></string>\n"
      "<key>E</key>\n<string><![CDATA[" + longer + "&]]></string>\n"
      "</dict></plist>\n");
  ASSERT_FALSE(result.malformed);
  EXPECT_TRUE(result.tracks_key);
  EXPECT_EQ(result.text,
            "<plist>\n<dict>\n"
            "\t<key>A &amp; </key><string>x&lt;a&amp;b&gt;y</string>\n"
            "\t<key>B</key><string></string>\n"
            "\t<key>C</key><string>a]]&gt;b]] </string>\n"
            "\t<key>Tracks</key>\n\t<dict>\n\t</dict>\n"
            "\t<key>D</key><integer>12</integer>\n"
            "\t<key>F</key><string>a&lt;/string&gt;&lt;!-- b --&gt;</string>\n"
            "\t<key>E</key><string>" + longer + "&amp;</string>\n"
            "</dict>\n</plist>\n");
}

}  // namespace
