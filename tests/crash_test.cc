// Runs killed with SIGKILL at moments spread over a whole run, from its start to a little
// past its end (so also while it renames its files into place): after every kill each final
// file is byte for byte the earlier or the new version, and the next run succeeds.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "importers/radio/directory_settings.h"
#include "importers/radio/testing/directory_server.h"
#include "tests/test_util.h"

namespace {

using clock_type = std::chrono::steady_clock;

// At least this many kills must land on a run that is still going; on a loaded machine,
// where a run's start takes longer than usual, many kills come after the run has ended.
constexpr int kLiveKills = 30;
constexpr int kMostAttempts = 300;

struct killed_run {
  bool killed = false;  // the kill ended the run (else the run had ended by itself)
  int status = -1;      // the exit status of a run that ended by itself
};

// Starts `program` with `args` in `cwd` (standard streams on /dev/null), kills it with
// SIGKILL after `delay`, and reaps it.
killed_run run_and_kill(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, std::chrono::microseconds delay) {
  const pid_t child = fork();
  if (child == 0) {
    if (std::freopen("/dev/null", "r", stdin) == nullptr ||
        std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr || chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    exec_program(program, args);
  }
  killed_run result;
  if (child < 0) return result;
  std::this_thread::sleep_for(delay);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// The kill delays, spread evenly in a shuffled order: every other one over the whole run and
// a little past its end, [0, 1.1 * duration], the others over its end, [0.8, 1.05] *
// duration, where it syncs and renames its files (a kill lands a little after its delay).
std::chrono::microseconds kill_delay(int attempt, std::chrono::microseconds duration) {
  // The golden-ratio sequence covers an interval evenly whatever the number of attempts.
  const double at = static_cast<double>(attempt / 2) * 0.6180339887498949;
  const double fraction = at - static_cast<double>(static_cast<long long>(at));
  const double from = attempt % 2 == 0 ? 0.0 : 0.8;
  const double to = attempt % 2 == 0 ? 1.1 : 1.05;
  return std::chrono::microseconds(static_cast<long long>(
      (from + fraction * (to - from)) * static_cast<double>(duration.count())));
}

// The durations of the runs that were let finish: the kill delays follow their median, so
// they keep spreading over a whole run when runs get faster or slower as the test goes on.
struct run_times {
  std::vector<std::chrono::microseconds> seen;
  std::chrono::microseconds median() const {
    std::vector<std::chrono::microseconds> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? std::chrono::microseconds(0) : sorted[sorted.size() / 2];
  }
};

// Runs `program` with `args` in `cwd` to its end, notes how long it took, and returns its
// exit status.
int timed_run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, run_times& times) {
  const clock_type::time_point start = clock_type::now();
  const int status = run_program(program, args, cwd).status;
  times.seen.push_back(
      std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - start));
  return status;
}

// What the kills of one program came to.
struct tally {
  int live_kills = 0;
  int ended_before = 0;
  int old_files = 0;    // both final files were the old ones
  int mixed_files = 0;  // one old, one new: the kill fell between the renames
  int new_files = 0;
  int killed_after_rename = 0;  // a kill of a live run that found a file renamed already
};

void print_tally(const char* program, const tally& t, std::chrono::microseconds duration) {
  std::printf("%s: run takes %lld ms; %d kills of a live run, %d runs ended first; after the "
              "kills: %d times old files, %d times old and new, %d times new files; %d kills "
              "came after a rename\n",
              program, static_cast<long long>(duration.count() / 1000), t.live_kills,
              t.ended_before, t.old_files, t.mixed_files, t.new_files, t.killed_after_rename);
}

// ---------------------------------------------------------------------------------------
// plistfeed

// A library of `tracks` tracks and a few playlists; `version` goes into every name and
// location, so two versions give different files throughout.
std::string make_library(int tracks, const std::string& version) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n";
  for (int id = 1; id <= tracks; ++id) {
    const std::string n = std::to_string(id);
    xml += "\t\t<key>" + n + "</key>\n\t\t<dict>\n";
    xml += "\t\t\t<key>Track ID</key><integer>" + n + "</integer>\n";
    xml += "\t\t\t<key>Name</key><string>Song " + n + " " + version + "</string>\n";
    xml += "\t\t\t<key>Artist</key><string>Band " + std::to_string(id % 97) + "</string>\n";
    xml += "\t\t\t<key>Album</key><string>Album " + std::to_string(id / 12) + "</string>\n";
    xml += "\t\t\t<key>Genre</key><string>Rock &#38; Roll</string>\n";
    xml += "\t\t\t<key>Size</key><integer>" + std::to_string(3000000 + id) + "</integer>\n";
    xml += "\t\t\t<key>Total Time</key><integer>" + std::to_string(180000 + id) + "</integer>\n";
    xml += "\t\t\t<key>Track Number</key><integer>" + std::to_string(id % 12 + 1) + "</integer>\n";
    xml += "\t\t\t<key>Year</key><integer>1999</integer>\n";
    xml += "\t\t\t<key>Date Modified</key><date>2020-05-01T10:00:00Z</date>\n";
    xml += "\t\t\t<key>Track Type</key><string>File</string>\n";
    xml += "\t\t\t<key>Location</key><string>file://localhost/music/" + version + "/Band%20" +
           std::to_string(id % 97) + "/" + n + ".mp3</string>\n";
    xml += "\t\t</dict>\n";
  }
  xml += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
  for (int list = 0; list < 8; ++list) {
    xml += "\t\t<dict>\n\t\t\t<key>Name</key><string>List " + std::to_string(list) + " " +
           version + "</string>\n";
    xml += "\t\t\t<key>Playlist Persistent ID</key><string>00000000000000" +
           std::to_string(10 + list) + "</string>\n";
    xml += "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
    for (int id = 1 + list; id <= tracks; id += 7) {
      xml += "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" + std::to_string(id) +
             "</integer>\n\t\t\t\t</dict>\n";
    }
    xml += "\t\t\t</array>\n\t\t</dict>\n";
  }
  xml += "\t</array>\n</dict>\n</plist>\n";
  return xml;
}

struct import_files {
  std::string items;
  std::string playlists;
};

import_files files_in(const std::string& out) {
  return {read_file(out + "/itunes.import.items"), read_file(out + "/itunes.import.playlists")};
}

TEST(CrashTest, PlistfeedKilledAnywhereLeavesOldOrNewFiles) {
  scratch_dir dir;
  const std::string program = PLISTFEED_BINARY;
  // Large enough for a run to last a few tens of milliseconds.
  write_file(dir / "old.xml", make_library(6000, "old"));
  write_file(dir / "new.xml", make_library(6000, "new"));
  make_dir(dir / "out");

  // The complete earlier import, and the new version as a run that is not disturbed makes it.
  ASSERT_EQ(run_program(program, {"old.xml", "out"}, dir.path).status, 0);
  const import_files old_files = files_in(dir / "out");
  make_dir(dir / "undisturbed");
  run_times times;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(timed_run(program, {"new.xml", "undisturbed"}, dir.path, times), 0);
  }
  const import_files new_files = files_in(dir / "undisturbed");
  ASSERT_FALSE(old_files.items.empty());
  ASSERT_FALSE(old_files.playlists.empty());
  ASSERT_NE(old_files.items, new_files.items);
  ASSERT_NE(old_files.playlists, new_files.playlists);

  tally t;
  for (int attempt = 0; attempt < kMostAttempts && t.live_kills < kLiveKills; ++attempt) {
    // Back to the earlier import; what the last killed run left in temp/ stays.
    write_file(dir / "out/itunes.import.items", old_files.items);
    write_file(dir / "out/itunes.import.playlists", old_files.playlists);
    const std::chrono::microseconds delay = kill_delay(attempt, times.median());
    const killed_run run = run_and_kill(program, {"new.xml", "out"}, dir.path, delay);
    if (run.killed) {
      ++t.live_kills;
    } else {
      ++t.ended_before;
      EXPECT_EQ(run.status, 0) << "a run that was not killed failed";
    }
    const import_files after = files_in(dir / "out");
    const bool items_old = after.items == old_files.items;
    const bool items_new = after.items == new_files.items;
    const bool lists_old = after.playlists == old_files.playlists;
    const bool lists_new = after.playlists == new_files.playlists;
    EXPECT_TRUE(items_old || items_new) << "items file neither old nor new after a kill at "
                                        << delay.count() << " us";
    EXPECT_TRUE(lists_old || lists_new) << "playlists file neither old nor new after a kill at "
                                        << delay.count() << " us";
    if (run.killed && !(items_old && lists_old)) ++t.killed_after_rename;
    if (items_old && lists_old) ++t.old_files;
    else if (items_new && lists_new) ++t.new_files;
    else ++t.mixed_files;

    ASSERT_EQ(timed_run(program, {"new.xml", "out"}, dir.path, times), 0)
        << "the run after a kill at " << delay.count() << " us failed";
    const import_files next = files_in(dir / "out");
    EXPECT_EQ(next.items, new_files.items);
    EXPECT_EQ(next.playlists, new_files.playlists);
    if (testing::Test::HasFailure()) break;
  }
  print_tally("plistfeed", t, times.median());
  EXPECT_GE(t.live_kills, kLiveKills);
  EXPECT_GT(t.old_files, 0);
  EXPECT_GT(t.new_files + t.mixed_files + t.ended_before, 0);
}

// ---------------------------------------------------------------------------------------
// radiofeed, against directory servers of the test's own on 127.0.0.1

constexpr const char* kEveryGenre =
    "Alternative Classical Comedy Country Dance Funk Jazz Metal Mixed Pop Rap RnB Rock Talk "
    "Techno 80s 70s World";

// A directory page of `stations` MP3 stations whose titles hold `version`.
std::string station_page(int stations, const std::string& version) {
  std::string page = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body><table>\n";
  for (int i = 0; i < stations; ++i) {
    const std::string n = std::to_string(i);
    page += "<tr><td><a href=\"/sbin/tunein-station.pls?id=" + n + version +
            "\"><img src=\"/images/tunein.gif\" border=0></a></td><td><a id=\"listlinks\" "
            "target=\"_scurl\" href=\"http://stream.example/\">Station " + n + " " + version +
            " Caf\xE9</a></td><td>12/100</td><td>MP3</td><td>128</td></tr>\n";
  }
  return page + "</table></body></html>\n";
}

directory_config serving(const std::string& page) {
  directory_config config;
  config.fallback = answer(page);  // every genre gets the page
  config.lifetime = std::chrono::milliseconds(60000);
  return config;
}

// Returns `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(CrashTest, RadiofeedKilledAnywhereLeavesOldOrNewFile) {
  scratch_dir dir;
  const std::string program = RADIOFEED_BINARY;
  const std::string old_page = station_page(200, "old");
  const std::string new_page = station_page(200, "new");
  make_dir(dir / "out");
  make_dir(dir / "undisturbed");
  const std::vector<std::string> args_out = {"out", "-genres", kEveryGenre, "-radio", "1"};
  const std::vector<std::string> args_undisturbed = {"undisturbed", "-genres", kEveryGenre,
                                                     "-radio", "1"};
  const std::string final_name = "/shoutcast.import.playlists";

  // A server serves a bounded number of connections, so every attempt gets one of its own;
  // the station links begin with the server's URL, so the new file of an attempt is the
  // undisturbed run's file with that URL in place of the first server's.
  std::string old_file;
  {
    directory_server old_server(serving(old_page));
    ASSERT_TRUE(old_server.listening());
    setenv(kDirectoryUrlVariable, old_server.url().c_str(), 1);
    ASSERT_EQ(run_program(program, args_out, dir.path).status, 0);
    old_file = read_file(dir / "out" + final_name);
  }
  std::string new_template;
  std::string template_url;
  run_times times;
  {
    directory_server new_server(serving(new_page));
    ASSERT_TRUE(new_server.listening());
    template_url = new_server.url();
    setenv(kDirectoryUrlVariable, template_url.c_str(), 1);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(timed_run(program, args_undisturbed, dir.path, times), 0);
    }
    new_template = read_file(dir / "undisturbed" + final_name);
  }
  ASSERT_FALSE(old_file.empty());
  ASSERT_NE(old_file, new_template);

  tally t;
  for (int attempt = 0; attempt < kMostAttempts && t.live_kills < kLiveKills; ++attempt) {
    directory_server server(serving(new_page));
    ASSERT_TRUE(server.listening());
    setenv(kDirectoryUrlVariable, server.url().c_str(), 1);
    const std::string new_file = replaced(new_template, template_url, server.url());
    write_file(dir / "out" + final_name, old_file);
    const std::chrono::microseconds delay = kill_delay(attempt, times.median());
    const killed_run run = run_and_kill(program, args_out, dir.path, delay);
    if (run.killed) {
      ++t.live_kills;
    } else {
      ++t.ended_before;
      EXPECT_EQ(run.status, 0) << "a run that was not killed failed";
    }
    const std::string after = read_file(dir / "out" + final_name);
    EXPECT_TRUE(after == old_file || after == new_file)
        << "playlists file neither old nor new after a kill at " << delay.count() << " us";
    if (run.killed && after != old_file) ++t.killed_after_rename;
    if (after == old_file) ++t.old_files;
    else ++t.new_files;

    ASSERT_EQ(timed_run(program, args_out, dir.path, times), 0)
        << "the run after a kill at " << delay.count() << " us failed";
    EXPECT_EQ(read_file(dir / "out" + final_name), new_file);
    if (testing::Test::HasFailure()) break;
  }
  unsetenv(kDirectoryUrlVariable);
  print_tally("radiofeed", t, times.median());
  EXPECT_GE(t.live_kills, kLiveKills);
  EXPECT_GT(t.old_files, 0);
}

}  // namespace
