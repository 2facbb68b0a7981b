// Fuzz target of the charset and text utilities that take arbitrary text (plistfeed's copy of
// the runtime library). The first input byte picks the operation; the rest gives one text,
// or two texts parted by the first zero byte, and numbers where an operation takes them.
// Every operation must stay inside its buffers and keep what its header promises: round
// trips give back what went in, results keep their stated form.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "common/charset.h"
#include "common/strbuf.h"
#include "common/textutil.h"
#include "common/behaviour.h"
#include "fuzz/fuzz_support.h"

namespace {

// Runs one text operation per input and compares its result with what can be worked out apart from
// it: the inverse operation, a second run, a plain search written here, or a bound on length or
// form. The entry point cuts the input into two zero-ended texts and a number, which overlap since
// they come from the same bytes, and a switch hands them to one case. The helpers serve the cases
// as a slow reference search and a bounds check. A broken rule ends in fuzz_fail, which does not
// return, so code after a check may rely on what it tested.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, so bytes from 0x80 up must be equal as they stand. The length test
// comes first and keeps b[i] within bounds.
bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Takes the first eight bytes, lowest first, whatever the machine's byte order: "AB" gives 0x4241.
// Missing bytes count as zero, so an empty text gives 0.
std::uint64_t number_of(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return value;
}

// The capacity must hold the text and its closing zero byte. The bounds are tested before
// data[length] is read, since a wrong length would make that read itself go astray.
void check_strbuf(const strbuf* buffer) {
  if (buffer == nullptr || buffer->data == nullptr) fuzz_fail("the buffer was lost");
  if (buffer->length < 0 || buffer->length + 1 > buffer->capacity) fuzz_fail("strbuf bounds broken");
  if (buffer->data[buffer->length] != '\0') fuzz_fail("strbuf text not ended by a zero byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no operation to pick, and size - 1 below would wrap round.
  if (size == 0) return 0;
  // The copy adds the closing zero byte that the fuzzer's data lacks and the C string calls need.
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string a(rest.c_str());
  // The bytes "ab\0cd" give a = "ab" and b = "cd"; a second zero byte would end b. If the zero
  // byte is the last one, the pointer lands on the closing zero of rest and b is empty.
  const std::string b(a.size() < rest.size() ? rest.c_str() + a.size() + 1 : "");
  const std::uint64_t number = number_of(rest);

  switch (data[0] % 17) {
    case 0: {
      const std::optional<std::string> utf8 = latin1_to_utf8(a.c_str());
      if (a.empty() != !utf8) fuzz_fail("latin1_to_utf8: none only for an empty text");
      if (!utf8) break;
      if (!latin1_utf8_form(*utf8)) fuzz_fail("latin1_to_utf8: not in two-byte form", *utf8);
      // An optional without a value is unequal to any string, so a missing result fails here too.
      if (utf8_to_latin1(utf8->c_str()) != a) fuzz_fail("Latin-1 to UTF-8 and back differs", a);
      break;
    }
    case 1: {
      const std::optional<std::string> repaired = utf8_repair(a.c_str());
      if (!repaired) fuzz_fail("utf8_repair: none for a text");
      // Repair must settle in one pass: repairing its own output may not change it again.
      if (utf8_repair(repaired->c_str()) != *repaired) fuzz_fail("utf8_repair: a repaired text changes", a);
      break;
    }
    case 2: {
      const std::optional<std::string> latin1 = utf8_to_latin1(a.c_str());
      if (!latin1 || latin1->size() > a.size()) fuzz_fail("utf8_to_latin1: longer than its text", a);
      break;
    }
    case 3: {
      const int to_utf8 = static_cast<int>(number & 1);
      // Bit 0 picks the direction and the next ten bits a capacity of 1 to 1024, so small buffers
      // that have to grow come up too. A number of 5 gives to_utf8 = 1 and capacity 3.
      const auto capacity = static_cast<std::int32_t>(1 + ((number >> 1) & 0x3FF));
      strbuf_ptr buffer = strbuf_new(b.c_str(), capacity);
      check_strbuf(buffer.get());
      const std::string before(buffer->data, static_cast<std::size_t>(buffer->length));
      // The buffer is handed over and taken back from the result; the old pointer must not be used
      // after the call.
      buffer = strbuf_append_converted(std::move(buffer), a.c_str(), to_utf8);
      check_strbuf(buffer.get());
      const std::string after(buffer->data, static_cast<std::size_t>(buffer->length));
      const std::optional<std::string> converted =
          to_utf8 != 0 ? utf8_repair(a.c_str()) : utf8_to_latin1(a.c_str());
      if (after != before + converted.value_or("")) fuzz_fail("strbuf_append_converted: wrong text", a);
      // Appending to no buffer must still yield a valid one.
      buffer = strbuf_append_converted(nullptr, a.c_str(), to_utf8);
      check_strbuf(buffer.get());
      break;
    }
    case 4: {
      const ucs2_ptr units = utf8_to_ucs2(a.c_str());
      if (units) {
        const std::optional<std::string> back = ucs2_to_utf8(units.get());
        // A 16-bit unit takes at most three bytes in UTF-8, hence the factor 3.
        if (!back || back->size() > 3 * ucs2_length(units.get())) fuzz_fail("ucs2_to_utf8: too long");
      }
      if (const std::optional<std::string> utf8 = latin1_to_utf8(a.c_str())) {
        const ucs2_ptr latin_units = utf8_to_ucs2(utf8->c_str());
        // Each Latin-1 byte is one character and so one unit, which makes the unit count equal to
        // a.size().
        if (!latin_units || ucs2_length(latin_units.get()) != a.size() ||
            ucs2_to_utf8(latin_units.get()) != *utf8) {
          fuzz_fail("UTF-8 to UCS-2 and back differs", a);
        }
      }
      break;
    }
    case 5: {
      const int high = text_high_byte_check(a.c_str());
      if (high != 0 && high != 1) fuzz_fail("text_high_byte_check: not 0 or 1");
      if (a.empty() && high != 0) fuzz_fail("text_high_byte_check: 1 for an empty text");
      break;
    }
    case 6: {
      const auto first = static_cast<unsigned char>(number & 0xFF);
      const auto second = static_cast<unsigned char>((number >> 8) & 0xFF);
      const unsigned char letter = accent_fold_table(first);
      if (letter != 0 && (letter < 'A' || letter > 'Z')) fuzz_fail("accent_fold_table: no capital");
      accent_fold_letter(first, second);
      break;
    }
    case 7: {
      std::optional<std::size_t> expected;
      if (b.empty()) {
        // An empty needle matches at 0 only where the build's constant says so, and never in an
        // empty text.
        if (kEmptyNeedleFound && !a.empty()) expected = 0;
      } else {
        // Adding on the left avoids a.size() - b.size(), which would wrap when the needle is the
        // longer text. In "xAbab" the needle "AB" is expected at 1.
        for (std::size_t i = 0; i + b.size() <= a.size() && !expected; ++i) {
          if (same_nocase(std::string_view(a).substr(i, b.size()), b)) expected = i;
        }
      }
      // The search runs over a copy: the result must point into the text given.
      const std::string copy = a;
      const char* found = str_find_nocase(copy.c_str(), b.c_str());
      if (expected.has_value() != (found != nullptr) ||
          (found != nullptr && found != copy.c_str() + *expected)) {
        fuzz_fail("str_find_nocase: not the first match", a + " / " + b);
      }
      break;
    }
    case 8: {
      const int ab = str_compare_fold(a.c_str(), b.c_str());
      const int ba = str_compare_fold(b.c_str(), a.c_str());
      if (ab < -1 || ab > 1 || ab != -ba) fuzz_fail("str_compare_fold: not antisymmetric", a + " / " + b);
      if (str_compare_fold(a.c_str(), a.c_str()) != 0) fuzz_fail("str_compare_fold: a text differs from itself");
      if (str_compare_fold(nullptr, a.c_str()) != -1 || str_compare_fold(nullptr, nullptr) != 0) {
        fuzz_fail("str_compare_fold: null sorts wrong");
      }
      break;
    }
    case 9: {
      // Going through 32 unsigned bits reaches negative durations as well: 0xFFFFFFFF becomes -1.
      const auto ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
      const std::optional<std::string> text = duration_to_text(ms);
      if (text && text->size() > 14) fuzz_fail("duration_to_text: over 14 characters", *text);
      char hms[MS_TO_HMS_BUFFER_SIZE];
      const int written = ms_to_hms(ms, hms, sizeof hms);
      if (written < 0 || static_cast<std::size_t>(written) >= sizeof hms ||
          std::strlen(hms) != static_cast<std::size_t>(written)) {
        fuzz_fail("ms_to_hms: wrong count");
      }
      char small[4];
      // Sizes 1 to 4 stay within the array. The count returned must be below the size even when
      // the text is cut.
      const std::size_t small_size = 1 + ((number >> 32) & 3);
      const int cut = ms_to_hms(ms, small, small_size);
      if (cut < 0 || static_cast<std::size_t>(cut) >= small_size) fuzz_fail("ms_to_hms: past its buffer");
      break;
    }
    case 10: hms_to_ms(a.c_str()); break;
    case 11: {
      text_to_int64(a.c_str());
      const auto value = static_cast<std::int64_t>(number);
      char text[32];
      const int length = int64_to_text(value, text, sizeof text);
      if (length <= 0 || std::strlen(text) != static_cast<std::size_t>(length) ||
          text_to_int64(text) != value) {
        fuzz_fail("int64_to_text and text_to_int64 do not go back and forth");
      }
      char cut[5];
      // Unlike ms_to_hms, a cut result still reports the full length: 123456 must return 6 and
      // leave "1234" in the five bytes.
      if (int64_to_text(value, cut, sizeof cut) != length || std::strncmp(cut, text, 4) != 0) {
        fuzz_fail("int64_to_text: wrong when cut");
      }
      break;
    }
    case 12: {
      // The digit count, 0 to 31, is chosen without regard to the text's length and may exceed it.
      hex_to_uint64(a.c_str(), static_cast<std::size_t>(number & 31));
      const auto value = static_cast<std::uint32_t>(number);
      char hex[9];
      if (uint32_to_hex8(value, hex) != 8 || hex8_to_uint32(hex) != value) {
        fuzz_fail("uint32_to_hex8 and hex8_to_uint32 do not go back and forth");
      }
      break;
    }
    case 13: {
      const std::optional<std::string> title = title_from_path(a.c_str());
      // Even an empty path must give a title that is not empty.
      if (!title || title->empty() || title->find_first_of("/\\") != std::string::npos) {
        fuzz_fail("title_from_path: not a file name", a);
      }
      break;
    }
    case 14: {
      const std::optional<std::string> value = url_query_value(a.c_str(), b.c_str());
      if (value && a.find(b + "=" + *value) == std::string::npos) fuzz_fail("url_query_value: not in the URL", a);
      break;
    }
    case 15: {
      const std::optional<std::string> path = path_join_sanitized(a.c_str(), b.c_str());
      if ((a.empty() || b.empty()) != !path) fuzz_fail("path_join_sanitized: none for the wrong texts");
      if (!path) break;
      if (!path->starts_with(a)) fuzz_fail("path_join_sanitized: not inside the directory", *path);
      std::string_view name = std::string_view(*path).substr(a.size());
      // A separator is expected only where the directory does not already end in one.
      if (!a.ends_with('/') && !a.ends_with('\\')) {
        if (!name.starts_with('/')) fuzz_fail("path_join_sanitized: no separator", *path);
        name.remove_prefix(1);
      }
      // Equal sizes mean that unwanted characters are replaced one for one, not dropped: "/music"
      // with "a/b" must give "/music/" and a three-character name without a slash.
      if (name.size() != b.size() || name == "." || name == ".." ||
          name.find_first_of("/\\:?\"<>|") != std::string_view::npos) {
        fuzz_fail("path_join_sanitized: not one entry of the directory", *path);
      }
      break;
    }
    case 16: {
      const std::optional<std::string> encoded = base64_encode(a.c_str());
      if (!encoded || base64_decode(encoded->c_str()) != a) fuzz_fail("base64 does not go back and forth", a);
      // Arbitrary text need not be valid base64, so the result is not looked at; the call only has
      // to run cleanly.
      base64_decode(b.c_str());
      break;
    }
  }
  return 0;
}
