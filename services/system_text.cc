#include "services/system_text.h"

#include <cerrno>
#include <cstring>

namespace {

// strerror_r comes in two forms, and the C library chooses one; each overload takes the
// result of one of them. The GNU form returns its text, which need not be in `area`; the XSI
// form fills `area` and returns 0.
[[maybe_unused]] const char* error_text_of(const char* gnu_result, const char* /*area*/) {
  return gnu_result;
}
[[maybe_unused]] const char* error_text_of(int xsi_result, const char* area) {
  return xsi_result == 0 ? area : "Unknown error";
}

}  // namespace

std::string upnp_last_error_text() {
  const int error = errno;
  char area[256] = "";
  // The reentrant form: the plain one shares one area among all threads.
  std::string text = error_text_of(strerror_r(error, area, sizeof area), area);
  errno = error;
  return text;
}

char* upnp_to_forward_slashes(char* text) {
  if (text == nullptr) return nullptr;
  for (char* at = text; *at != '\0'; ++at) {
    if (*at == '\\') *at = '/';
  }
  return text;
}
