// A test seam, preloaded into a program under test: once FAIL_ALLOC_AFTER allocations have
// been made, every further malloc fails, as it does when storage has run out. Only the
// tests load it; the programs themselves know nothing of it.

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

extern "C" void* __libc_malloc(size_t size);

namespace {

long g_left = -2;  // -2: not read yet; -1: never fail

long allocations_left() {
  if (g_left == -2) {
    const char* setting = getenv("FAIL_ALLOC_AFTER");
    g_left = setting != nullptr ? strtol(setting, nullptr, 10) : -1;
  }
  return g_left;
}

}  // namespace

extern "C" void* malloc(size_t size) {
  const long left = allocations_left();
  if (left == 0) {
    errno = ENOMEM;
    return nullptr;
  }
  if (left > 0) g_left = left - 1;
  return __libc_malloc(size);
}
