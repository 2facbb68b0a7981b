/*
 * Checks the settings code from its small helpers up to whole files: defaults, key replacement,
 * link base, line parsing, URL checks, the path from the environment, and reads from a scratch
 * directory. The parser and the URL check run over tables of input and expected result. Problem
 * texts are compared whole, so a changed wording or a changed order of checks shows up here. The
 * environment variable belongs to the whole process, so the test that sets it also removes it.
 */
#include "importers/radio/radio_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "importers/radio/directory_settings.h"
#include "tests/test_util.h"

namespace {

// `path` followed by `rest`.
std::string with(std::string path, const std::string& rest) {
  path += rest;
  return path;
}

TEST(RadioSettings, DefaultsAreTheBuildsDirectory) {
  const radio_settings settings = default_radio_settings();
  const std::string base = directory_base_url();
  EXPECT_EQ(settings.page_url, base + "/directory/index.phtml?s=%s&numresult=50");
  EXPECT_EQ(settings.link_base, base);
  EXPECT_EQ(settings.file, "");
  // The defaults do not pass through the parser, so this is where the built-in URL is held to the
  // rules a page_url from a file must meet.
  EXPECT_EQ(page_url_problem(settings.page_url), "");
}

TEST(RadioSettings, PageUrlForPutsTheKeyInPlaceOfItsMark) {
  // The "%d" and "%%25" stay as they are: the mark is replaced as plain text, and the URL is not
  // used as a printf format.
  EXPECT_EQ(page_url_for("http://h/s?genre=%s&x=%d%%25", "Rock"), "http://h/s?genre=Rock&x=%d%%25");
  EXPECT_EQ(page_url_for("http://h/json/bytag/%s?codec=MP3", "80s"),
            "http://h/json/bytag/80s?codec=MP3");
}

TEST(RadioSettings, LinkBaseIsTheSchemeHostAndPort) {
  EXPECT_EQ(link_base_of("http://de1.api.example/json/%s"), "http://de1.api.example");
  EXPECT_EQ(link_base_of("http://127.0.0.1:8000/x?s=%s"), "http://127.0.0.1:8000");
  // Without a path there is no slash to stop at, and the whole URL is the link base.
  EXPECT_EQ(link_base_of("http://h"), "http://h");
}

TEST(RadioSettings, SettingsTextIsReadLineByLine) {
  // "D/%s" and "D" are the starting values set in the loop below, so a case that expects them
  // shows a setting left untouched. Giving link_base before page_url shows that the order of lines
  // does not matter. "colour" stands before a bad page_url to show that the first bad line ends
  // the reading. In the last case the CR before the LF is dropped, but the one inside "x\ry" is
  // refused.
  const struct {
    std::string text;
    std::string page_url;
    std::string link_base;
    std::string problem;  // "" when the text is read
  } cases[] = {
      {"", "D/%s", "D", ""},
      {"\n\n   \n\t\n# page_url = nothing\n  # indented comment\n", "D/%s", "D", ""},
      {"page_url = http://a.example/x?g=%s", "http://a.example/x?g=%s", "http://a.example", ""},
      {" \tpage_url\t =\t http://a.example:81/%s \t\r\n", "http://a.example:81/%s",
       "http://a.example:81", ""},
      {"link_base = http://yp.example\npage_url = http://a/%s\n", "http://a/%s",
       "http://yp.example", ""},
      {"page_url = http://a/%s\npage_url = http://b/%s\n", "http://b/%s", "http://b", ""},
      {"link_base =\n", "D/%s", "", ""},
      {"page_url = http://a/%s#=x\n", "http://a/%s#=x", "http://a", ""},
      {"page_url = http://a/\n", "", "", "f:1: page_url holds no %s"},
      {"\n# x\npage_url http://a/%s\n", "", "", "f:3: no \"=\": not a setting"},
      {"= value\n", "", "", "f:1: unknown setting \"\" (page_url or link_base)"},
      {"colour = blue\npage_url = nonsense\n", "", "",
       "f:1: unknown setting \"colour\" (page_url or link_base)"},
      {"page_url = http://a/%s\r\nlink_base = x\ry\n", "", "",
       "f:2: link_base holds a blank or control byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The starting page_url would itself fail the URL check; the parser accepts it because it
    // checks the values its lines give, not those it starts from.
    radio_settings settings{std::string("D/%s"), std::string("D"), std::string()};
    const std::string problem = parse_radio_settings(c.text, "f", settings);
    EXPECT_EQ(problem, c.problem);
    // After a problem the settings are unspecified, so they are not compared.
    if (c.problem.empty()) {
      EXPECT_EQ(settings.page_url, c.page_url);
      EXPECT_EQ(settings.link_base, c.link_base);
    }
  }
}

TEST(RadioSettings, PageUrlProblems) {
  const struct {
    std::string url;
    std::string problem;
  } cases[] = {
      {"http://h/%s", ""},
      {"http://h:65535/a/b?c=%s&d=%%", ""},
      {"http://h/%s%d%", ""},
      {"http://h/%%s", ""},  // its one "%s" is after the first '%'
      {"https://h/%s", "page_url does not begin with \"http://\""},
      {"", "page_url does not begin with \"http://\""},
      {"http:/h/%s", "page_url does not begin with \"http://\""},
      {"http:///%s", "page_url names no host"},
      {"http://:8000/%s", "page_url names no host"},
      {"http://h:/%s", "page_url names no port from 1 to 65535 after its host"},
      {"http://h:000000/%s", "page_url names no port from 1 to 65535 after its host"},
      {"http://h:99999/%s", "page_url names no port from 1 to 65535 after its host"},
      {"http://h:80:81/%s", "page_url names no port from 1 to 65535 after its host"},
      {"http://h/", "page_url holds no %s"},
      {"http://h/%s%s", "page_url holds more than one %s"},
      {"http://%s/x", "page_url holds its %s before the path"},
      {"http://h:%s/x", "page_url names no port from 1 to 65535 after its host"},
      {"http://h?g=%s", "page_url holds its %s before the path"},
      {"http://h/a\tb/%s", "page_url holds a blank or control byte"},
      {"http://h/\x7F/%s", "page_url holds a blank or control byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_url_problem(c.url), c.problem) << c.url;
}

TEST(RadioSettings, TheFileIsNamedByTheVariableWhenItIsNotEmpty) {
  unsetenv(kSettingsVariable);
  EXPECT_EQ(settings_file_path(), default_settings_path());
  // A variable that is set but empty must count as unset, otherwise the run would try to open a
  // file with an empty name.
  setenv(kSettingsVariable, "", 1);
  EXPECT_EQ(settings_file_path(), default_settings_path());
  setenv(kSettingsVariable, "/some/where.conf", 1);
  EXPECT_EQ(settings_file_path(), "/some/where.conf");
  unsetenv(kSettingsVariable);
}

TEST(RadioSettings, ReadingTheFile) {
  scratch_dir dir;
  std::string problem;
  {
    radio_settings settings = default_radio_settings();
    EXPECT_EQ(read_radio_settings(dir / "none.conf", settings, problem), settings_read::none);
    // Here the directory of the path is missing too, which also means there is no file rather than
    // a failed read.
    EXPECT_EQ(read_radio_settings(dir / "none/below.conf", settings, problem), settings_read::none);
    EXPECT_EQ(settings.page_url, default_radio_settings().page_url);
    EXPECT_EQ(settings.file, "");
  }
  {
    write_file(dir / "a.conf", "page_url = http://a.example/%s\n");
    radio_settings settings = default_radio_settings();
    EXPECT_EQ(read_radio_settings(dir / "a.conf", settings, problem), settings_read::read);
    EXPECT_EQ(settings.page_url, "http://a.example/%s");
    // The file gives no link_base, so it comes from the new page_url and not from the default.
    EXPECT_EQ(settings.link_base, "http://a.example");
    EXPECT_EQ(settings.file, dir / "a.conf");
  }
  {
    write_file(dir / "b.conf", "\npage_url = ftp://a/%s\n");
    radio_settings settings = default_radio_settings();
    EXPECT_EQ(read_radio_settings(dir / "b.conf", settings, problem), settings_read::failed);
    EXPECT_EQ(problem, with(dir / "b.conf", ":2: page_url does not begin with \"http://\""));
  }
  {
    // Opening a directory for reading succeeds, so this reaches the failure of the read, not of
    // the open.
    make_dir(dir / "c.conf");
    radio_settings settings = default_radio_settings();
    EXPECT_EQ(read_radio_settings(dir / "c.conf", settings, problem), settings_read::failed);
    EXPECT_EQ(problem, with(dir / "c.conf", std::string(": ") + std::strerror(EISDIR)));
  }
  {
    // A FIFO without a writer is read as an empty file, not waited for at its open.
    ASSERT_EQ(mkfifo((dir / "e.conf").c_str(), 0600), 0);
    radio_settings settings = default_radio_settings();
    EXPECT_EQ(read_radio_settings(dir / "e.conf", settings, problem), settings_read::read);
    EXPECT_EQ(settings.page_url, default_radio_settings().page_url);
  }
  // Root can read a file whatever its mode, so the permission case would not fail there and is
  // left out.
  if (geteuid() != 0) {
    write_file(dir / "d.conf", "");
    chmod((dir / "d.conf").c_str(), 0);
    radio_settings settings = default_radio_settings();
    // A file that exists but may not be opened is a failure, not "none": falling back to the
    // defaults would hide that its settings were not used.
    EXPECT_EQ(read_radio_settings(dir / "d.conf", settings, problem), settings_read::failed);
    EXPECT_EQ(problem, with(dir / "d.conf", std::string(": ") + std::strerror(EACCES)));
  }
}

}  // namespace
