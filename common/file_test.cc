/*
 * Runs the file layer against real files and compares its return values with the fields of the
 * handle and with what is on the disk. A handle carries a descriptor, the size at opening, a
 * recorded position and a chain of blocks. Reading and seeking update the recorded position, while
 * writing leaves it behind until the end-of-file test asks the system for the real one. Several
 * tests therefore depend on the order of their calls. Where a handle is closed by hand, release()
 * first takes it from its owner, so that it is closed once.
 */
#include "common/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

using opener = upnp_file_ptr (*)(const char*);

// F_GETFD asks for the descriptor's flags and changes nothing, failing with -1 when the number is
// not open. A number that a later open has taken again counts as open, so ask right after the
// close.
bool is_open(int descriptor) {
  return fcntl(descriptor, F_GETFD) != -1;
}

TEST(UpnpFdOpen, FollowsTheModesOfEachOpen) {
  scratch_dir dir;
  write_file(dir / "old", "0123456789");

  // Opening for writing cuts the file at once, so it reads as empty before the first write.
  const int write_fd = upnp_fd_open_write((dir / "old").c_str());
  ASSERT_GE(write_fd, 0);
  EXPECT_EQ(read_file(dir / "old"), "");
  EXPECT_EQ(write(write_fd, "abc", 3), 3);
  EXPECT_EQ(upnp_fd_close(write_fd), 0);

  const int append_fd = upnp_fd_open_append((dir / "old").c_str());
  ASSERT_GE(append_fd, 0);
  // The file already holds "abc", so two more bytes make five. pread fetches them from offset 0
  // without moving the descriptor's own offset.
  EXPECT_EQ(write(append_fd, "de", 2), 2);
  char area[8] = {};
  EXPECT_EQ(pread(append_fd, area, sizeof area, 0), 5);  // opened for reading as well
  EXPECT_STREQ(area, "abcde");
  EXPECT_EQ(upnp_fd_close(append_fd), 0);

  const int read_fd = upnp_fd_open_read((dir / "old").c_str());
  ASSERT_GE(read_fd, 0);
  // A descriptor opened for reading refuses the write, which is why the file still holds "abcde"
  // below.
  EXPECT_EQ(write(read_fd, "x", 1), -1);
  EXPECT_EQ(upnp_fd_close(read_fd), 0);
  EXPECT_EQ(read_file(dir / "old"), "abcde");

  EXPECT_EQ(upnp_fd_open_append((dir / "missing").c_str()), -1);
  EXPECT_EQ(upnp_fd_open_read((dir / "missing").c_str()), -1);
  EXPECT_FALSE(file_exists(dir / "missing"));
  // The descriptor was closed above and nothing opened since then has kept its number, so a second
  // close fails.
  EXPECT_EQ(upnp_fd_close(read_fd), -1);
}

TEST(UpnpFileOpen, FailsWithoutFileAndCreatesNothing) {
  scratch_dir dir;
  const std::string sub = dir / "sub";
  make_dir(sub);
  const std::string missing = dir / "missing";
  const std::string unreachable = dir / "no/such/dir/f";
  const std::string too_long = dir / std::string(300, 'n');  // a name longer than the system takes
  struct Case {
    const char* what;
    opener open;
    const char* path;
  } cases[] = {
      {"read null", upnp_file_open_read, nullptr},
      {"append null", upnp_file_open_append, nullptr},
      {"write null", upnp_file_open_write, nullptr},
      {"read missing", upnp_file_open_read, missing.c_str()},
      {"append missing", upnp_file_open_append, missing.c_str()},
      {"write unreachable", upnp_file_open_write, unreachable.c_str()},
      {"write a directory", upnp_file_open_write, sub.c_str()},
      {"append a directory", upnp_file_open_append, sub.c_str()},
      {"write too long", upnp_file_open_write, too_long.c_str()},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.open(c.path)) << c.what;
  // This path was tried for reading and appending alone; a file found here would mean that one of
  // those opens creates files.
  EXPECT_FALSE(file_exists(missing));
}

TEST(UpnpFileOpen, RecordsSizeForReadingAndAppending) {
  scratch_dir dir;
  struct Case {
    const char* what;
    opener open;
    std::int64_t size;
  } cases[] = {
      {"read", upnp_file_open_read, 10},
      {"append", upnp_file_open_append, 10},
      {"write", upnp_file_open_write, 0},
  };
  for (const Case& c : cases) {
    // The file is filled again for each case, because the open for writing empties it. That is
    // also why its recorded size is 0 and not 10.
    write_file(dir / "f", "0123456789");
    upnp_file_ptr file = c.open((dir / "f").c_str());
    ASSERT_TRUE(file) << c.what;
    EXPECT_GE(file->descriptor, 0) << c.what;
    EXPECT_EQ(file->size, c.size) << c.what;
    EXPECT_EQ(file->position, 0) << c.what;
    EXPECT_EQ(file->blocks, nullptr) << c.what;
  }
}

// Descriptor 0 is a valid result of an open. A layer that took 0 for a failure would return no
// handle here, or would leave the descriptor open when closing.
TEST(UpnpFileOpen, TakesDescriptorZero) {
  scratch_dir dir;
  const std::string path = dir / "f";
  struct Case {
    const char* what;
    opener open;
    std::int64_t size;
    const char* content;  // after writing "ab" through the handle and closing it
  } cases[] = {
      {"read", upnp_file_open_read, 10, "0123456789"},
      {"append", upnp_file_open_append, 10, "0123456789ab"},
      {"write", upnp_file_open_write, 0, "ab"},
  };
  for (const Case& c : cases) {
    write_file(path, "0123456789");
    // With standard input closed the first open gets descriptor 0.
    const int saved_stdin = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    upnp_file_ptr file = c.open(path.c_str());
    // -2 marks a missing handle. It differs from every expected value, so a failed open shows up
    // in the checks below instead of ending in a null access.
    const int descriptor = file ? file->descriptor : -2;
    const std::int64_t size = file ? file->size : -2;
    // The result is not checked here because it differs by case: the handle for reading refuses
    // the write and the ten digits stay, appending gives "0123456789ab" and writing gives "ab".
    if (file) upnp_file_write(file.get(), "ab", 2);
    upnp_file_close(file.release());
    // This has to be asked before standard input is put back, since dup2 makes descriptor 0 open
    // again.
    const bool left_open = is_open(STDIN_FILENO);
    // When the process started without standard input, dup returned -1 and there is nothing to
    // restore.
    if (saved_stdin >= 0) {
      dup2(saved_stdin, STDIN_FILENO);
      close(saved_stdin);
    }

    // The checks wait until standard input is back, so that files opened by helpers such as
    // read_file do not take descriptor 0 themselves.
    EXPECT_EQ(descriptor, 0) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    EXPECT_FALSE(left_open) << c.what;
    EXPECT_EQ(read_file(path), c.content) << c.what;
  }
}

TEST(UpnpFileOpenWrite, EmptiesAnExistingFile) {
  scratch_dir dir;
  // The old content is longer than the new: if the open did not empty the file, 90 of the 100 x's
  // would remain behind the ten digits.
  write_file(dir / "f", std::string(100, 'x'));
  upnp_file_ptr file = upnp_file_open_write((dir / "f").c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(upnp_file_write(file.get(), "0123456789", 10), 10);
  upnp_file_close(file.release());
  EXPECT_EQ(read_file(dir / "f"), "0123456789");
}

TEST(UpnpFileOpenWrite, CreatesFilesForTheOwnerOnly) {
  scratch_dir dir;
  // A umask can only take bits away, so it could hide a mode that is too wide. With 0 the files
  // show the bits that were asked for.
  const scoped_umask no_mask(0);
  EXPECT_TRUE(upnp_file_open_write((dir / "handle").c_str()));
  const int fd = upnp_fd_open_write((dir / "descriptor").c_str());
  EXPECT_GE(fd, 0);
  upnp_fd_close(fd);
  EXPECT_EQ(permissions_of(dir / "handle"), 0600u);
  EXPECT_EQ(permissions_of(dir / "descriptor"), 0600u);
}

TEST(UpnpFileOpenWrite, LogsFailuresInTheSystemCategory) {
  scratch_dir dir;
  const std::string unreachable = dir / "no/such/dir/f";
  const std::string fine = dir / "f";
  struct Case {
    std::uint32_t mask;
    const char* path;
    const char* expected;  // without the time stamp, or "" for nothing
  } cases[] = {
      {LOG_SYSTEM, nullptr, "SYSTEM: file open write error \n"},
      {LOG_SYSTEM, unreachable.c_str(), "SYSTEM: file open write error \n"},
      {LOG_SYSTEM, fine.c_str(), ""},
      {LOG_PLUGIN, nullptr, ""},
      {LOG_PLUGIN, unreachable.c_str(), ""},
  };
  scoped_log log;
  for (const Case& c : cases) {
    log.reset(c.mask);
    const std::string out = capture_stdout([&] { upnp_file_open_write(c.path); });
    if (*c.expected == '\0') {
      EXPECT_EQ(out, "") << c.mask << " " << (c.path ? c.path : "null");
    } else {
      // The time differs from run to run, so it is replaced by TIME before the comparison. The
      // blank before the line feed belongs to the expected text.
      EXPECT_EQ(mask_timestamps(out), std::string("TIME ") + c.expected) << c.mask;
    }
  }
}

TEST(UpnpFileOpenAppend, WritesAtTheEndAndReadsFromTheStart) {
  scratch_dir dir;
  write_file(dir / "f", "abc\n");
  upnp_file_ptr file = upnp_file_open_append((dir / "f").c_str());
  ASSERT_TRUE(file);
  // No seek comes before this write, yet it goes behind the four bytes already there, which makes
  // six in all.
  EXPECT_EQ(upnp_file_write(file.get(), "de", 2), 2);
  char area[8] = {};
  // The write left the descriptor at the end of the file; without this seek the read would find
  // nothing.
  EXPECT_EQ(upnp_file_seek(file.get(), 0, SeekFrom::start), 0);
  // Asking for one byte less than the area holds keeps its last zero as the terminator for the
  // string comparison.
  EXPECT_EQ(upnp_file_read(file.get(), area, sizeof area - 1), 6);
  EXPECT_STREQ(area, "abc\nde");
  upnp_file_close(file.release());
  EXPECT_EQ(read_file(dir / "f"), "abc\nde");
}

TEST(UpnpFileRead, AddsWhatItReadToThePosition) {
  scratch_dir dir;
  write_file(dir / "f", "0123456789");
  upnp_file_ptr file = upnp_file_open_read((dir / "f").c_str());
  ASSERT_TRUE(file);
  char area[16] = {};
  EXPECT_EQ(upnp_file_read(file.get(), area, 4), 4);
  EXPECT_EQ(std::string(area), "0123");
  EXPECT_EQ(file->position, 4);
  // Six of the ten bytes are left, so a request for 16 returns 6 and the position goes from 4 to
  // 10.
  EXPECT_EQ(upnp_file_read(file.get(), area, sizeof area), 6);
  EXPECT_EQ(file->position, 10);
  // At the end of the file a read returns 0, which is distinct from the -1 of an error, and the
  // position stays at 10.
  EXPECT_EQ(upnp_file_read(file.get(), area, sizeof area), 0);
  EXPECT_EQ(file->position, 10);
  EXPECT_EQ(upnp_file_read(nullptr, area, sizeof area), -1);

  upnp_file_ptr write_only = upnp_file_open_write((dir / "w").c_str());
  ASSERT_TRUE(write_only);
  // The -1 of a failed read must not be added to the position, which would make it -1 instead of
  // 0.
  EXPECT_EQ(upnp_file_read(write_only.get(), area, sizeof area), -1);
  EXPECT_EQ(write_only->position, 0);
}

TEST(UpnpFileWrite, LeavesThePositionToTheEndOfFileTest) {
  scratch_dir dir;
  upnp_file_ptr file = upnp_file_open_write((dir / "f").c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(upnp_file_write(file.get(), "hello", 5), 5);
  // This check has to come before the end-of-file test, which changes the position.
  EXPECT_EQ(file->position, 0);
  // The test asks the system for the real offset, 5, and records it. Compared with the size of 0
  // from the opening, that is past the end, so the answer is 1.
  EXPECT_EQ(upnp_file_eof(file.get()), 1);
  EXPECT_EQ(file->position, 5);
  EXPECT_EQ(upnp_file_write(nullptr, "x", 1), -1);
}

TEST(UpnpFileWrite, ReportsAFullDevice) {
  // On Linux this device can be opened, but every write to it fails for want of space, which gives
  // a write error without filling a disk.
  upnp_file_ptr full = upnp_file_open_write("/dev/full");
  ASSERT_TRUE(full);
  EXPECT_EQ(upnp_file_write(full.get(), "hello", 5), -1);
  EXPECT_EQ(full->position, 0);
}

TEST(UpnpFileSeek, RecordsTheNewPositionOrKeepsTheOld) {
  scratch_dir dir;
  write_file(dir / "f", "0123456789");
  struct Case {
    std::int64_t offset;
    SeekFrom from;
    std::int64_t result;
    std::int64_t position;  // recorded afterwards; every case starts at 3
  } cases[] = {
      {0, SeekFrom::start, 0, 0},    {7, SeekFrom::start, 7, 7},   {2, SeekFrom::current, 5, 5},
      {-3, SeekFrom::current, 0, 0}, {0, SeekFrom::end, 10, 10},   {-4, SeekFrom::end, 6, 6},
      {20, SeekFrom::start, 20, 20}, {-1, SeekFrom::start, -1, 3}, {-4, SeekFrom::current, -1, 3},
  };
  upnp_file_ptr file = upnp_file_open_read((dir / "f").c_str());
  ASSERT_TRUE(file);
  for (const Case& c : cases) {
    // Each case starts again at 3, so 2 from the current position gives 5, while -4 would lead to
    // -1. The system refuses that, and the record keeps its 3.
    ASSERT_EQ(upnp_file_seek(file.get(), 3, SeekFrom::start), 3);
    // A seek past the end is no error: 20 is accepted and recorded although the file has ten
    // bytes.
    EXPECT_EQ(upnp_file_seek(file.get(), c.offset, c.from), c.result) << c.offset;
    EXPECT_EQ(file->position, c.position) << c.offset;
  }
  // The recorded number could be right while the descriptor stands somewhere else. Reading the
  // digit '4' at offset 4 shows that the two agree.
  EXPECT_EQ(upnp_file_seek(file.get(), 4, SeekFrom::start), 4);
  char byte = 0;
  EXPECT_EQ(upnp_file_read(file.get(), &byte, 1), 1);
  EXPECT_EQ(byte, '4');
  EXPECT_EQ(upnp_file_seek(nullptr, 0, SeekFrom::start), -1);
}

TEST(UpnpFileEof, ComparesThePositionWithTheSizeAtOpening) {
  scratch_dir dir;
  struct Case {
    std::size_t read;
    int eof;
  } cases[] = {{0, 0}, {4, 0}, {9, 0}, {10, 1}};
  for (const Case& c : cases) {
    write_file(dir / "f", "0123456789");
    upnp_file_ptr file = upnp_file_open_read((dir / "f").c_str());
    ASSERT_TRUE(file);
    char area[16];
    ASSERT_EQ(upnp_file_read(file.get(), area, c.read), static_cast<std::int64_t>(c.read));
    // After 9 of the 10 bytes the answer is still 0. After the tenth it is 1 at once, without a
    // further read that returns nothing.
    EXPECT_EQ(upnp_file_eof(file.get()), c.eof) << c.read;
    EXPECT_EQ(file->position, static_cast<std::int64_t>(c.read));
  }

  // Data added after the opening does not move the end.
  write_file(dir / "f", "0123456789");
  upnp_file_ptr file = upnp_file_open_read((dir / "f").c_str());
  ASSERT_TRUE(file);
  // The file now has 19 bytes, but the handle still holds the size of 10, so ten bytes read count
  // as the end.
  write_file(dir / "f", "0123456789 and more");
  char area[16];
  ASSERT_EQ(upnp_file_read(file.get(), area, 10), 10);
  EXPECT_EQ(upnp_file_eof(file.get()), 1);

  // A new file is at its end from the start, with position and size both 0. The temporary owner
  // lives until the whole statement is done, so the pointer from get() stays valid during the
  // call.
  EXPECT_EQ(upnp_file_eof(upnp_file_open_write((dir / "w").c_str()).get()), 1);
  // A null handle counts as being at the end, so a loop that runs until the end of the file stops.
  EXPECT_EQ(upnp_file_eof(nullptr), 1);
}

TEST(UpnpFileEof, GivesZeroWhenThePositionCannotBeAskedFor) {
  scratch_dir dir;
  // A pipe has no offset, so asking the system for the position fails.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Opened for reading and writing, a pipe opens without waiting for a partner.
  upnp_file_ptr pipe = upnp_file_open_append((dir / "pipe").c_str());
  ASSERT_TRUE(pipe);
  // The 7 is set by hand so that a failed query or seek that overwrote the record would be
  // noticed.
  pipe->position = 7;
  EXPECT_EQ(upnp_file_eof(pipe.get()), 0);
  EXPECT_EQ(pipe->position, 7);
  EXPECT_EQ(upnp_file_seek(pipe.get(), 0, SeekFrom::start), -1);
  EXPECT_EQ(pipe->position, 7);
}

TEST(UpnpFileReadLine, ReadsLinesAndPiecesOfLongOnes) {
  struct Case {
    std::string content;
    std::size_t area_size;
    // A call stops after a line feed, at the end of the file, or when one byte less than the area
    // is filled, since the last byte holds the terminator. With an area of 4, "abcdef\n" comes as
    // "abc", "def" and "\n". An area of 1 has no room for data, so nothing is read and the
    // position stays at 0.
    std::vector<std::string> lines;  // the results of successive calls
    std::int64_t position;           // recorded after the last call
  } cases[] = {
      {"ab\ncd", 16, {"ab\n", "cd", "", ""}, 5},
      {"abcdef\n", 4, {"abc", "def", "\n", ""}, 7},
      {"ab", 1, {"", ""}, 0},
      {"ab\n", 2, {"a", "b", "\n", ""}, 3},
      {"\n\nx\n", 16, {"\n", "\n", "x\n", ""}, 4},
      {"", 16, {""}, 0},
  };
  scratch_dir dir;
  for (const Case& c : cases) {
    write_file(dir / "f", c.content);
    upnp_file_ptr file = upnp_file_open_read((dir / "f").c_str());
    ASSERT_TRUE(file);
    std::vector<char> area(c.area_size);
    for (const std::string& expected : c.lines) {
      // The area is returned at the end of the file too, so a caller cannot find the end by
      // looking for null; an empty string or upnp_file_eof tells.
      EXPECT_EQ(upnp_file_read_line(area.data(), area.size(), file.get()), area.data());
      EXPECT_EQ(std::string(area.data()), expected) << c.content << " " << c.area_size;
    }
    EXPECT_EQ(file->position, c.position) << c.content << " " << c.area_size;
  }
}

TEST(UpnpFileReadLine, LeavesTheDescriptorRightAfterTheLine) {
  scratch_dir dir;
  write_file(dir / "f", "first\nsecond\n");
  upnp_file_ptr file = upnp_file_open_read((dir / "f").c_str());
  ASSERT_TRUE(file);
  char area[16];
  // The area is filled with x to show that the whole of it is cleared, not just terminated: six
  // bytes of text are followed by ten zeros.
  std::memset(area, 'x', sizeof area);
  upnp_file_read_line(area, sizeof area, file.get());
  EXPECT_EQ(std::string(area, sizeof area), std::string("first\n") + std::string(10, '\0'));
  EXPECT_EQ(file->position, 6);
  char rest[16] = {};
  // All seven bytes of the second line are still to be had, so reading a line takes nothing beyond
  // its line feed. Reading ahead would break callers that mix the two ways of reading.
  EXPECT_EQ(upnp_file_read(file.get(), rest, sizeof rest - 1), 7);
  EXPECT_STREQ(rest, "second\n");
}

TEST(UpnpFileReadLine, StopsAtAReadErrorAndRefusesNulls) {
  scratch_dir dir;
  char area[8];
  std::memset(area, 'x', sizeof area);
  // Even without a handle the area is cleared, so a caller that ignores the null result finds an
  // empty string.
  EXPECT_EQ(upnp_file_read_line(area, sizeof area, nullptr), nullptr);
  EXPECT_EQ(std::string(area, sizeof area), std::string(sizeof area, '\0'));
  EXPECT_EQ(upnp_file_read_line(nullptr, sizeof area, nullptr), nullptr);

  upnp_file_ptr write_only = upnp_file_open_write((dir / "f").c_str());
  ASSERT_TRUE(write_only);
  std::memset(area, 'x', sizeof area);
  // A read error ends the line just as the end of the file does: the result is the area with an
  // empty string, not null.
  EXPECT_EQ(upnp_file_read_line(area, sizeof area, write_only.get()), area);
  EXPECT_STREQ(area, "");
  EXPECT_EQ(write_only->position, 0);
}

TEST(UpnpFileClose, FreesTheBlockChainAndClosesTheDescriptor) {
  scratch_dir dir;
  write_file(dir / "f", "x");
  upnp_file_ptr file = upnp_file_open_read((dir / "f").c_str());
  ASSERT_TRUE(file);
  // Nodes with and without a block; the sanitizer build shows anything left behind.
  file->blocks = new upnp_file_block{std::make_unique<char[]>(64), nullptr};
  // The nodes are made with new because closing the handle takes them over and frees them.
  file->blocks = new upnp_file_block{nullptr, file->blocks};
  // Each new node goes in front, so the chain runs from 8 bytes over an empty node to 64 bytes.
  // Closing must go on past the empty node to free the last one.
  file->blocks = new upnp_file_block{std::make_unique<char[]>(8), file->blocks};
  const int descriptor = file->descriptor;
  upnp_file_close(file.release());
  EXPECT_FALSE(is_open(descriptor));
  upnp_file_close(nullptr);
}

TEST(UpnpFileStat, FillsTheRecordFollowingLinks) {
  scratch_dir dir;
  write_file(dir / "f", "0123456789");
  // The mode is set explicitly, so the check does not depend on the umask under which the file was
  // made.
  ASSERT_EQ(chmod((dir / "f").c_str(), 0640), 0);
  const timespec times[2] = {{1000000000, 0}, {1100000000, 0}};  // access, modification
  // Two different times in the past show whether access and modification are mixed up.
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
  make_dir(dir / "sub");
  ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "to-sub").c_str()), 0);
  ASSERT_EQ(symlink((dir / "f").c_str(), (dir / "to-f").c_str()), 0);

  // Through the link the record must describe the target, with its size of 10 and mode 0640, and
  // not the link itself.
  for (const char* name : {"f", "to-f"}) {
    upnp_file_info info;
    ASSERT_EQ(upnp_file_stat((dir / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.size, 10) << name;
    EXPECT_TRUE(S_ISREG(info.mode)) << name;
    EXPECT_EQ(info.mode & 07777, 0640u) << name;
    EXPECT_EQ(info.atime, 1000000000) << name;
    EXPECT_EQ(info.mtime, 1100000000) << name;
    // utimensat cannot set the status change time. The system sets it to the present moment, which
    // is later than the modification time given above.
    EXPECT_GT(info.ctime, 1100000000) << name;
  }
  upnp_file_info info;
  ASSERT_EQ(upnp_file_stat((dir / "to-sub").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.mode));
}

TEST(UpnpFileStat, LeavesTheRecordAloneOnFailure) {
  scratch_dir dir;
  ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  const std::string missing = dir / "missing";
  const std::string dangling = dir / "dangling";
  // The dangling link exists itself, but the call follows it to a target that does not, so it
  // fails like the missing path.
  for (const char* path : {missing.c_str(), dangling.c_str(), static_cast<const char*>(nullptr)}) {
    // Five different values, in the order of the fields, show which one was written if a failed
    // call touches the record.
    upnp_file_info info{1, 2, 3, 4, 5};
    EXPECT_EQ(upnp_file_stat(path, &info), -1);
    EXPECT_EQ(info.ctime, 1);
    EXPECT_EQ(info.mtime, 2);
    EXPECT_EQ(info.atime, 3);
    EXPECT_EQ(info.size, 4);
    EXPECT_EQ(info.mode, 5u);
  }
  EXPECT_EQ(upnp_file_stat(dir.path.c_str(), nullptr), -1);
}

// Files of 2 GiB and more on every processor, a 32-bit one too: sizes, positions, reads and
// writes past what 32 bits hold, in sparse files that take no room on the disk.
TEST(UpnpFileLarge, SizesPositionsReadsAndWritesPast4GiB) {
  scratch_dir dir;
  const std::string large = dir / "large";
  // Cut down to 32 bits this offset would be 100, which lies inside the file, so a lost upper half
  // gives wrong data and not just an error.
  const std::int64_t tail_at = static_cast<std::int64_t>(k4GiB) + 100;
  write_sparse_file(large, "head", static_cast<std::uint64_t>(tail_at), "tail");
  const std::int64_t size = tail_at + 4;

  upnp_file_info info;
  ASSERT_EQ(upnp_file_stat(large.c_str(), &info), 0);
  EXPECT_EQ(info.size, size);
  EXPECT_TRUE(S_ISREG(info.mode));

  upnp_file_ptr file = upnp_file_open_read(large.c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, size);
  EXPECT_EQ(upnp_file_seek(file.get(), tail_at, SeekFrom::start), tail_at);
  char area[8] = {};
  // Four bytes are left before the end, so the request for eight returns 4 and the zeros in the
  // area terminate the text.
  EXPECT_EQ(upnp_file_read(file.get(), area, sizeof area), 4);
  EXPECT_STREQ(area, "tail");
  EXPECT_EQ(file->position, size);
  EXPECT_EQ(upnp_file_eof(file.get()), 1);
  // Six bytes before the end and then 2 forward gives size - 4, so offsets from the end and from
  // the current position are also tried past 4 GiB.
  EXPECT_EQ(upnp_file_seek(file.get(), -6, SeekFrom::end), size - 6);
  EXPECT_EQ(upnp_file_eof(file.get()), 0);
  EXPECT_EQ(upnp_file_seek(file.get(), 2, SeekFrom::current), size - 4);

  // Writes that go on past 2 GiB and past 4 GiB, in a file the layer created.
  upnp_file_ptr out = upnp_file_open_write((dir / "out").c_str());
  ASSERT_TRUE(out);
  // The first write starts one byte below 2 GiB, so its four bytes cross that limit. The second
  // ends at tail_at + 4, which makes this file as long as the other one.
  for (const std::int64_t at : {static_cast<std::int64_t>(k2GiB) - 1, tail_at}) {
    ASSERT_EQ(upnp_file_seek(out.get(), at, SeekFrom::start), at) << at;
    EXPECT_EQ(upnp_file_write(out.get(), "xyzw", 4), 4) << at;
  }
  ASSERT_EQ(upnp_file_stat((dir / "out").c_str(), &info), 0);
  EXPECT_EQ(info.size, size);

  // Appending at an end past 4 GiB.
  upnp_file_ptr append = upnp_file_open_append(large.c_str());
  ASSERT_TRUE(append);
  EXPECT_EQ(append->size, size);
  // The handle was just opened and nothing sought the end, so the growth by 4 shows that appending
  // finds an end past 4 GiB.
  EXPECT_EQ(upnp_file_write(append.get(), "more", 4), 4);
  ASSERT_EQ(upnp_file_stat(large.c_str(), &info), 0);
  EXPECT_EQ(info.size, size + 4);
}

TEST(UpnpPathWithSlashes, ReplacesEveryBackslashInACopy) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\Music\\a b\\song.mp3", "C:/Music/a b/song.mp3"},
      {"\\\\server\\share\\", "//server/share/"},
      {"/already/slashes", "/already/slashes"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The copy is compared after the call, to show that the argument itself is left unchanged.
    const std::string before = c.path;
    EXPECT_EQ(upnp_path_with_slashes(c.path), std::string(c.expected)) << c.path;
    EXPECT_EQ(std::string(c.path), before);
  }
  // Null gives no string at all, which a caller can tell from the empty string returned for an
  // empty path.
  EXPECT_EQ(upnp_path_with_slashes(nullptr), std::nullopt);
}

TEST(UpnpMkdir, CreatesWithAllPermissionsAndRefusesAnExistingOne) {
  scratch_dir dir;
  // With the umask at 0 the directory shows the full 0777; a usual umask of 022 would leave 0755.
  const scoped_umask no_mask(0);
  EXPECT_EQ(upnp_mkdir((dir / "new").c_str()), 0);
  EXPECT_EQ(permissions_of(dir / "new"), 0777u);
  EXPECT_EQ(upnp_mkdir((dir / "new").c_str()), -1);
  // Just the last part of a path is created, so a missing parent makes the call fail.
  EXPECT_EQ(upnp_mkdir((dir / "no/parent").c_str()), -1);
}

TEST(UpnpRename, ReplacesTheTargetAndUnlinkRemovesIt) {
  scratch_dir dir;
  write_file(dir / "temp", "new");
  write_file(dir / "final", "old");
  // The target exists already, and the rename has to replace it without a separate removal.
  EXPECT_EQ(upnp_rename((dir / "temp").c_str(), (dir / "final").c_str()), 0);
  EXPECT_FALSE(file_exists(dir / "temp"));
  EXPECT_EQ(read_file(dir / "final"), "new");
  // The first rename took the source away, so repeating it fails.
  EXPECT_EQ(upnp_rename((dir / "temp").c_str(), (dir / "final").c_str()), -1);

  EXPECT_EQ(upnp_unlink((dir / "final").c_str()), 0);
  EXPECT_FALSE(file_exists(dir / "final"));
  EXPECT_EQ(upnp_unlink((dir / "final").c_str()), -1);
}

}  // namespace
