/*
 * Table-driven checks of the error text and the slash replacement. The expected messages, such as
 * "Unknown error 123456" for a number without a message, are the GNU C library's wording.
 */
#include "services/system_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(UpnpLastErrorText, GivesTheSystemsMessageAndKeepsErrno) {
  struct Case {
    int error;
    const char* text;
  } cases[] = {
      {ENOENT, "No such file or directory"}, {EAGAIN, "Resource temporarily unavailable"},
      {EPERM, "Operation not permitted"},    {0, "Success"},
      {123456, "Unknown error 123456"},
  };
  for (const Case& c : cases) {
    // Set right before the call, since library calls in between may change errno.
    errno = c.error;
    EXPECT_EQ(upnp_last_error_text(), c.text) << c.error;
    EXPECT_EQ(errno, c.error);
  }
}

TEST(UpnpToForwardSlashes, ReplacesEveryBackslashInPlace) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"C:\\Music\\iTunes/Library.xml", "C:/Music/iTunes/Library.xml"},
      {"\\\\server\\share", "//server/share"},
      {"already/forward", "already/forward"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // A writable copy, because the replacement works in place and literals must not be changed.
    std::string text = c.text;
    EXPECT_EQ(upnp_to_forward_slashes(text.data()), text.data());
    EXPECT_EQ(text, c.expected);
  }
  EXPECT_EQ(upnp_to_forward_slashes(nullptr), nullptr);
}

}  // namespace
