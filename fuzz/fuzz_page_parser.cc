// Fuzz target of the station page parser: the input is a stored directory page (an HTML
// page, the XML station list or a JSON list), parsed once from a temp page file and once
// from a page file elsewhere (which names itself in a "#FILE:" line). What it writes must be
// whole lines in the block format: "#RADIO-STATIONS", "#NAME:Rock", the "#FILE:" line where
// it belongs, then "#TITLE:" lines of at most 1023 bytes without blanks at their start (UTF-8
// for the HTML page and the JSON list), each followed by a station link of at most 1023
// bytes without blanks or control bytes, which begins with the link base and "/sbin" on the
// HTML page, with the link base on the XML list and with "http://" or "https://" on the JSON
// list; and the page's reading agrees with what was written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/file.h"
#include "fuzz/fuzz_support.h"
#include "importers/radio/directory_settings.h"
#include "importers/radio/page_parser.h"
#include "tests/text_lines.h"

namespace {

void check_lists(std::string_view written, const std::string& page_path, bool in_temp,
                 const page_reading& reading) {
  if (written.empty()) {
    if (reading.mp3_stations != 0) fuzz_fail("MP3 stations without a list header");
    return;
  }
  if (reading.mp3_stations == 0) fuzz_fail("a list without MP3 stations");
  // Only an HTML page without "/sbin" and a body that is no JSON text are of no form, and
  // neither has a station.
  if (reading.form == page_form::unreadable) fuzz_fail("a list from a page of no form");
  if (written.back() != '\n') fuzz_fail("a partial line was written", written.substr(written.size() > 64 ? written.size() - 64 : 0));
  const std::vector<std::string_view> lines = text_lines(written);
  std::size_t i = 0;
  if (lines[i++] != "#RADIO-STATIONS") fuzz_fail("no block header", written.substr(0, 64));
  if (i >= lines.size() || lines[i++] != "#NAME:Rock") fuzz_fail("no #NAME: line");
  if (!in_temp && (i >= lines.size() || lines[i++] != "#FILE:" + page_path)) {
    fuzz_fail("no #FILE: line naming the page");
  }
  const std::string base(directory_base_url());
  while (i < lines.size()) {
    const std::string_view title = lines[i++];
    if (!title.starts_with("#TITLE:") || title.size() == 7) fuzz_fail("no title line", title);
    const std::string_view text = title.substr(7);
    if (reading.form == page_form::html && !latin1_utf8_form(text)) {
      fuzz_fail("an HTML title is not UTF-8", title);
    }
    if (reading.form != page_form::html) {
      if (text.size() > 1023 || text.front() == ' ') fuzz_fail("a bad list title", title);
      if (reading.form == page_form::json && !utf8_form(text)) {
        fuzz_fail("a JSON title is not UTF-8", title);
      }
    }
    if (i >= lines.size()) fuzz_fail("a title without a link");
    const std::string_view link = lines[i++];
    const bool begins = reading.form == page_form::html  ? link.starts_with(base + "/sbin")
                        : reading.form == page_form::xml ? link.starts_with(base)
                                                         : link.starts_with("http://") ||
                                                               link.starts_with("https://");
    if (!begins || link.size() > 1023) fuzz_fail("a bad link line", link);
    for (const char c : link) {
      if (static_cast<unsigned char>(c) <= 0x20) fuzz_fail("a link holds a blank", link);
    }
  }
}

void parse_and_check(const std::string& dir, const std::string& page_path,
                     std::string_view page, bool in_temp) {
  fuzz_write_file(page_path, page);
  const std::string lists_path = dir + "/lists";
  page_reading reading;
  {
    upnp_file_ptr file = upnp_file_open_write(lists_path.c_str());
    if (!file) fuzz_fail("cannot open the lists file");
    playlists_output out{file.get()};
    if (shoutcast_parse_page(&out, "Rock", page_path.c_str(), directory_base_url(), reading) != 0) {
      fuzz_fail("the parse failed");
    }
    if (out.failed) fuzz_fail("a write to the lists file failed");
  }
  std::string written;
  if (!fuzz_read_file(lists_path, written)) fuzz_fail("no lists file");
  check_lists(written, page_path, in_temp, reading);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz_scratch_dir("page_parser");
  static const bool made = std::filesystem::create_directories(dir + "/temp");
  (void)made;
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  for (const std::string& path : {dir + "/temp/page.html", dir + "/page.html"}) {
    parse_and_check(dir, path, page, path.find("temp") != std::string::npos);
  }
  return 0;
}
