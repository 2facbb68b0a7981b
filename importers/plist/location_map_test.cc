#include "importers/plist/location_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

using rule_pairs = std::vector<std::pair<std::string, std::string>>;

rule_pairs pairs_of(const location_map& map) {
  rule_pairs pairs;
  for (const location_rule& rule : map.rules) pairs.emplace_back(rule.prefix, rule.replacement);
  return pairs;
}

location_map map_of(const std::string& text) {
  location_map_load_result parsed = location_map_parse(text, "m");
  EXPECT_TRUE(parsed.problems.empty()) << parsed.problems.front();
  return parsed.map.value_or(location_map{});
}

TEST(LocationMapPath, IsBesideTheLibrary) {
  struct Case {
    const char* library;
    const char* map;
  } cases[] = {
      {"library.xml", "plistfeed.map"},
      {"./library.xml", "./plistfeed.map"},
      {"/shares/media/iTunes/Library.xml", "/shares/media/iTunes/plistfeed.map"},
      {"/Library.xml", "/plistfeed.map"},
      {"media//iTunes Library.xml", "media//plistfeed.map"},
  };
  for (const Case& c : cases) EXPECT_EQ(location_map_path(c.library), c.map) << c.library;
}

TEST(LocationMapParse, ReadsRulesAndReportsMalformedLines) {
  struct Case {
    std::string text;
    rule_pairs rules;  // in prefix order
    std::vector<std::string> problems;
  } cases[] = {
      // The example of the manual.
      {"# Windows PC library, music now on the NAS\n"
       "C:/Users/me/Music/iTunes/iTunes Media/    /shares/music/\n"
       "/media/                                   /data/media/\n",
       {{"/media", "/data/media"}, {"C:/Users/me/Music/iTunes/iTunes Media", "/shares/music"}},
       {}},
      // With a tab the first run of tabs separates, so a prefix may hold any spaces.
      {"/My  Music/ x/\t\t/srv/a b/\n", {{"/My  Music/ x", "/srv/a b"}}, {}},
      {"/a/  b\t/c/\n", {{"/a/  b", "/c"}}, {}},
      // Without one, the first run of two or more spaces; the rest is the replacement.
      {"/a b/   /x  y/\n", {{"/a b", "/x  y"}}, {}},
      // A tab among the blanks at the end is no separator.
      {"/a b/  /x/\t\n", {{"/a b", "/x"}}, {}},
      // Blanks at the end of the replacement, a CR at the end of a line and a byte-order mark
      // at the start of the file are dropped.
      {"\xEF\xBB\xBF/a/  /b/ \t \r\n/c/\t/d/\r\n", {{"/a", "/b"}, {"/c", "/d"}}, {}},
      // Only the first CR goes, and a mark elsewhere is text.
      {"/a/  /b/\r\r\n\xEF\xBB\xBF/c/  /d/", {{"/a", "/b/\r"}, {"\xEF\xBB\xBF/c", "/d"}}, {}},
      // Empty lines, lines of blanks and comments are no rules; "#" counts only first.
      {"\n   \n\t\r\n#  /x/  /y/\n/#/  /hash/\n", {{"/#", "/hash"}}, {}},
      // Malformed lines give no rule and are named by their number.
      {"/ok/  /fine/\n"
       " /a/  /b/\n"
       "\t/a/\t/b/\n"
       "/a/ /b/\n"
       "/a/\n"
       "/a/\t  \n"
       "/a/   \r\n"
       + std::string("/a/  /b\0/\n", 10) +
       "/a/ \n"
       "# fine\n"
       "/last/  /end/",
       {{"/last", "/end"}, {"/ok", "/fine"}},
       {"map m line 2: starts with a blank, rule ignored",
        "map m line 3: starts with a blank, rule ignored",
        "map m line 4: no separator, rule ignored",
        "map m line 5: no separator, rule ignored",
        "map m line 6: empty replacement, rule ignored",
        "map m line 7: empty replacement, rule ignored",
        "map m line 8: holds a zero byte, rule ignored",
        "map m line 9: no separator, rule ignored"}},
      // A closing "/" is dropped from prefix and replacement, so "/a/" and "/a" are one prefix;
      // of two rules with one prefix the first is kept. A prefix "/" alone stays, and only one
      // "/" goes.
      {"/a/  /first/\n/a/  /second/\n/a  /short/\n", {{"/a", "/first"}}, {}},
      {"/  /srv/\n/x//  //\nC:/  /\n", {{"/", "/srv"}, {"/x/", "/"}, {"C:", ""}}, {}},
      {"", {}, {}},
      {"\xEF\xBB\xBF", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const location_map_load_result parsed = location_map_parse(c.text, "m");
    ASSERT_TRUE(parsed.map.has_value());
    EXPECT_EQ(pairs_of(*parsed.map), c.rules);
    EXPECT_EQ(parsed.problems, c.problems);
  }
}

TEST(LocationMapParse, RefusesMoreThanTenThousandRuleLines) {
  std::string text = "# comments and blank lines do not count\n\n";
  for (int i = 0; i < 10000; ++i) text += "/p" + std::to_string(i) + "/  /r/\n# x\n\n";
  const location_map_load_result full = location_map_parse(text, "m");
  ASSERT_TRUE(full.map.has_value());
  EXPECT_EQ(full.map->rules.size(), 10000u);
  EXPECT_TRUE(full.problems.empty());
  for (const std::string& extra : {std::string("/one/  /more/\n"), std::string("malformed\n")}) {
    const location_map_load_result refused = location_map_parse(text + extra, "m");
    EXPECT_FALSE(refused.map.has_value());
    EXPECT_EQ(refused.problems,
              std::vector<std::string>{"map m has more than 10000 rules, no map used"});
  }
  // Malformed lines count as rule lines, so they are never reported by the ten thousand.
  std::string malformed;
  for (int i = 0; i < 10001; ++i) malformed += "x\n";
  EXPECT_EQ(location_map_parse(malformed, "m").problems.size(), 1u);
}

TEST(LocationMapApply, LongestPrefixOfWholeComponentsByteForByte) {
  const location_map map = map_of(
      "C:/Users/me/Music/iTunes/iTunes Media/  /shares/music/\n"
      "/media/  /data/media/\n"
      "/media/video/  /data/video/\n"
      "/media/video/old/  /archive/\n"
      "/Users/me/Music/Music/Media.localized/  /volume2/Music/Media.localized/\n"
      "/Users/me/Music/  /first/\n"
      "/Users/me/Music/  /second/\n"
      "U:/  /mnt/u/\n"
      "/net\\share\\  /mnt/share/\n"
      "/Caf\xC3\xA9/  /nfc/\n"
      "/Cafe\xCC\x81/  /nfd/\n");
  struct Case {
    const char* path;
    std::optional<std::string> rewritten;
  } cases[] = {
      {"C:/Users/me/Music/iTunes/iTunes Media/Music/A/b.mp3", "/shares/music/Music/A/b.mp3"},
      {"U:/Music/a.mp3", "/mnt/u/Music/a.mp3"},
      {"/media/x.mp3", "/data/media/x.mp3"},
      {"/media/video/x.m4v", "/data/video/x.m4v"},
      {"/media/video/old/x.m4v", "/archive/x.m4v"},
      {"/media/video/older/x.m4v", "/data/video/older/x.m4v"},
      {"/media/vid", "/data/media/vid"},
      {"/media/", "/data/media/"},
      {"/media", "/data/media"},
      {"/Users/me/Music", "/first"},
      {"/Users/me/Music/Music/Media.localized/Music/a.m4a",
       "/volume2/Music/Media.localized/Music/a.m4a"},
      {"/Users/me/Music/Other/a.m4a", "/first/Other/a.m4a"},
      {"/net\\share\\", "/mnt/share"},
      {"/Caf\xC3\xA9/a.mp3", "/nfc/a.mp3"},
      {"/Cafe\xCC\x81/a.mp3", "/nfd/a.mp3"},
      // No rule: another case, a prefix not at the start, a prefix that ends inside a
      // component (a backslash is no separator), a shorter path, nothing at all.
      {"/MEDIA/x.mp3", std::nullopt},
      {"c:/Users/me/Music/iTunes/iTunes Media/a.mp3", std::nullopt},
      {"/data/media/x.mp3", std::nullopt},
      {"/mediaeval/x.mp3", std::nullopt},
      {"/net\\share\\a.mp3", std::nullopt},
      {"/med", std::nullopt},
      {"", std::nullopt},
      {"/zzz", std::nullopt},
      {"\x01", std::nullopt},
      {"\xFF/media/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(location_map_apply(map, c.path), c.rewritten) << c.path;
  EXPECT_EQ(location_map_apply(location_map{}, "/media/x"), std::nullopt);
}

// Rules match whole components and join with one "/", whichever of prefix and replacement
// was written with a closing "/".
TEST(LocationMapApply, EveryMixOfClosingSlashesJoinsWithOneSlash) {
  for (const char* prefix : {"G:/Music", "G:/Music/"}) {
    for (const char* replacement : {"/shares/music", "/shares/music/"}) {
      const std::string rules = std::string(prefix) + "\t" + replacement + "\n";
      SCOPED_TRACE(rules);
      const location_map map = map_of(rules);
      struct Case {
        const char* path;
        std::optional<std::string> rewritten;
      } cases[] = {
          {"G:/Music/Alt-J/An Awesome Wave/01 Intro.mp3",
           "/shares/music/Alt-J/An Awesome Wave/01 Intro.mp3"},
          {"G:/Music/a.mp3", "/shares/music/a.mp3"},
          {"G:/Music//a.mp3", "/shares/music//a.mp3"},
          {"G:/Music/", "/shares/music/"},
          {"G:/Music", "/shares/music"},
          {"G:/Musicals/a.mp3", std::nullopt},
          {"G:/Music\\a.mp3", std::nullopt},
          {"G:/Musi", std::nullopt},
          {"G:/music/a.mp3", std::nullopt},
      };
      for (const Case& c : cases) EXPECT_EQ(location_map_apply(map, c.path), c.rewritten) << c.path;
    }
  }
}

// A prefix that is "/" alone matches every path that starts with "/"; the longer rule of
// whole components wins over it, and a rule that ends inside a component never does.
TEST(LocationMapApply, TheRootPrefixMatchesEveryAbsolutePath) {
  for (const char* replacement : {"/srv", "/srv/"}) {
    SCOPED_TRACE(replacement);
    const location_map map = map_of(std::string("/\t") + replacement + "\n/media/\t/data\n");
    struct Case {
      const char* path;
      std::optional<std::string> rewritten;
    } cases[] = {
        {"/a.mp3", "/srv/a.mp3"},
        {"/", "/srv/"},
        {"/media/x.mp3", "/data/x.mp3"},
        {"/mediaeval/x.mp3", "/srv/mediaeval/x.mp3"},
        {"C:/a.mp3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(location_map_apply(map, c.path), c.rewritten) << c.path;
  }
  // A replacement "/" puts the rest of the path in the prefix's place.
  EXPECT_EQ(location_map_apply(map_of("/volume1/  /\n"), "/volume1/a/b.mp3"), "/a/b.mp3");
  EXPECT_EQ(location_map_apply(map_of("C:/  /\n"), "C:/a/b.mp3"), "/a/b.mp3");
}

TEST(LocationMapApply, ResultsLongerThan1023BytesAreNotMade) {
  const location_map map = map_of("/a/  /" + std::string(1000, 'r') + "/\n");
  const std::string fits = "/a/" + std::string(1023 - 1002, 'x');
  ASSERT_EQ(location_map_apply(map, fits).value_or("").size(), 1023u);
  EXPECT_EQ(location_map_apply(map, fits + "x"), std::nullopt);
}

// The sorted search finds what a walk over the rules in file order finds.
TEST(LocationMapApply, AgreesWithAWalkOverEveryRule) {
  std::mt19937 random(20240611);
  const char alphabet[] = {'a', 'b', '/', '\xC3'};
  auto text = [&](std::size_t max) {
    std::string out(1 + random() % max, 'a');
    for (char& c : out) c = alphabet[random() % sizeof alphabet];
    return out;
  };
  for (int round = 0; round < 200; ++round) {
    rule_pairs rules;
    std::string file;
    const std::size_t count = 1 + random() % 30;
    for (std::size_t i = 0; i < count; ++i) {
      rules.emplace_back(text(6), "/r" + std::to_string(i) + "/");
      file += rules.back().first + "\t" + rules.back().second + "\n";
    }
    const location_map map = map_of(file);
    for (int probe = 0; probe < 200; ++probe) {
      const std::string path = text(9);
      // Each rule as written, its closing "/" dropped, tried in file order.
      std::optional<std::string> expected;
      std::optional<std::size_t> longest;
      for (auto [prefix, replacement] : rules) {
        if (prefix != "/" && prefix.ends_with('/')) prefix.pop_back();
        if (replacement.ends_with('/')) replacement.pop_back();
        const bool root = prefix == "/";
        const bool matches =
            path.starts_with(prefix) &&
            (root || path.size() == prefix.size() || path[prefix.size()] == '/');
        if (matches && (!longest || prefix.size() > *longest)) {
          longest = prefix.size();
          expected = replacement + path.substr(root ? 0 : prefix.size());
        }
      }
      ASSERT_EQ(location_map_apply(map, path), expected) << file << "path " << path;
    }
  }
}

TEST(LocationMapLoad, UsesOnlyARegularFileOfAtMostOneMebibyte) {
  scratch_dir dir;
  // Nothing there: no map, nothing to report.
  location_map_load_result none = location_map_load(dir / "plistfeed.map");
  EXPECT_FALSE(none.map.has_value());
  EXPECT_TRUE(none.problems.empty());

  write_file(dir / "good.map", "\xEF\xBB\xBF/a/  /b/\r\n bad\r\n");
  ASSERT_EQ(symlink("good.map", (dir / "link.map").c_str()), 0);
  for (const char* name : {"good.map", "link.map"}) {
    const location_map_load_result good = location_map_load(dir / name);
    ASSERT_TRUE(good.map.has_value()) << name;
    EXPECT_EQ(pairs_of(*good.map), (rule_pairs{{"/a", "/b"}}));
    EXPECT_EQ(good.problems, std::vector<std::string>{"map " + (dir / name) +
                                                      " line 2: starts with a blank, rule ignored"});
  }

  write_file(dir / "limit.map", "/a/  /b/\n" + std::string((1 << 20) - 9, '#'));
  EXPECT_TRUE(location_map_load(dir / "limit.map").map.has_value());
  write_file(dir / "large.map", "/a/  /b/\n" + std::string((1 << 20) - 8, '#'));
  make_dir(dir / "folder.map");
  ASSERT_EQ(mkfifo((dir / "fifo.map").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "device.map").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.map", (dir / "dangling.map").c_str()), 0);
  write_file(dir / "locked.map", "/a/  /b/\n");
  chmod((dir / "locked.map").c_str(), 0);
  const bool can_lock = access((dir / "locked.map").c_str(), R_OK) != 0;
  struct Case {
    const char* name;
    const char* problem;
  } cases[] = {
      {"large.map", "is larger than 1 MiB"},    {"folder.map", "is no regular file"},
      {"fifo.map", "is no regular file"},       {"device.map", "is no regular file"},
      {"dangling.map", "can not be read"},      {"locked.map", "can not be read"},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "locked.map" && !can_lock) continue;  // the superuser reads it
    const location_map_load_result refused = location_map_load(dir / c.name);
    EXPECT_FALSE(refused.map.has_value()) << c.name;
    EXPECT_EQ(refused.problems, std::vector<std::string>{"map " + (dir / c.name) + " " +
                                                         c.problem + ", no map used"});
  }
}

}  // namespace
