// Differential fuzz target of the line scan: the input is a library file, read by the fast
// scanner (line_reader, find_line_key with every scan's tests, value_part, raw_value,
// extract_value, reopening at a position) and by the plain reference
// (tests/reference_scanner.h). Any difference in a piece's bounds or text, a key, a value or
// the end of the reading aborts.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tests/reference_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string library = fuzz_scratch_dir("scanner_diff") + "/library.xml";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz_write_file(library, bytes);
  const std::string difference = scanner_difference(library, bytes, {8, 16});
  if (!difference.empty()) fuzz_fail("the fast scanner and the reference differ", difference);
  return 0;
}
