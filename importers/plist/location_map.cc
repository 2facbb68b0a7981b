#include "importers/plist/location_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/handles.h"
#include "common/retry.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kReadBlock = 64 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string line_problem(const std::string& path, std::size_t line, std::string_view what) {
  return "map " + path + " line " + std::to_string(line) + ": " + std::string(what) +
         ", rule ignored";
}

std::string file_problem(const std::string& path, std::string_view what) {
  return "map " + path + " " + std::string(what) + ", no map used";
}

enum class rule_part { prefix, replacement };

// A rule's prefix or replacement without its closing "/", so that rule and path join with one
// "/" whichever way the rule was written. A prefix that is "/" alone keeps it.
std::string without_closing_slash(std::string_view text, rule_part part) {
  if (text.ends_with('/') && !(part == rule_part::prefix && text == "/")) text.remove_suffix(1);
  return std::string(text);
}

// Whether the prefix `prefix`, which begins `path` byte for byte, ends at a component
// boundary of it: the path equals the prefix or goes on with "/" (the prefix "/" begins
// every path that starts with "/").
bool ends_a_component(std::string_view prefix, std::string_view path) {
  return prefix == "/" || path.size() == prefix.size() || path[prefix.size()] == '/';
}

// Returns the rule of one line (without its line feed or CR), or sets `problem`. The blanks
// at the end of the line belong to no rule, so a tab among them is no separator.
std::optional<location_rule> parse_rule(std::string_view whole, const char*& problem) {
  std::string_view line = whole;
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  if (line.empty() || is_blank(line.front())) {
    problem = "starts with a blank";
    return std::nullopt;
  }
  if (line.find('\0') != std::string_view::npos) {
    problem = "holds a zero byte";
    return std::nullopt;
  }
  const bool tabbed = line.find('\t') != std::string_view::npos;
  const std::size_t separator = tabbed ? line.find('\t') : line.find("  ");
  if (separator == std::string_view::npos) {
    // A separator among the blanks at the end is one with nothing after it.
    const std::string_view end = whole.substr(line.size());
    const bool separated = end.find('\t') != std::string_view::npos || end.find("  ") == 0;
    problem = separated ? "empty replacement" : "no separator";
    return std::nullopt;
  }
  const std::size_t after = line.find_first_not_of(tabbed ? '\t' : ' ', separator);
  return location_rule{without_closing_slash(line.substr(0, separator), rule_part::prefix),
                       without_closing_slash(line.substr(after), rule_part::replacement)};
}

// Sorts the rules by prefix, keeps the first rule of each prefix and links every rule to its
// enclosing rule.
void finish(location_map& map) {
  std::vector<location_rule>& rules = map.rules;
  std::stable_sort(rules.begin(), rules.end(), [](const location_rule& a, const location_rule& b) {
    return a.prefix < b.prefix;
  });
  rules.erase(std::unique(rules.begin(), rules.end(),
                          [](const location_rule& a, const location_rule& b) {
                            return a.prefix == b.prefix;
                          }),
              rules.end());
  // In prefix order the rules whose prefixes begin a rule's own come before it, and they are
  // the ones that begin the rule before it too: a stack of them gives each its enclosing rule.
  std::vector<std::int32_t> chain;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    while (!chain.empty() &&
           !rules[i].prefix.starts_with(rules[static_cast<std::size_t>(chain.back())].prefix)) {
      chain.pop_back();
    }
    rules[i].enclosing = chain.empty() ? -1 : chain.back();
    chain.push_back(static_cast<std::int32_t>(i));
  }
}

}  // namespace

std::string location_map_path(std::string_view library_path) {
  const std::size_t slash = library_path.rfind('/');
  std::string path(slash == std::string_view::npos ? "" : library_path.substr(0, slash + 1));
  path += kLocationMapName;
  return path;
}

location_map_load_result location_map_parse(std::string_view text, const std::string& path) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  location_map_load_result result;
  location_map map;
  std::size_t rule_lines = 0;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (std::all_of(line.begin(), line.end(), is_blank) || line.front() == '#') continue;
    if (++rule_lines > kLocationMapMaxRules) {
      result.problems = {
          file_problem(path, "has more than " + std::to_string(kLocationMapMaxRules) + " rules")};
      return result;
    }
    const char* problem = nullptr;
    if (std::optional<location_rule> rule = parse_rule(line, problem)) {
      map.rules.push_back(std::move(*rule));
    } else {
      result.problems.push_back(line_problem(path, number, problem));
    }
  }
  finish(map);
  result.map = std::move(map);
  return result;
}

std::optional<std::string> location_map_apply(const location_map& map, std::string_view path) {
  const std::vector<location_rule>& rules = map.rules;
  // Every rule whose prefix begins the path sorts between that prefix and the path, so it
  // begins the last rule not after the path as well, as far as that rule agrees with the path.
  const auto after = std::upper_bound(
      rules.begin(), rules.end(), path,
      [](std::string_view text, const location_rule& rule) { return text < rule.prefix; });
  if (after == rules.begin()) return std::nullopt;
  auto at = static_cast<std::int32_t>(after - rules.begin() - 1);
  const std::string& nearest = rules[static_cast<std::size_t>(at)].prefix;
  std::size_t agreeing = 0;
  while (agreeing < nearest.size() && agreeing < path.size() &&
         nearest[agreeing] == path[agreeing]) {
    ++agreeing;
  }
  // The rules on the chain no longer than the agreeing bytes begin the path; the longest of
  // them that ends at a component boundary wins.
  while (at >= 0 && (rules[static_cast<std::size_t>(at)].prefix.size() > agreeing ||
                     !ends_a_component(rules[static_cast<std::size_t>(at)].prefix, path))) {
    at = rules[static_cast<std::size_t>(at)].enclosing;
  }
  if (at < 0) return std::nullopt;
  const location_rule& rule = rules[static_cast<std::size_t>(at)];
  // The rest of the path from the "/" after the prefix (for the prefix "/", that "/" itself).
  const std::string_view rest = path.substr(rule.prefix == "/" ? 0 : rule.prefix.size());
  if (rule.replacement.size() + rest.size() > kRewrittenPathMax) return std::nullopt;
  std::string rewritten;
  rewritten.reserve(rule.replacement.size() + rest.size());
  rewritten.append(rule.replacement).append(rest);
  return rewritten;
}

location_map_load_result location_map_load(const std::string& path) {
  location_map_load_result result;
  const unique_fd file(retry_on_eintr(
      [&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (file.fd < 0) {
    const int error = errno;
    // Nothing at that path is no map; a link that leads nowhere is a map that can not be read.
    struct stat link {};
    if ((error == ENOENT || error == ENOTDIR) && lstat(path.c_str(), &link) != 0) return result;
    result.problems.push_back(file_problem(path, "can not be read"));
    result.error = error;
    return result;
  }
  struct stat status {};
  if (fstat(file.fd, &status) != 0) {
    result.error = errno;
    result.problems.push_back(file_problem(path, "can not be read"));
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.problems.push_back(file_problem(path, "is no regular file"));
    return result;
  }
  const std::string too_large = "is larger than " + std::to_string(kLocationMapMaxBytes >> 20) +
                                " MiB";
  if (static_cast<std::uint64_t>(status.st_size) > kLocationMapMaxBytes) {
    result.problems.push_back(file_problem(path, too_large));
    return result;
  }
  // The file may grow while it is read: what is read counts, up to one byte past the limit.
  std::string text;
  for (;;) {
    const std::size_t have = text.size();
    const std::size_t want = std::min(kReadBlock, kLocationMapMaxBytes + 1 - have);
    text.resize(have + want);
    const ssize_t got = retry_on_eintr([&] { return read(file.fd, text.data() + have, want); });
    if (got < 0) {
      result.error = errno;
      result.problems.push_back(file_problem(path, "can not be read"));
      return result;
    }
    text.resize(have + static_cast<std::size_t>(got));
    if (got == 0) break;
    if (text.size() > kLocationMapMaxBytes) {
      result.problems.push_back(file_problem(path, too_large));
      return result;
    }
  }
  return location_map_parse(text, path);
}
