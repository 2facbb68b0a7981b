// End-to-end tests of the built importshow: its command line, its output and messages for
// well-formed and malformed files, and the files that the built plistfeed writes.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

const std::string kImportshow = IMPORTSHOW_BINARY;

struct shown {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs importshow with `args` in `dir`, its standard error going to a file there.
shown run_importshow(const scratch_dir& dir, const std::vector<std::string>& args) {
  const run_result result = run_program(kImportshow, args, dir.path, "importshow.err");
  return {result.status, result.output, read_file(dir / "importshow.err")};
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every line of `text` is printable: escaped values never break a line or put control bytes
// on the terminal.
void expect_printable_lines(const std::string& text) {
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || byte >= 0x20) << "control byte " << static_cast<int>(byte);
    EXPECT_NE(byte, 0x7F);
  }
}

TEST(ImportshowCommandLine, HelpVersionAndUsage) {
  scratch_dir dir;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_start;
    std::string err_start;
  } cases[] = {
      {{}, 2, "", "usage: importshow [--] <items file | playlists file> ..."},
      {{"--"}, 2, "", "usage: importshow [--] <items file | playlists file> ..."},
      {{"--help"}, 0, "usage: importshow [--] <items file | playlists file> ...", ""},
      {{"-h"}, 0, "usage: importshow [--] <items file | playlists file> ...", ""},
      {{"--version"}, 0, "importshow " IMPORTSHOW_VERSION "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front());
    const shown result = run_importshow(dir, c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.out.starts_with(c.out_start)) << result.out;
    EXPECT_TRUE(result.err.starts_with(c.err_start)) << result.err;
    if (c.out_start.empty()) {
      EXPECT_EQ(result.out, "");
    }
    if (c.err_start.empty()) {
      EXPECT_EQ(result.err, "");
    }
  }
  EXPECT_EQ(run_importshow(dir, {"--version"}).out, "importshow " IMPORTSHOW_VERSION "\n");
  EXPECT_EQ(run_importshow(dir, {"-h"}).out, run_importshow(dir, {"--help"}).out);
}

// "--" ends the options: what follows names files, also when it looks like an option; and
// "-h" or "--help" among other arguments is a file's name, as ever.
TEST(ImportshowCommandLine, DoubleDashEndsTheOptions) {
  scratch_dir dir;
  write_file(dir / "--help", ">>>>\n210041999\n");
  write_file(dir / "-h", ">>>>\n210042000\n");
  const shown one = run_importshow(dir, {"--", "--help"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "Item 1\n  Year:          1999\n");
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(run_importshow(dir, {"--", "-h"}).out, "Item 1\n  Year:          2000\n");
  const shown two = run_importshow(dir, {"--", "-h", "--"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out, "==> -h <==\nItem 1\n  Year:          2000\n\n==> -- <==\n");
  EXPECT_EQ(two.err, "importshow: --: No such file or directory\n");
  const shown named = run_importshow(dir, {"-h", "--help"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out,
            "==> -h <==\nItem 1\n  Year:          2000\n\n"
            "==> --help <==\nItem 1\n  Year:          1999\n");
}

TEST(ImportshowFiles, ShowsWellFormedFilesAndRefusesOthers) {
  const struct {
    std::string name;
    std::string bytes;
    int status;
    std::string out;
    std::string err;  // what standard error must hold; empty: nothing at all
  } cases[] = {
      {"empty", "", 0, "", ""},
      {"items", ">>>>\n0300213\n45001d\n3C008/m/a.mp3\n14009Song\nTwo\\\n", 0,
       "Item 1\n"
       "  Item Class:    13 (audio)\n"
       "  Track Type:    d (file)\n"
       "  Location:      /m/a.mp3\n"
       "  Name:          Song\\nTwo\\\\\n",
       ""},
      {"playlists", "#RADIO-STATIONS\n#NAME:Rock\n#TITLE:One\nhttp://d/sbin/1\n", 0,
       "List 1\n"
       "  Name:          Rock\n"
       "  Kind:          radio stations\n"
       "  Entries:       1\n"
       "  Entry 1:       http://d/sbin/1\n"
       "    Title:       One\n",
       ""},
      {"cut-items", ">>>>\n0300213\n>>>>\n1400ASong\n", 1, "",
       "importshow: cut-items: line 4 (offset 18): the value of 10 bytes and its line feed run "
       "past the end of the file\n"},
      {"bad-length", ">>>>\n0300313\n>>>>\n", 1, "",
       "importshow: bad-length: line 3 (offset 13): the 3-byte value is not followed by a line "
       "feed\n"},
      {"bad-block", "#PLAYLIST\n#NAME:Mix\n/m/a.mp3\n", 1, "",
       "importshow: bad-block: line 3 (offset 20): the #NAME: line of a #PLAYLIST block must be "
       "followed by a #FILE: line\n"},
      {"unknown", "hello\n", 1, "",
       "importshow: unknown: neither an items file (first line \">>>>\") nor a playlists file "
       "(first line #PLAYLIST, #VIDEOLIST or #RADIO-STATIONS)\n"},
  };
  scratch_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / c.name, c.bytes);
    const shown result = run_importshow(dir, {c.name});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// Only a regular file of at most 4 GiB is read: a device or a FIFO would never end (or
// never begin), and an import file is never that large.
TEST(ImportshowFiles, NamesFilesThatCannotBeRead) {
  scratch_dir dir;
  make_dir(dir / "a-directory");
  ASSERT_EQ(mkfifo((dir / "a-fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zeros").c_str()), 0);
  // Sparse: one byte past the limit takes no room on the disk.
  const int large = open((dir / "large").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(large, 0);
  ASSERT_EQ(ftruncate(large, (off_t{4} << 30) + 1), 0);
  close(large);
  const struct {
    std::string name;
    std::string err;
  } cases[] = {
      {"missing", "importshow: missing: No such file or directory\n"},
      {"a-directory", "importshow: a-directory: Is a directory\n"},
      {"/dev/zero", "importshow: /dev/zero: a character device, not a regular file\n"},
      {"zeros", "importshow: zeros: a character device, not a regular file\n"},
      {"a-fifo", "importshow: a-fifo: a FIFO, not a regular file\n"},
      {"large", "importshow: large: larger than 4 GiB, not an import file\n"},
  };
  for (const auto& c : cases) {
    const shown result = run_importshow(dir, {c.name});
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
  }
}

// A 32-bit build holds less than 4 GiB in one text: a larger file is refused as storage
// running out, not ended by the exception. A 64-bit build would read the file whole.
TEST(ImportshowFiles, FileLargerThanATextCanBeIsRefused) {
  if (sizeof(std::size_t) > 4) GTEST_SKIP() << "a 64-bit build reads a file of 3 GiB";
  scratch_dir dir;
  write_sparse_file(dir / "items", ">>>>\n", 3 * (k4GiB / 4), "\n");
  const shown result = run_importshow(dir, {"items"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "importshow: items: Cannot allocate memory\n");
}

TEST(ImportshowFiles, ShowsEveryFileAndHeadsEach) {
  scratch_dir dir;
  write_file(dir / "items", ">>>>\n210041999\n");
  write_file(dir / "bad", ">>>>\nXX\n");
  write_file(dir / "lists", "#PLAYLIST\n#NAME:a\n#FILE:l\n");
  const shown result = run_importshow(dir, {"items", "bad", "lists"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "==> items <==\n"
            "Item 1\n"
            "  Year:          1999\n"
            "\n==> bad <==\n"
            "\n==> lists <==\n"
            "List 1\n"
            "  Name:          a\n"
            "  Kind:          playlist\n"
            "  File:          l\n"
            "  Entries:       0\n");
  EXPECT_EQ(count_of(result.err, "importshow: bad: line 2 (offset 5): "), 1) << result.err;
}

// A reader that goes away ends importshow with status 1 and a message, never by SIGPIPE.
TEST(ImportshowFiles, StandardOutputThatGoesAwayEndsWithStatusOne) {
  scratch_dir dir;
  std::string items;
  for (int i = 0; i < 5000; ++i) items += ">>>>\n14004Song\n";
  write_file(dir / "items", items);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"items"}, {"items", "items"}, {"--help"}}) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " twice" : ""));
    const int status = run_with_unread_output(kImportshow, args, dir.path, "err");
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(dir / "err"), "importshow: can not write to standard output: Broken pipe\n");
  }
}

// Runs plistfeed on `library` and shows both files it wrote: each must be accepted, with one
// "Item" block per record and every property named.
void expect_import_shown(const std::string& library) {
  scratch_dir dir;
  make_dir(dir / "out");
  const run_result import = run_program(PLISTFEED_BINARY, {library, dir / "out"}, dir.path);
  ASSERT_EQ(import.status, 0);
  const std::string items = read_file(dir / "out/itunes.import.items");
  const std::string playlists = read_file(dir / "out/itunes.import.playlists");

  const shown shown_items = run_importshow(dir, {"out/itunes.import.items"});
  EXPECT_EQ(shown_items.status, 0);
  EXPECT_EQ(shown_items.err, "");
  EXPECT_EQ(count_of(shown_items.out, "\nItem ") + (shown_items.out.starts_with("Item ") ? 1 : 0),
            count_of(items, ">>>>\n"));
  EXPECT_EQ(count_of(shown_items.out, "Property 0x"), 0);
  EXPECT_EQ(count_of(shown_items.out, "  Item Class:    1"), count_of(items, ">>>>\n030021"));
  expect_printable_lines(shown_items.out);

  const shown shown_lists = run_importshow(dir, {"out/itunes.import.playlists"});
  EXPECT_EQ(shown_lists.status, 0);
  EXPECT_EQ(shown_lists.err, "");
  EXPECT_EQ(count_of(shown_lists.out, "  Kind:"),
            count_of(playlists, "#PLAYLIST\n") + count_of(playlists, "#VIDEOLIST\n") +
                count_of(playlists, "#RADIO-STATIONS\n"));
  expect_printable_lines(shown_lists.out);
}

TEST(ImportshowImports, ShowsWhatPlistfeedWritesOfTheBundledSample) {
  expect_import_shown(BUNDLED_SAMPLE);
  // The sample's first record, as the demo shows it: the path map beside the sample has put
  // the media server's directory in place of the Windows PC's.
  scratch_dir dir;
  make_dir(dir / "out");
  ASSERT_EQ(run_program(PLISTFEED_BINARY, {BUNDLED_SAMPLE, dir / "out"}, dir.path).status, 0);
  const shown result = run_importshow(dir, {"out/itunes.import.items"});
  EXPECT_TRUE(result.out.starts_with("Item 1\n"
                                     "  Item Class:    13 (audio)\n"
                                     "  Track Type:    d (file)\n"
                                     "  Location:      /shares/music/Anna/"
                                     "Bj\xC3\xB6rn Ekstr\xC3\xB6m Trio/Caf\xC3\xA9 Nocturne/"
                                     "01 Morning Caf\xC3\xA9.mp3\n"))
      << result.out;
  // Every Windows path is rewritten, and the Mac paths, which match no rule, are kept.
  EXPECT_EQ(count_of(result.out, "C:/"), 0) << result.out;
  EXPECT_EQ(count_of(result.out, "  Location:      /shares/music/Anna/"), 4) << result.out;
  EXPECT_EQ(count_of(result.out, "  Location:      /Users/lena/"), 3) << result.out;
}

TEST(ImportshowImports, ShowsWhatPlistfeedWritesOfRealLibraries) {
  const std::vector<std::string> libraries = sample_libraries(SHARED_SAMPLES_DIR);
  if (libraries.empty()) GTEST_SKIP() << "no sample libraries at " << SHARED_SAMPLES_DIR;
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    expect_import_shown(fs::absolute(library).string());
  }
}

}  // namespace
