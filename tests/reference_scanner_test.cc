// The fast line scan agrees with the plain reference (tests/reference_scanner.h) on every
// fixture library, on the bundled sample, on the real libraries where they are present,
// and on a table of lines made to part them.

#include "tests/reference_scanner.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

// The build has to define the macro as a string literal; the fixture and sample paths below are
// appended to it.
const std::string kSource = REFERENCE_SCANNER_SOURCE_DIR;

std::string difference_in_file(const std::string& path) {
  // 32 reopenings with 64 pieces after each, four times the defaults. The bytes must be those of
  // the file at `path`, since one side reads the file and the other the bytes.
  return scanner_difference(path, read_file(path), {32, 64});
}

// The fast scanner reads from a path, so the bytes are written out first; `dir` has to stay in
// scope until the comparison has returned.
std::string difference_in_bytes(const std::string& bytes) {
  scratch_dir dir;
  write_file(dir / "library.xml", bytes);
  return scanner_difference(dir / "library.xml", bytes, {8, 16});
}

TEST(ReferenceScanner, ReadsAsThePlainRulesSay) {
  const std::string bytes = std::string(1023, 'a') + std::string(5, 'b') + "\nx\0y\n";
  std::vector<std::string> texts;
  std::size_t at = 0;
  std::size_t line_offset = 0;
  // Both the end and the line offset carry over: the first piece stops at offset 1023 inside its
  // line, and the next call has to continue that line, not start a new one.
  while (const std::optional<reference_piece> piece =
             reference_next_piece(bytes, at, line_offset)) {
    texts.emplace_back(piece->text);
    at = piece->end;
    line_offset = piece->line_offset;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{std::string(1023, 'a'), "bbbbb\n", "x"}));
  // The order of the tests decides, not the position in the text: "</dict>" wins although Name
  // stands before it.
  EXPECT_EQ(reference_line_key("<key>Name</key></dict>", {line_key::dict_end, line_key::name}),
            line_key::dict_end);
  // A blank between the two tags breaks the match, while blanks before the slash inside the true
  // tag, tested further down, do not.
  EXPECT_EQ(reference_line_key("<key>Protected</key> <true/>", {line_key::protected_true}),
            line_key::none);
  EXPECT_EQ(reference_raw_value("<string>a</string><string>b</string>", "string"), "a");
  // "%4Z" stays as it is and "+" does not become a space. 321 is above 127, so it becomes the
  // UTF-8 bytes C5 81; "&#66" works without its semicolon, as 66 modulo 256.
  EXPECT_EQ(reference_decode("%41%4Z+&#321;x&#66", false), "A%4Z+\xC5\x81xB");
  // Here "%4Z" gives the byte 4 and the Z is consumed with it.
  EXPECT_EQ(reference_decode("%41%4Z+&#321;x&#66", true), std::string("A\x04+\xC5\x81xB"));
  // The "&" from "&amp;" is not read again, so "#38;" after it stays text.
  EXPECT_EQ(reference_decode("&amp;#38;&#x41;&#65;&#x;", false), "&#38;AA");
  EXPECT_EQ(reference_line_key("<key>Protected</key><true \t/>", {line_key::protected_true}),
            line_key::protected_true);
  EXPECT_EQ(reference_line_key("<key>Protected</key><true / >", {line_key::protected_true}),
            line_key::none);
  // The minimum is written as a difference because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(reference_parse_int(" -99999999999"), -2147483647 - 1);
}

TEST(ReferenceScanner, FastScannerAgreesOnEveryFixtureLibrary) {
  std::vector<std::string> libraries = {kSource + "/samples/library.xml"};
  for (const auto& entry :
       std::filesystem::directory_iterator(kSource + "/importers/plist/testdata")) {
    if (std::filesystem::exists(entry.path() / "library.xml")) {
      libraries.push_back(entry.path() / "library.xml");
    }
  }
  // Keeps the test from passing on a nearly empty fixture directory; the count includes the
  // bundled sample.
  ASSERT_GT(libraries.size(), 20u);
  for (const std::string& library : libraries) {
    EXPECT_EQ(difference_in_file(library), "") << library;
  }
}

TEST(ReferenceScanner, FastScannerAgreesOnTheSharedSampleLibraries) {
  const std::string dir = kSource + "/../shared/samples/itunes";
  const std::vector<std::string> libraries = sample_libraries(dir);
  if (libraries.empty()) GTEST_SKIP() << dir << " is not there";
  for (const std::string& library : libraries) {
    EXPECT_EQ(difference_in_file(library), "") << library;
  }
}

TEST(ReferenceScanner, FastScannerAgreesOnLinesMadeToPartThem) {
  // The 1018 blanks and "<key>" fill the first 1023 bytes, so the cut falls before "Name" and
  // neither piece holds the whole key string. The second copy checks that the count restarts after
  // a newline.
  const std::string key_at_cut = std::string(1018, ' ') + "<key>Name</key><string>cut</string>\n";
  // Among these, a value standing before its key is still the first on the line, so "before" is
  // taken, not "after". The 2046 y's make exactly two full pieces with no newline at the end, and
  // the 1023 x's leave their newline as a piece of its own.
  const std::vector<std::string> cases = {
      "\t\t<key>Name</key><string>A&#38;B%2b+</string>\n</plist>\n",
      "<string>before</string><key>Name</key><string>after</string>\n",
      "</dict><key>Track ID</key><integer>7</integer>\n",
      "<key>Rating</key><integer> -&#52;2</integer></dict>\n",
      "<key>Protected</key><true/></dict><key>Protected</key>\n",
      "<key><key>Name</key></key><string><string>x</string></string>\n",
      "<key>Name</key><string>a</string\n<string>b</string>\n",
      std::string("<key>Name</key><string>a\0b</string>\n<key>Track ID</key>\0</dict>\n", 60),
      "<key>Playlists</key>" + std::string(1100, 'p') + "<key>Name</key><string>z</string>\n",
      key_at_cut + key_at_cut,
      std::string(1023, 'x') + "\n" + std::string(2046, 'y'),
      "<key>Location</key><string>file://localhost/a%2</string>\r\n</plist> \t\r\n",
      "<date>2020-01-01T00:00:00Z</date><key>Date Modified</key><date></date>\n",
      "<key>Folder</key><true/><key>Playlist Items</key><integer>%31%3</integer>\n",
      "",
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(difference_in_bytes(bytes), "") << bytes.substr(0, 80);
  }
}

// Playlist items and tracks' heads in the usual shape, which are read at once, among runs in
// shapes near it, which are read piece by piece; a long line after them keeps them within a
// whole block.
TEST(ReferenceScanner, FastScannerAgreesOnRunsOfFixedLines) {
  // `id` goes in unchecked, so the cases can also pass signed, overlong and empty numbers.
  const auto item = [](const std::string& id) {
    return "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" + id +
           "</integer>\n\t\t\t\t</dict>\n";
  };
  const std::string tail = "\t\t\t<key>Name</key><string>" + std::string(1100, 'n') + "</string>\n";
  // The 1020 x's push the cut three tabs into the next item's first line, so its "<dict>" starts a
  // new piece after one tab. The length 46 keeps the zero byte after the 9, which hides the
  // closing tag from the piece's text.
  const std::vector<std::string> cases = {
      item("12") + item("0034") + item("99999999") + item("123456789") + item("-1") + item(""),
      item("5") + "\t\t\t\t<dict>\r\n\t\t\t\t\t<key>Track ID</key><integer>6</integer>\r\n" +
          "\t\t\t\t</dict>\r\n" + item("7"),
      item("8") + std::string("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>9\0", 46) +
          "</integer>\n\t\t\t\t</dict>\n" + item("10"),
      item("11") + "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>12</integer>\n" +
          "\t\t\t\t</dict><key>Name</key>\n" + item("13"),
      std::string(1020, 'x') + item("14") + item("15"),
      "\t\t<key>16</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>16</integer>\n" +
          item("16") + "\t\t<key>Playlists</key>\n\t\t<dict>\n" +
          "\t\t\t<key>Track ID</key><integer>17</integer>\n" +
          "\t\t<key>18</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>+18</integer>\n",
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(difference_in_bytes(bytes + tail), "") << bytes.substr(0, 80);
    // Without the tail the same runs reach the end of the file.
    EXPECT_EQ(difference_in_bytes(bytes), "") << bytes.substr(0, 80);
  }
}

}  // namespace
