#pragma once

// System calls that a signal may interrupt are made again until they are not interrupted.

#include <cerrno>

// Calls `call` until it does not fail with EINTR and returns its last result.
template <typename Call>
auto retry_on_eintr(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}
