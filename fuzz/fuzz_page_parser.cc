// Fuzz target of the station page parser: the input is a stored directory page, parsed once
// from a temp page file and once from a page file elsewhere (which names itself in a
// "#FILE:" line). What it writes must be whole lines in the block format: "#RADIO-STATIONS",
// "#NAME:Rock", the "#FILE:" line where it belongs, then "#TITLE:" lines of UTF-8 text,
// each followed by a station link.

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

void check_lists(std::string_view written, const std::string& page_path, bool in_temp) {
  if (written.empty()) return;
  if (written.back() != '\n') fuzz_fail("a partial line was written", written.substr(written.size() > 64 ? written.size() - 64 : 0));
  const std::vector<std::string_view> lines = text_lines(written);
  std::size_t i = 0;
  if (lines[i++] != "#RADIO-STATIONS") fuzz_fail("no block header", written.substr(0, 64));
  if (i >= lines.size() || lines[i++] != "#NAME:Rock") fuzz_fail("no #NAME: line");
  if (!in_temp && (i >= lines.size() || lines[i++] != "#FILE:" + page_path)) {
    fuzz_fail("no #FILE: line naming the page");
  }
  const std::string link_start = std::string(directory_base_url()) + "/sbin";
  while (i < lines.size()) {
    const std::string_view title = lines[i++];
    if (!title.starts_with("#TITLE:") || title.size() == 7) fuzz_fail("no title line", title);
    if (!latin1_utf8_form(title.substr(7))) fuzz_fail("a title is not UTF-8", title);
    if (i >= lines.size()) fuzz_fail("a title without a link");
    const std::string_view link = lines[i++];
    if (!link.starts_with(link_start) || link.size() > 1023) fuzz_fail("a bad link line", link);
    for (const char c : link) {
      if (static_cast<unsigned char>(c) <= 0x20) fuzz_fail("a link holds a blank", link);
    }
  }
}

void parse_and_check(const std::string& dir, const std::string& page_path,
                     std::string_view page, bool in_temp) {
  fuzz_write_file(page_path, page);
  const std::string lists_path = dir + "/lists";
  {
    upnp_file_ptr file = upnp_file_open_write(lists_path.c_str());
    if (!file) fuzz_fail("cannot open the lists file");
    playlists_output out{file.get()};
    if (shoutcast_parse_page(&out, "Rock", page_path.c_str()) != 0) fuzz_fail("the parse failed");
    if (out.failed) fuzz_fail("a write to the lists file failed");
  }
  std::string written;
  if (!fuzz_read_file(lists_path, written)) fuzz_fail("no lists file");
  check_lists(written, page_path, in_temp);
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
