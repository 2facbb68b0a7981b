// End-to-end tests of what the three programs tell a person at a terminal: --version and
// --help, and the failure line on standard error of a run without a log file.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

struct program {
  std::string path;
  std::string name;
};

const program kPrograms[] = {
    {PLISTFEED_BINARY, "plistfeed"},
    {PLISTFEED_BASE_BINARY, "plistfeed-base"},
    {RADIOFEED_BINARY, "radiofeed"},
};

struct outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `path` with `args` in `cwd`, standard output and standard error each into a file of
// the scratch directory.
outcome run(const std::string& path, const std::vector<std::string>& args,
            const scratch_dir& cwd) {
  const std::string out_file = cwd / ".stdout";
  const std::string err_file = cwd / ".stderr";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(cwd.path.c_str()) != 0) _exit(126);
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    exec_program(path, args);
  }
  int status = 0;
  waitpid(child, &status, 0);
  outcome result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = read_file(out_file);
  result.err = read_file(err_file);
  return result;
}

TEST(CommandLine, VersionNamesTheProgramWhateverItWasStartedBy) {
  for (const program& p : kPrograms) {
    scratch_dir dir;
    ASSERT_EQ(symlink(p.path.c_str(), (dir / "renamed").c_str()), 0);
    for (const std::string& path : {p.path, dir / "renamed"}) {
      const outcome result = run(path, {"--version"}, dir);
      EXPECT_EQ(result.status, 0) << path;
      EXPECT_EQ(result.out, p.name + " " + UPNP_VERSION + "\n") << path;
      EXPECT_EQ(result.err, "");
    }
  }
}

TEST(CommandLine, HelpStartsWithTheUsageLine) {
  const std::string usage[] = {
      " [itunes xml file] [output directory] [contentbase]\n",
      " [itunes xml file] [output directory] [contentbase]\n",
      " [output directory] -genres [genre filter] -radio [0|1|2|3]\n",
  };
  for (std::size_t i = 0; i < std::size(kPrograms); ++i) {
    scratch_dir dir;
    const outcome result = run(kPrograms[i].path, {"--help"}, dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("usage: " + kPrograms[i].path + usage[i], 0), 0u) << result.out;
    EXPECT_NE(result.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(result.out.back(), '\n');
    EXPECT_EQ(result.err, "");
  }
}

// "-h" alone is "--help"; and the help names only manual pages that are there to read.
TEST(CommandLine, ShortHelpAndTheManualPagesNamed) {
  std::vector<program> all(std::begin(kPrograms), std::end(kPrograms));
  all.push_back({IMPORTSHOW_BINARY, "importshow"});
  const std::regex page_name("([a-z][a-z0-9-]*)\\(([1-8])\\)");
  for (const program& p : all) {
    SCOPED_TRACE(p.name);
    scratch_dir dir;
    const outcome help = run(p.path, {"--help"}, dir);
    const outcome short_help = run(p.path, {"-h"}, dir);
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(short_help.out, help.out);
    EXPECT_EQ(short_help.err, "");
    std::vector<std::string> pages;
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), page_name);
         it != std::sregex_iterator(); ++it) {
      pages.push_back((*it)[1].str() + "." + (*it)[2].str());
    }
    // plistfeed-base is described on plistfeed's page.
    const std::string own = (p.name == "plistfeed-base" ? "plistfeed" : p.name) + ".1";
    EXPECT_NE(std::find(pages.begin(), pages.end(), own), pages.end()) << help.out;
    EXPECT_NE(std::find(pages.begin(), pages.end(), "upnp-import-files.5"), pages.end())
        << help.out;
    for (const std::string& page : pages) {
      EXPECT_TRUE(file_exists(std::string(MAN_DIR) + "/" + page)) << page;
    }
  }
}

TEST(CommandLine, OtherCommandLinesAreReadAsAlways) {
  for (const program& p : kPrograms) {
    scratch_dir dir;
    // Too few arguments: the usage text, no line feed, status 255, as ever.
    const outcome bare = run(p.path, {}, dir);
    EXPECT_EQ(bare.status, 255);
    EXPECT_EQ(bare.out.find('\n'), std::string::npos) << bare.out;
    // With a second argument "--version" is no longer the only one, nor is "-h".
    const outcome two = run(p.path, {"--version", "x"}, dir);
    EXPECT_EQ(two.out.find(UPNP_VERSION), std::string::npos) << two.out;
    const outcome help_and_more = run(p.path, {"-h", "x"}, dir);
    EXPECT_EQ(help_and_more.out.find("usage"), std::string::npos) << help_and_more.out;
  }
}

TEST(CommandLine, FailureWithoutLogFileIsShownOnStandardError) {
  for (const program& p : {kPrograms[0], kPrograms[1]}) {
    scratch_dir dir;
    make_dir(dir / "out");
    const outcome missing = run(p.path, {"missing.xml", "out"}, dir);
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, p.name + ": can not access missing.xml: No such file or directory\n");
    // With a log file the line goes there alone, as it always was: without the reason.
    const outcome logged = run(p.path, {"missing.xml", "out", ".", "-logfile", "log"}, dir);
    EXPECT_EQ(logged.status, 255);
    EXPECT_EQ(logged.err, "");
    EXPECT_NE(read_file(dir / "log").find("can not access ./missing.xml\n"), std::string::npos);
    // A run that succeeds says nothing there.
    write_file(dir / "library.xml", "<plist>\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n\t</dict>\n</dict>\n</plist>\n");
    const outcome fine = run(p.path, {"library.xml", "out"}, dir);
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(fine.err, "");
  }
}

// Each failure line names the path that failed and, where a system call failed there, the
// system's reason.
TEST(CommandLine, FailureLinesOnStandardErrorCarryTheSystemsReason) {
  const struct {
    program p;
    std::vector<std::string> args;
    std::vector<std::string> log_args;  // the same run with a log file
    std::string lock;
    std::string temp;
    std::string final_file;      // the first final file
    std::string rename_failure;  // what a failed rename over it names
    std::string notice;  // what a run that has its temp files says before it fails
  } runs[] = {
      {kPrograms[0], {"library.xml", "out"}, {"library.xml", "out", ".", "-logfile", "log"},
       "out/temp/itunes.import.lock", "out/temp/itunes.import.temp.items",
       "out/itunes.import.items", "out/itunes.import.items", ""},
      {kPrograms[1], {"library.xml", "out"}, {"library.xml", "out", ".", "-logfile", "log"},
       "out/temp/itunes.import.lock", "out/temp/itunes.import.temp.items",
       "out/itunes.import.items", "out/itunes.import.items", ""},
      {kPrograms[2], {"out", "-radio", "1"}, {"out", "-radio", "1", "-logfile", "log"},
       "out/temp/shoutcast.lock", "out/temp/shoutcast.temp.playlists",
       "out/shoutcast.import.playlists", "out/temp/shoutcast.temp.playlists",
       "radiofeed: the genre filter \"\" selects no genre (keys are case-sensitive)\n"},
  };
  for (const auto& r : runs) {
    const struct {
      const char* name;
      std::function<void(const scratch_dir&)> before;
      std::string path;  // what the line names
      std::string reason;
      bool temp_files_made = false;  // the run fails once its temp files are there
    } cases[] = {
        // The output directory is named itself, not the lock inside it.
        {"no output directory", [](const scratch_dir&) {}, "out", "No such file or directory"},
        {"an output directory that is a file",
         [](const scratch_dir& dir) { write_file(dir / "out", "a file\n"); }, "out",
         "Not a directory"},
        {"a temp directory that is a file",
         [](const scratch_dir& dir) {
           make_dir(dir / "out");
           write_file(dir / "out/temp", "a file\n");
         },
         r.lock, "Not a directory"},
        {"a lock that is a directory",
         [&](const scratch_dir& dir) { make_dir(dir / (r.lock + "/occupied")); }, r.lock,
         "Is a directory"},
        {"a temp file that is a directory",
         [&](const scratch_dir& dir) { make_dir(dir / (r.temp + "/occupied")); }, r.temp,
         "Is a directory"},
        {"a final file that is a directory",
         [&](const scratch_dir& dir) { make_dir(dir / (r.final_file + "/occupied")); },
         r.rename_failure, "Is a directory", true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(r.p.name + ", " + c.name);
      scratch_dir dir;
      write_file(dir / "library.xml",
                 "<plist>\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n\t</dict>\n</dict>\n</plist>\n");
      c.before(dir);
      const outcome result = run(r.p.path, r.args, dir);
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(result.err, (c.temp_files_made ? r.notice : "") + r.p.name + ": can not write " +
                                c.path + ": " + c.reason + "\n");
      // The log file's line is as it always was.
      const outcome logged = run(r.p.path, r.log_args, dir);
      EXPECT_EQ(logged.status, 255);
      EXPECT_EQ(logged.err, "");
      const std::string log = read_file(dir / "log");
      EXPECT_NE(log.find("can not write " + c.path + "\n"), std::string::npos) << log;
    }
  }
}

// The path map's problems are failures of the map, not of the run: they reach standard
// error as failure lines do, while the run goes on; the map's summary line does not.
TEST(CommandLine, MapProblemsWithoutLogFileAreShownOnStandardError) {
  const std::string library =
      "<plist>\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n\t\t<dict>\n"
      "\t\t\t<key>Track ID</key><integer>1</integer>\n"
      "\t\t\t<key>Location</key><string>file://localhost/m/a.mp3</string>\n"
      "\t\t</dict>\n\t</dict>\n</dict>\n</plist>\n";
  for (const program& p : {kPrograms[0], kPrograms[1]}) {
    scratch_dir dir;
    make_dir(dir / "out");
    write_file(dir / "library.xml", library);
    write_file(dir / "plistfeed.map", "/m/  /data/\n/x/\n");
    const outcome malformed = run(p.path, {"library.xml", "out"}, dir);
    EXPECT_EQ(malformed.status, 0);
    EXPECT_EQ(malformed.out, "");
    EXPECT_EQ(malformed.err,
              p.name + ": map plistfeed.map line 2: no separator, rule ignored\n");
    EXPECT_NE(read_file(dir / "out/itunes.import.items").find("/data/a.mp3"), std::string::npos);
    // With a log file the lines go there alone.
    const outcome logged = run(p.path, {"library.xml", "out", ".", "-logfile", "log"}, dir);
    EXPECT_EQ(logged.status, 0);
    EXPECT_EQ(logged.err, "");
    EXPECT_NE(read_file(dir / "log").find("map ./plistfeed.map line 2: no separator"),
              std::string::npos);
    // A map that is not used is named too; a good map says nothing there.
    unlink((dir / "plistfeed.map").c_str());
    make_dir(dir / "plistfeed.map");
    EXPECT_EQ(run(p.path, {"library.xml", "out"}, dir).err,
              p.name + ": map plistfeed.map is no regular file, no map used\n");
    rmdir((dir / "plistfeed.map").c_str());
    write_file(dir / "plistfeed.map", "/m/  /data/\n");
    const outcome good = run(p.path, {"library.xml", "out"}, dir);
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
  }
}

TEST(CommandLine, RadiofeedFailureWithoutLogFileIsShownOnStandardError) {
  const std::string radiofeed = RADIOFEED_BINARY;
  scratch_dir dir;
  const outcome no_dir = run(radiofeed, {"nowhere", "-radio", "1"}, dir);
  EXPECT_EQ(no_dir.status, 255);
  EXPECT_EQ(no_dir.out, "");
  EXPECT_EQ(no_dir.err, "radiofeed: can not write nowhere: No such file or directory\n");
  const outcome empty = run(radiofeed, {"", "-radio", "1"}, dir);
  EXPECT_EQ(empty.err, "radiofeed: no output directory given\n");
  const outcome logged = run(radiofeed, {"nowhere", "-radio", "1", "-logfile", "log"}, dir);
  EXPECT_EQ(logged.status, 255);
  EXPECT_EQ(logged.err, "");
  EXPECT_NE(read_file(dir / "log").find("can not write nowhere\n"), std::string::npos);
  // A removal that succeeds says nothing; one that fails says why.
  const outcome removal = run(radiofeed, {".", "-radio", "0"}, dir);
  EXPECT_EQ(removal.status, 0);
  EXPECT_EQ(removal.err, "");
  make_dir(dir / "shoutcast.import.playlists/occupied");
  const outcome refused = run(radiofeed, {".", "-radio", "0"}, dir);
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.err,
            "radiofeed: can not remove ./shoutcast.import.playlists: Is a directory\n");
}

}  // namespace
