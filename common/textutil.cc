#include "common/textutil.h"

#include <cstring>
#include <string_view>

#include "common/behaviour.h"

namespace {

// The bytes that must not reach a file name. Every program keeps names clear of path
// separators and of the characters other file systems reject; radiofeed also keeps "&" out,
// and all but plistfeed-base keep names in ASCII.
bool forbidden_in_file_name(unsigned char byte) {
  switch (byte) {
    case '/':
    case '\\':
    case ':':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      break;
  }
  if constexpr (kAmpersandUnsafe) {
    if (byte == '&') return true;
  }
  if constexpr (kHighBytesUnsafe) return byte >= 0x80;
  return false;
}

}  // namespace

std::optional<std::string> title_from_path(const char* path) {
  if (path == nullptr) return std::nullopt;
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  const char* separator = slash > backslash ? slash : backslash;
  std::string_view name(separator != nullptr ? separator + 1 : path);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.empty()) return std::string("No Title");
  return std::string(name);
}

std::optional<std::string> url_query_value(const char* url, const char* name) {
  if (url == nullptr || name == nullptr) return std::nullopt;
  const std::string_view key(name);
  const char* segment = url;
  for (const char* p = url;; ++p) {
    if (*p != '?' && *p != '&' && *p != '\0') continue;
    const std::string_view text(segment, static_cast<std::size_t>(p - segment));
    if (text.size() > key.size() && text.substr(0, key.size()) == key && text[key.size()] == '=') {
      return std::string(text.substr(key.size() + 1));
    }
    if (*p == '\0') return std::nullopt;
    segment = p + 1;
  }
}

std::optional<std::string> path_join_sanitized(const char* directory, const char* name) {
  if (directory == nullptr || name == nullptr || *directory == '\0' || *name == '\0') {
    return std::nullopt;
  }
  std::string result(directory);
  if (result.back() != '/' && result.back() != '\\') result += '/';
  // "." and ".." would name the directory or its parent instead of an entry in it.
  const bool dots_only = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  for (const char* p = name; *p != '\0'; ++p) {
    const bool replace = dots_only || forbidden_in_file_name(static_cast<unsigned char>(*p));
    result += replace ? '_' : *p;
  }
  return result;
}
