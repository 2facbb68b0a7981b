// The re-saving of a library in other writers' layouts (tests/plist_resave.h): the reader
// reads a property list as an XML parser does, and each writer writes what its tool writes.
// The sorted and etree files of the layouts case were written by Python's plistlib and
// xml.etree themselves, so the writers are held to the tools' own bytes.

#include "tests/plist_resave.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

// The path ends with a slash, so a file name is appended to it as it stands.
const std::string kLayoutsCase = std::string(PLIST_TESTDATA_DIR) + "/layouts/";

// Returns a reference into `result`, so the result has to outlive its use; the tests keep it in a
// named variable. A failed read is recorded with the reader's error and an empty document is
// returned, so the caller goes on running and must check the number of children before it indexes
// them.
const plist_document& read_ok(const plist_read_result& result) {
  EXPECT_TRUE(result.document.has_value()) << result.error;
  // Static, so that the reference returned for a failed read still holds after the call.
  static const plist_document empty;
  return result.document ? *result.document : empty;
}

TEST(PlistResave, WritersWriteTheLayoutsCaseFiles) {
  const plist_read_result library = read_plist(read_file(kLayoutsCase + "library.xml"));
  // Each layout is compared with the file that carries its name, such as
  // library.two-space-crlf.xml. A layout added to kAllLayouts therefore needs such a file in the
  // directory.
  for (const resave_layout layout : kAllLayouts) {
    SCOPED_TRACE(layout_name(layout));
    const std::string expected =
        read_file(kLayoutsCase + "library." + std::string(layout_name(layout)) + ".xml");
    // Ends the whole test at an expected file without content, so the layouts after it are not
    // compared in that run.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(write_plist(read_ok(library), layout), expected);
  }
}

// Holds what the layouts treat differently: keys out of order (b, a, e, d, c), a byte order mark,
// an empty string, a dict with nothing but a line break in it, an integer written "+007", base64
// data on a line of its own, and a letter above 127.
const std::string kSmall =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>b</key><string>R&#38;B &lt;x&gt; Don&#39;t caf\xC3\xA9</string>\n"
    "\t<key>a</key><true/>\n"
    "\t<key>e</key><string></string>\n"
    "\t<key>d</key><dict>\n"
    "\t</dict>\n"
    "\t<key>c</key><array>\n"
    "\t\t<integer>+007</integer>\n"
    "\t\t<false/>\n"
    "\t\t<data>\n"
    "\t\tAAEC\n"
    "\t\t</data>\n"
    "\t</array>\n"
    "</dict>\n"
    "</plist>\n";

// Compares the whole output, so indents, line ends and the end of the file count too. The integer
// shows the difference in values: sorted writes 7, the others keep "+007". The dict holding a line
// break stays so in etree and is written as empty by the others.
TEST(PlistResave, EachLayoutWritesItsForms) {
  // Shared by sorted, separate_lines and cdata. The other layouts differ here: two_space_crlf has
  // "utf-8" in small letters and CR LF, one_line has no line breaks, and etree starts at the plist
  // element.
  const std::string prolog =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  struct Case {
    resave_layout layout;
    std::string written;
  } cases[] = {
      {resave_layout::sorted,
       prolog +
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>a</key>\n\t<true/>\n"
           "\t<key>b</key>\n\t<string>R&amp;B &lt;x&gt; Don't caf\xC3\xA9</string>\n"
           "\t<key>c</key>\n\t<array>\n\t\t<integer>7</integer>\n\t\t<false/>\n"
           "\t\t<data>\n\t\tAAEC\n\t\t</data>\n\t</array>\n"
           "\t<key>d</key>\n\t<dict/>\n"
           "\t<key>e</key>\n\t<string></string>\n"
           "</dict>\n</plist>\n"},
      {resave_layout::separate_lines,
       prolog +
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>b</key>\n\t<string>R&amp;B &lt;x&gt; Don't caf\xC3\xA9</string>\n"
           "\t<key>a</key>\n\t<true />\n"
           "\t<key>e</key>\n\t<string/>\n"
           "\t<key>d</key>\n\t<dict/>\n"
           "\t<key>c</key>\n\t<array>\n\t\t<integer>+007</integer>\n\t\t<false />\n"
           "\t\t<data>AAEC</data>\n\t</array>\n"
           "</dict>\n</plist>\n"},
      {resave_layout::two_space_crlf,
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
       "<plist version=\"1.0\">\r\n  <dict>\r\n"
       "    <key>b</key>\r\n    <string>R&amp;B &lt;x&gt; Don't caf\xC3\xA9</string>\r\n"
       "    <key>a</key>\r\n    <true/>\r\n"
       "    <key>e</key>\r\n    <string/>\r\n"
       "    <key>d</key>\r\n    <dict/>\r\n"
       "    <key>c</key>\r\n    <array>\r\n      <integer>+007</integer>\r\n"
       "      <false/>\r\n      <data>AAEC</data>\r\n    </array>\r\n"
       "  </dict>\r\n</plist>\r\n"},
      {resave_layout::one_line,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
       "<plist version=\"1.0\"><dict>"
       "<key>b</key><string>R&amp;B &lt;x&gt; Don't caf\xC3\xA9</string>"
       "<key>a</key><true/><key>e</key><string></string><key>d</key><dict></dict>"
       "<key>c</key><array><integer>+007</integer><false/><data>AAEC</data></array>"
       "</dict></plist>"},
      {resave_layout::etree,
       "<plist version=\"1.0\">\n<dict>\n"
       "\t<key>b</key><string>R&amp;B &lt;x&gt; Don't caf&#233;</string>\n"
       "\t<key>a</key><true />\n"
       "\t<key>e</key><string />\n"
       "\t<key>d</key><dict>\n\t</dict>\n"
       "\t<key>c</key><array>\n\t\t<integer>+007</integer>\n\t\t<false />\n"
       "\t\t<data>\n\t\tAAEC\n\t\t</data>\n\t</array>\n"
       "</dict>\n</plist>"},
      {resave_layout::cdata,
       prolog +
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>b</key>\n\t<string><![CDATA[R&B <x> Don't caf\xC3\xA9]]></string>\n"
           "\t<key>a</key>\n\t<true/>\n"
           "\t<key>e</key>\n\t<string></string>\n"
           "\t<key>d</key>\n\t<dict/>\n"
           "\t<key>c</key>\n\t<array>\n\t\t<integer>+007</integer>\n\t\t<false/>\n"
           "\t\t<data>AAEC</data>\n\t</array>\n"
           "</dict>\n</plist>\n"},
  };
  // Read once for all the cases: write_plist takes the document as const, so one layout's output
  // can not change the next one's input.
  const plist_read_result small = read_plist(kSmall);
  for (const Case& c : cases) {
    SCOPED_TRACE(layout_name(c.layout));
    EXPECT_EQ(write_plist(read_ok(small), c.layout), c.written);
    EXPECT_EQ(layout_keeps_key_order(c.layout), c.layout != resave_layout::sorted);
  }
}

// One input mixes CR LF and a lone CR, an attribute in single quotes, decimal and hexadecimal
// references, a CDATA section, and comments before, between, inside and after the elements.
TEST(PlistResave, ReaderDecodesAsAnXmlParserDoes) {
  const plist_read_result read = read_plist(
      "<?xml version=\"1.0\"?>\r\n<!DOCTYPE plist SYSTEM \"x.dtd\">\r\n<!-- saved -->\r\n"
      "<plist version='1.0'><dict>\r\n"
      "<key>&amp;&lt;&gt;&quot;&apos;</key><string>a&#38;b&#x41;&#233;&#x1F3B5;\r\nc\rd</string>"
      "<!-- between --><?pi x?>\r\n"
      "<key>cdata</key><string>x<![CDATA[<&>]]><!-- c -->y</string>"
      "<key>empty</key><string/>"
      "<key>t</key><true />"
      "</dict></plist>\r\n<!-- after -->\r\n");
  const plist_document& document = read_ok(read);
  // Has to stop here when the read failed, as the empty document from read_ok has no child to
  // refer to.
  ASSERT_EQ(document.root.children.size(), 1u);
  const plist_element& dict = document.root.children[0];
  EXPECT_EQ(document.root.attributes,
            (std::vector<std::pair<std::string, std::string>>{{"version", "1.0"}}));
  // Four keys and their values stand in turn in one list, so even indexes are keys and odd ones
  // values: children[5] is the value of "empty" and children[7] that of "t".
  ASSERT_EQ(dict.children.size(), 8u);
  EXPECT_EQ(dict.children[0].text, "&<>\"'");
  // &#x41; becomes "A", &#233; the two bytes C3 A9 and &#x1F3B5; the four bytes F0 9F 8E B5. The
  // CR LF gives one line feed, not two, and the lone CR gives one as well.
  EXPECT_EQ(dict.children[1].text, "a&bA\xC3\xA9\xF0\x9F\x8E\xB5\nc\nd");
  EXPECT_EQ(dict.children[0].before, "\n");
  // The comment and the processing instruction in front of this key leave nothing behind; what is
  // kept is the CR LF after them, read as a line feed.
  EXPECT_EQ(dict.children[2].before, "\n");
  // A CDATA section joins the text around it with its "<", "&" and ">" taken literally, and a
  // comment inside a string splits nothing: "x", "<&>" and "y" make one text.
  EXPECT_EQ(dict.children[3].text, "x<&>y");
  EXPECT_EQ(dict.children[5].text, "");
  EXPECT_EQ(dict.children[7].name, "true");
  EXPECT_EQ(dict.before_end, "");
}

// The CDATA writer writes a text holding "&" or "<" as a section, a key too, and splits a
// "]]>" across two; a text with a CR, or with ">" alone, as plain text.
TEST(PlistResave, CdataWriterWritesSections) {
  // In the third case the text is "a]]>b&" once decoded: the first section takes "a]]" and the
  // next one starts with ">". In the last case the CR is given as &#13; since a CR standing in the
  // file itself would be read as a line feed.
  struct Case {
    const char* text;  // as the file to re-save holds it
    const char* written;
  } cases[] = {
      {"a&amp;b", "<![CDATA[a&b]]>"},
      {"&lt;x&gt;", "<![CDATA[<x>]]>"},
      {"a]]&gt;b&amp;", "<![CDATA[a]]]]><![CDATA[>b&]]>"},
      {"]]&gt;]]&gt;&lt;", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[><]]>"},
      {"a>b", "a&gt;b"},
      {"a&#13;&amp;b", "a&#13;&amp;b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const plist_read_result read = read_plist("<plist><dict><key>" + std::string(c.text) +
                                              "</key><string>" + c.text + "</string></dict></plist>");
    const std::string written = write_plist(read_ok(read), resave_layout::cdata);
    // Searches for the key and the string as one stretch, with the indent and the line break
    // between them, so both must have the form `written` and the prolog need not be repeated here.
    EXPECT_NE(written.find(std::string("\t<key>") + c.written + "</key>\n\t<string>" + c.written +
                           "</string>\n"),
              std::string::npos)
        << written;
    // Read back, the values are the same.
    const plist_read_result again = read_plist(written);
    // The next line reads through the optional, so the test must not go on without a document.
    ASSERT_TRUE(again.document.has_value()) << again.error;
    EXPECT_EQ(again.document->root.children[0].children[1].text,
              read_ok(read).root.children[0].children[1].text);
  }
}

TEST(PlistResave, ReaderRefusesWhatIsNoPropertyList) {
  // "&nbsp;" is refused because XML itself defines five names and this is none of them; &#0; and
  // &#xD800; are numbers that are no XML characters. A DOCTYPE that declares entities of its own
  // is refused as a whole.
  const char* cases[] = {
      "",
      "not xml",
      "<plist><dict><key>a</key></dict></plist>",                 // a key without a value
      "<plist><dict><string>a</string></dict></plist>",           // a value without a key
      "<plist><array><key>a</key></array></plist>",               // a key outside a dict
      "<plist><dict>x</dict></plist>",                            // text between elements
      "<plist><dict><key>a</key><str>b</str></dict></plist>",     // an unknown element
      "<plist><dict><key>a</key><True/></dict></plist>",          // names are case-sensitive
      "<plist><dict><key>a</key><string>b</integer></dict></plist>",
      "<plist><dict><key>a</key><string>b</string></plist>",      // the dict left open
      "<plist><dict></dict></dict></plist>",                      // closed twice
      "<plist><dict><key>a</key><string>b&c</string></dict></plist>",
      "<plist><dict><key>a</key><string>&#0;</string></dict></plist>",
      "<plist><dict><key>a</key><string>&#xD800;</string></dict></plist>",
      "<plist><dict><key>a</key><string>&nbsp;</string></dict></plist>",
      "<!DOCTYPE plist [<!ENTITY a \"b\">]><plist><dict/></plist>",
      "<plist><dict/></plist><plist><dict/></plist>",             // more after </plist>
      "<plist><dict/></plist>x",
      "<plist><dict/><dict/></plist>",
      "<plist><dict><key>a</key><string>b</string>",              // cut
  };
  for (const char* bytes : cases) {
    SCOPED_TRACE(bytes);
    const plist_read_result read = read_plist(bytes);
    EXPECT_FALSE(read.document.has_value());
    EXPECT_NE(read.error, "");
    std::string error;
    EXPECT_FALSE(resave_plist(bytes, resave_layout::sorted, &error).has_value());
    // resave_plist must hand on the reader's message unchanged, the byte offset included.
    EXPECT_EQ(error, read.error);
  }
}

TEST(PlistResave, DeepNestingIsRead) {
  std::string bytes = "<plist>";
  // 2000 arrays, each the single child of the one before; the innermost is empty.
  for (int i = 0; i < 2000; ++i) bytes += "<array>";
  for (int i = 0; i < 2000; ++i) bytes += "</array>";
  bytes += "</plist>";
  const std::optional<std::string> written = resave_plist(bytes, resave_layout::one_line);
  ASSERT_TRUE(written.has_value());
  // The innermost array appears as an opening and a closing tag, followed by the closing tag of
  // its parent.
  EXPECT_NE(written->find("<array></array></array>"), std::string::npos);
}

// Every layout keeps the values: read back and written sorted, it gives what the file itself
// gives written sorted.
void expect_values_kept(const std::string& bytes) {
  const plist_read_result original = read_plist(bytes);
  // Sorted serves as the common form, as the layouts differ in key order and in how they write an
  // empty element or a character.
  const std::string sorted = write_plist(read_ok(original), resave_layout::sorted);
  for (const resave_layout layout : kAllLayouts) {
    SCOPED_TRACE(layout_name(layout));
    const std::string written = write_plist(read_ok(original), layout);
    const plist_read_result again = read_plist(written);
    // Compares with == inside EXPECT_TRUE, so a failure does not print two whole library files.
    EXPECT_TRUE(write_plist(read_ok(again), resave_layout::sorted) == sorted);
    // Writing what was read back in the same layout must give the same bytes, so a form that
    // changes with each save is caught even where its values agree.
    EXPECT_TRUE(write_plist(read_ok(again), layout) == written) << "a second re-save differs";
  }
}

TEST(PlistResave, EveryLayoutKeepsTheValues) {
  expect_values_kept(read_file(kLayoutsCase + "library.xml"));
  expect_values_kept(kSmall);
}

TEST(PlistResave, EveryLayoutKeepsTheValuesOfRealLibraries) {
  const std::vector<std::string> libraries = sample_libraries(SHARED_SAMPLES_DIR);
  // Reports the test as skipped, not as passed, where the directory holds no samples.
  if (libraries.empty()) GTEST_SKIP() << "no sample libraries at " << SHARED_SAMPLES_DIR;
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    expect_values_kept(read_file(library));
  }
}

}  // namespace
