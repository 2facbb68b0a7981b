/*
 * Checks compose_library_path on a table of file, contentbase and expected path.
 */
#include "importers/plist/plistfeed_main.h"

#include <gtest/gtest.h>

namespace {

TEST(ComposeLibraryPath, JoinsContentbaseAndFile) {
  // The search for "//" covers the whole joined text, so a double slash inside either argument
  // also drops the separator: "base/x//y.xml" becomes "basex//y.xml".
  struct Case {
    const char* file;
    const char* contentbase;
    const char* path;
  } cases[] = {
      {"iTunes/Library.xml", nullptr, "iTunes/Library.xml"},
      {"iTunes/Library.xml", "", "iTunes/Library.xml"},
      {"iTunes/Library.xml", "/shares/media", "/shares/media/iTunes/Library.xml"},
      {"iTunes/Library.xml", "/shares/media/", "/shares/media/iTunes/Library.xml"},
      {"/Library.xml", "/shares", "/shares/Library.xml"},
      {"Library.xml", "a//b", "a//bLibrary.xml"},
      {"x//y.xml", "base", "basex//y.xml"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compose_library_path(c.file, c.contentbase), c.path) << c.file << " " << c.contentbase;
  }
}

}  // namespace
