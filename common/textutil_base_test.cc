/*
 * Checks the empty-needle rule of str_find_nocase and the byte rule of path_join_sanitized against
 * tables of expected results.
 */
#include "common/textutil.h"

#include <gtest/gtest.h>

// What plistfeed-base does otherwise than plistfeed; the shared cases are in textutil_test.cc.

namespace {

// An empty needle is answered before the search loop, from the text's first byte alone: position 0
// for "abc", null for an empty text.
TEST(StrFindNocase, EmptyNeedleFindsStartOfNonEmptyText) {
  struct Case {
    const char* text;
    const char* needle;
    int position;  // -1 for no match
  } cases[] = {
      {"abc", "", 0},
      {"", "", -1},
      {"", "a", -1},
      {"Hello World", "WORLD", 6},
  };
  for (const Case& c : cases) {
    const char* found = str_find_nocase(c.text, c.needle);
    EXPECT_EQ(found, c.position < 0 ? nullptr : c.text + c.position) << c.text << " / " << c.needle;
  }
}

// A replaced byte costs one underscore, so a rule that also took high bytes would turn the first
// name into two of them.
TEST(PathJoinSanitized, KeepsBytesFromEightyUp) {
  struct Case {
    const char* name;
    const char* joined;
  } cases[] = {
      {"\xC3\xA9", "/share/\xC3\xA9"},
      {"\x80\xFF", "/share/\x80\xFF"},
      {"AC/DC: Live?", "/share/AC_DC_ Live_"},
      {"R&B", "/share/R&B"},
      {"..", "/share/__"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_join_sanitized("/share", c.name), c.joined) << c.name;
  }
}

}  // namespace
