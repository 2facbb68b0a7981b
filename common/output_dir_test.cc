/*
 * Drives locking, creating and publishing against real files in a scratch directory, then checks
 * the final texts, the temp files left over and the reported failure. A shared fixture clears the
 * process-wide stop request and the rename counters around each test, and two_file_run brings a
 * run to the point just before publishing. The binary supplies its own rename, so a SIGTERM can
 * arrive between two renames, a moment no test could hit reliably from outside.
 */
#include "common/output_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/stop_request.h"
#include "tests/test_util.h"

// This test binary's rename: the system's, and after the rename numbered
// g_stop_after_rename (counted from 1) a stop signal, so that a test can make the stop
// request come in the middle of publishing.
namespace {
int g_renames = 0;
// 0 means no signal: the counter is raised before the comparison, so it is never 0 there.
int g_stop_after_rename = 0;
}  // namespace

// C linkage and the system's exact signature make calls to rename in this binary land here. It
// goes through renameat, because calling rename would recurse. Failed renames are counted too.
extern "C" int rename(const char* old_path, const char* new_path) {
  const int result = renameat(AT_FDCWD, old_path, AT_FDCWD, new_path);
  if (++g_renames == g_stop_after_rename) kill(getpid(), SIGTERM);
  return result;
}

namespace {

// An output directory with two final files of an earlier run, and a run that has the lock
// and has written both temp files.
struct two_file_run {
  // Declared before output and therefore destroyed after it: the output_dir still finds its
  // directory when it abandons its temp files.
  scratch_dir dir;
  std::string out = dir / "out";
  output_dir output;
  output_failure failed;
  // Stays false when the constructor returns early. The ASSERT macros can not be used in a
  // constructor, so each test asserts this first and prints failed.path.
  bool ready = false;

  two_file_run() {
    make_dir(out);
    write_file(out + "/first", "old first");
    write_file(out + "/second", "old second");
    if (!output_dir_lock(output, out, "lock", 1000, nullptr, failed)) return;
    for (const char* name : {"first", "second"}) {
      const int fd = output_dir_create(output, std::string("temp.") + name, name, failed);
      if (fd < 0) return;
      const std::string text = std::string("new ") + name;
      // Written straight to the descriptor, so there is no stream to flush before publishing. The
      // descriptor stays the output_dir's and must not be closed here.
      if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
    }
    ready = true;
  }
  std::string final_text(const char* name) const { return read_file(out + "/" + name); }
  bool temp_left() const {
    return file_exists(out + "/temp/temp.first") || file_exists(out + "/temp/temp.second");
  }
};

// Every test starts without a stop request, and leaves none behind.
struct OutputDir : testing::Test {
  void SetUp() override {
    // Also installs the handler; without it the SIGTERM that a test sends would end the test
    // binary.
    catch_stop_signals();
    g_renames = 0;
    g_stop_after_rename = 0;
  }
  void TearDown() override {
    g_stop_after_rename = 0;
    catch_stop_signals();
  }
};

TEST_F(OutputDir, PublishReplacesEveryFinalFile) {
  two_file_run run;
  ASSERT_TRUE(run.ready) << run.failed.path;
  EXPECT_TRUE(output_dir_publish(run.output, run.failed));
  EXPECT_EQ(run.final_text("first"), "new first");
  EXPECT_EQ(run.final_text("second"), "new second");
  EXPECT_FALSE(run.temp_left());
}

TEST_F(OutputDir, AStopRequestBeforeTheFirstRenameKeepsTheFinalFiles) {
  two_file_run run;
  ASSERT_TRUE(run.ready) << run.failed.path;
  kill(getpid(), SIGTERM);
  ASSERT_EQ(stop_signal(), SIGTERM);
  EXPECT_FALSE(output_dir_publish(run.output, run.failed));
  // An empty path with error 0 is how a caller tells a stopped run from a failed step.
  EXPECT_EQ(run.failed.path, "");
  EXPECT_EQ(run.failed.error, 0);
  // Shows that the request was seen before any rename was tried, not that a rename was undone.
  EXPECT_EQ(g_renames, 0);
  EXPECT_EQ(run.final_text("first"), "old first");
  EXPECT_EQ(run.final_text("second"), "old second");
  EXPECT_FALSE(run.temp_left());
}

TEST_F(OutputDir, AStopRequestAfterTheFirstRenameLetsPublishingFinish) {
  two_file_run run;
  ASSERT_TRUE(run.ready) << run.failed.path;
  // Files are renamed in the order they were created, so the signal comes when "first" is already
  // new and "second" is still a temp file.
  g_stop_after_rename = 1;
  EXPECT_TRUE(output_dir_publish(run.output, run.failed));
  EXPECT_EQ(stop_signal(), SIGTERM);  // it came, and changed nothing
  EXPECT_EQ(run.final_text("first"), "new first");
  EXPECT_EQ(run.final_text("second"), "new second");
  EXPECT_FALSE(run.temp_left());
}

TEST_F(OutputDir, FailuresNameThePathAndTheSystemsReason) {
  scratch_dir dir;
  write_file(dir / "plain", "a file\n");
  const struct {
    const char* name;
    std::string dir;
    std::string failed;
    int error;
  } cases[] = {
      {"a missing output directory", dir / "missing", dir / "missing", ENOENT},
      {"an output directory that is a file", dir / "plain", dir / "plain", ENOTDIR},
  };
  for (const auto& c : cases) {
    output_dir output;
    output_failure failed;
    EXPECT_FALSE(output_dir_lock(output, c.dir, "lock", 100, nullptr, failed)) << c.name;
    EXPECT_EQ(failed.path, c.failed) << c.name;
    EXPECT_EQ(failed.error, c.error) << c.name;
  }

  const std::string out = dir / "out";
  // Directories stand where files are expected: "taken" makes opening the temp file for writing
  // fail, and "final" makes the rename over it fail, both with EISDIR.
  make_dir(out + "/temp/taken/occupied");
  make_dir(out + "/final/occupied");
  output_dir output;
  output_failure failed;
  ASSERT_TRUE(output_dir_lock(output, out, "lock", 100, nullptr, failed));
  EXPECT_LT(output_dir_create(output, "taken", "final", failed), 0);
  EXPECT_EQ(failed.path, out + "/temp/taken");
  EXPECT_EQ(failed.error, EISDIR);
  // The same output_dir goes on after the failed create, so publishing must deal with this one
  // file only.
  ASSERT_GE(output_dir_create(output, "temp.final", "final", failed), 0);
  EXPECT_FALSE(output_dir_publish(output, failed));
  EXPECT_EQ(failed.path, out + "/final");
  EXPECT_EQ(failed.error, EISDIR);
  EXPECT_FALSE(file_exists(out + "/temp/temp.final"));
}

// The callback is a plain function pointer and can not capture a counter, so each call appends a
// line to a file; a second call would show as a second line.
void note_waiting(const std::string& dir) {
  write_file(dir + "/waited", read_file(dir + "/waited") + dir + "\n");
}

TEST_F(OutputDir, TheWaitForTheLockIsToldOnceWithTheOutputDirectory) {
  scratch_dir dir;
  const std::string out = dir / "out";
  make_dir(out + "/temp");
  // A flock lock belongs to the open file, so this separate open competes with the run's own as
  // another process would.
  const unique_fd other(open((out + "/temp/lock").c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(flock(other.fd, LOCK_EX), 0);
  output_dir output;
  output_failure failed;
  EXPECT_FALSE(output_dir_lock(output, out, "lock", 200, note_waiting, failed));
  EXPECT_EQ(read_file(out + "/waited"), out + "\n");
  EXPECT_EQ(failed.path, out + "/temp/lock");
  EXPECT_EQ(failed.error, 0);  // the wait ran out: no call failed
}

}  // namespace
