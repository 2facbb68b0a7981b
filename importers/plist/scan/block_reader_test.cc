#include "importers/plist/scan/block_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

// Reads what `reader` reads to its end, a block at a time.
std::string read_all(block_reader& reader) {
  std::string text;
  while (block_reader_refill(reader, 1, true)) {
    text.append(reader.block.get() + reader.begin, reader.end - reader.begin);
    reader.begin = reader.end;
  }
  return text;
}

TEST(BlockReader, OpensRegularFilesOnlyAndTellsWhy) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  library_file file;
  EXPECT_EQ(library_file_open((dir / "missing").c_str(), file), ENOENT);
  // Opened without waiting for a writer, then refused as no regular file.
  EXPECT_EQ(library_file_open((dir / "fifo").c_str(), file), -1);
  EXPECT_EQ(library_file_open(dir.path.c_str(), file), EISDIR);
  EXPECT_EQ(library_file_open("/dev/zero", file), -1);
  write_file(dir / "lib", "bytes");
  EXPECT_EQ(library_file_open((dir / "lib").c_str(), file), 0);
  EXPECT_EQ(file.size, 5u);
  EXPECT_FALSE(library_file_changed(file));
}

// Readers share the descriptor: each reads at its own offset, and what the path names later
// is not read.
TEST(BlockReader, ReadsTheOpenedFileAtItsOwnOffsets) {
  scratch_dir dir;
  const std::string bytes(600000, 'x');
  write_file(dir / "lib", bytes + "end");
  library_file file;
  ASSERT_EQ(library_file_open((dir / "lib").c_str(), file), 0);
  write_file(dir / "other", "another file");
  ASSERT_EQ(rename((dir / "other").c_str(), (dir / "lib").c_str()), 0);
  block_reader first;
  first.source.file = &file;
  block_reader second;
  second.source.file = &file;
  block_reader_seek(second, 600000);
  EXPECT_EQ(read_all(second), "end");
  EXPECT_EQ(read_all(first), bytes + "end");
  EXPECT_FALSE(library_file_changed(file));
  EXPECT_TRUE(first.at_eof);
}

// A file that grows or shrinks in place while it is read has changed: its read ends early
// or goes past its size at open, or a last look at its size finds another.
TEST(BlockReader, NoticesAFileThatChangesWhileItIsRead) {
  struct change_case {
    const char* name;
    bool read_after;  // the change comes before the reading, else after it
    bool grow;
  } cases[] = {{"cut, then read", true, false},
               {"grown, then read", true, true},
               {"read, then cut", false, false},
               {"read, then grown", false, true}};
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir / "lib", std::string(1000, 'y'));
    library_file file;
    ASSERT_EQ(library_file_open((dir / "lib").c_str(), file), 0);
    const auto change = [&] {
      ASSERT_EQ(truncate((dir / "lib").c_str(), c.grow ? 1500 : 400), 0);
    };
    block_reader reader;
    reader.source.file = &file;
    if (c.read_after) change();
    read_all(reader);
    EXPECT_EQ(file.changed, c.read_after);
    if (!c.read_after) change();
    EXPECT_TRUE(library_file_changed(file));
  }
}

// A text that a source makes in pieces of a few bytes each, and then ends as `fails` says.
struct made_text {
  std::string text;
  std::size_t made = 0;
  bool fails = false;
};

ssize_t make_some(void* state, char* into, std::size_t room) {
  made_text& source = *static_cast<made_text*>(state);
  if (source.made == source.text.size()) return source.fails ? -1 : 0;
  std::size_t size = 1 + source.made % 97;
  if (size > room) size = room;
  if (size > source.text.size() - source.made) size = source.text.size() - source.made;
  source.text.copy(into, size, source.made);
  source.made += size;
  return static_cast<ssize_t>(size);
}

// A made text is read in order, over many blocks, and its failure ends the reading.
TEST(BlockReader, ReadsAMadeTextAndHowItEnds) {
  std::string text;
  for (int i = 0; text.size() < 3 * kLibraryBlockSize; ++i) text += std::to_string(i) + "\n";
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "fails" : "ends");
    made_text source{text, 0, fails};
    block_reader reader;
    reader.source.produce = make_some;
    reader.source.state = &source;
    const std::string read = read_all(reader);
    // What the block held when the source failed is not handed out.
    EXPECT_TRUE(fails ? read.size() < text.size() && text.starts_with(read) : read == text);
    EXPECT_GT(read.size(), fails ? 2 * kLibraryBlockSize : 0);
    EXPECT_EQ(reader.failed, fails);
    EXPECT_EQ(reader.at_eof, !fails);
  }
}

// A read or a look at the size that fails keeps the system's reason, for the run's failure
// line, and is no change of the file.
TEST(BlockReader, KeepsTheReasonOfAFailedRead) {
  scratch_dir dir;
  library_file file;
  file.fd = unique_fd(open(dir.path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file.fd.fd, 0);
  file.size = 10;
  block_reader reader;
  reader.source.file = &file;
  EXPECT_FALSE(block_reader_refill(reader, 1));
  EXPECT_TRUE(reader.failed);
  EXPECT_EQ(file.error, EISDIR);
  EXPECT_FALSE(file.changed);
  file.error = 0;
  file.fd.close();
  EXPECT_FALSE(library_file_changed(file));
  EXPECT_EQ(file.error, EBADF);
}

}  // namespace
