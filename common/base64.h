#pragma once

// Base64 (RFC 4648) to and from zero-terminated byte texts; in plistfeed and
// plistfeed-base only.

#include <optional>
#include <string>

// Returns the base64 form (RFC 4648, "=" padded) of the bytes of `text`, or none for null.
std::optional<std::string> base64_encode(const char* text);

// Returns the bytes that the base64 `text` encodes, read up to its end or its first "=",
// with bytes outside the alphabet skipped. Bits of an incomplete final group fill one
// further byte. The result ends at its first zero byte. None for null.
std::optional<std::string> base64_decode(const char* text);
