// Fuzz target of value extraction and decoding, built once per program (fuzz_value_plistfeed,
// fuzz_value_plistfeed_base, which decodes "%" more laxly). The first input byte picks the
// element tag, the rest is the line. Extraction and the decoders (in place, appending, and
// the word decoder of processors without vector instructions) must agree with each other
// and with the plain reference (tests/reference_scanner.h), and a decoded value is
// never longer than its raw text and holds no zero byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "importers/plist/plist_behaviour.h"
#include "importers/plist/plist_value.h"
#include "tests/reference_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kTags[] = {"string", "integer", "date", "key", "s", ""};
  const std::string_view tag = kTags[data[0] % std::size(kTags)];
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::optional<std::string_view> raw = raw_value(line, tag);
  if (raw != reference_raw_value(line, tag)) fuzz_fail("raw_value differs from the reference", line);
  if (raw && (raw->data() < line.data() || raw->data() + raw->size() > line.data() + line.size())) {
    fuzz_fail("raw_value lies outside the line");
  }
  const std::optional<std::string> value = extract_value(line, tag);
  if (value.has_value() != raw.has_value()) fuzz_fail("extract_value and raw_value disagree");
  if (raw) {
    const std::string expected = reference_decode(*raw, kLaxPercent);
    std::string in_place(*raw);
    decode_value(in_place);
    std::string appended = "head";
    decode_append(appended, *raw);
    std::string padded(*raw);
    padded.append(kScanPadding, '%');  // what follows the value must not count
    std::string word_out(raw->size() + kScanPadding, '\0');
    word_out.resize(static_cast<std::size_t>(
        decode_into_portable(word_out.data(), std::string_view(padded.data(), raw->size())) -
        word_out.data()));
    if (*value != expected || in_place != expected || appended != "head" + expected ||
        word_out != expected) {
      fuzz_fail("a decoder differs from the reference", *raw);
    }
    if (value->size() > raw->size()) fuzz_fail("a decoded value is longer than its text");
    if (value->find('\0') != std::string::npos) fuzz_fail("a decoded value holds a zero byte");
    if (!needs_decoding(*raw) && raw->find('\0') == std::string_view::npos && *value != *raw) {
      fuzz_fail("a text without escapes changed in decoding");
    }
  }

  const std::optional<std::int32_t> integer = line_integer_value(line);
  const std::optional<std::string_view> raw_integer = reference_raw_value(line, "integer");
  const std::optional<std::int32_t> expected_integer =
      raw_integer ? std::optional<std::int32_t>(
                        reference_parse_int(reference_decode(*raw_integer, kLaxPercent)))
                  : std::nullopt;
  if (integer != expected_integer) fuzz_fail("line_integer_value differs from the reference", line);
  if (parse_int32(line) != reference_parse_int(line)) fuzz_fail("parse_int32 differs", line);
  return 0;
}
