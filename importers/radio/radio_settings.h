#pragma once

// radiofeed's settings file: where the genre pages are asked for and what the station links
// begin with. The file is the one RADIOFEED_CONFIG names when it is set and not empty, else
// the build's default (importers/radio/directory_settings.h); a missing file leaves every
// setting at its default, which is the directory of the build. Lines are "name = value",
// blanks (spaces, tabs) around the name and the value dropped; empty lines and lines whose
// first byte that is no blank is '#' are skipped; a CR before a line's LF belongs to the line
// end. A later line of a setting replaces an earlier one.
//
//   page_url   the URL of one genre's page: "http://", a host, an optional ":port" (1 to
//              65535), then a path holding exactly one "%s", where the genre key goes; no
//              blank or control byte. Every other byte, '%' included, is used as written.
//   link_base  what every station link of the HTML page and of the XML list begins with; no
//              blank or control byte. Default: "http://", the host and the ":port" of page_url.

#include <cstddef>
#include <string>
#include <string_view>

// The environment variable that names the settings file.
inline constexpr const char* kSettingsVariable = "RADIOFEED_CONFIG";

struct radio_settings {
  std::string page_url;  // with its one "%s"
  std::string link_base;
  std::string file;  // the settings file that was read; empty when none was
};

// Returns the settings of a run without a settings file: the directory base URL followed by
// "/directory/index.phtml?s=%s&numresult=50", and the directory base URL as the link base.
radio_settings default_radio_settings();

// Returns the path of the settings file: the value of RADIOFEED_CONFIG when it is set and not
// empty, else default_settings_path().
std::string settings_file_path();

// Returns "http://" and the host of `page_url`, with ":" and its port when it names one:
// the text from the start up to the first '/' after the scheme.
std::string link_base_of(std::string_view page_url);

// Returns why `url` can be no page_url (such as "page_url holds no %s"), or "" when it can.
std::string page_url_problem(std::string_view url);

// Returns `page_url` with its "%s" replaced by `key`.
std::string page_url_for(std::string_view page_url, std::string_view key);

// Reads the settings file text `text` over `settings` (which holds the defaults). Returns ""
// or, for the first line that is no setting or gives an unusable page_url, its reason in the
// form "<file>:<line>: <reason>", `file` naming the file; `settings` is then unspecified.
// A link_base that was not given follows a page_url that was.
std::string parse_radio_settings(std::string_view text, std::string_view file,
                                 radio_settings& settings);

// How the settings file was read.
enum class settings_read { none, read, failed };

// Reads the settings file at `path` into `settings`, which starts from the defaults: none
// when there is no file there (`settings` keeps its defaults), read (with `settings.file`
// set to `path`), or failed with `problem` set: "<path>:<line>: <reason>" for a line, or
// "<path>: <system's reason>" for a file that exists but cannot be read.
settings_read read_radio_settings(const std::string& path, radio_settings& settings,
                                  std::string& problem);
