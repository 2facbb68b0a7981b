// A test seam, preloaded into a program under test: the program's main starts with the stop
// signal that STOP_AT_START names (by its number) already come, as if it had been sent the
// moment the program started, before any line of the program's main could run. The
// program's constructors have run by then; its main has not. Only the tests load it; the
// programs themselves know nothing of it.

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

namespace {

using main_function = int (*)(int, char**, char**);
using start_function = int (*)(main_function, int, char**, void (*)(), void (*)(), void (*)(),
                               void*);

main_function g_main = nullptr;

int main_after_the_signal(int argc, char** argv, char** envp) {
  if (const char* number = getenv("STOP_AT_START")) raise(atoi(number));
  return g_main(argc, argv, envp);
}

}  // namespace

// The C library's start of a program, which calls its main: here it calls
// main_after_the_signal in its place.
extern "C" int __libc_start_main(main_function main, int argc, char** argv, void (*init)(),
                                 void (*fini)(), void (*rtld_fini)(), void* stack_end) {
  const auto start = reinterpret_cast<start_function>(dlsym(RTLD_NEXT, "__libc_start_main"));
  if (start == nullptr) abort();
  g_main = main;
  return start(main_after_the_signal, argc, argv, init, fini, rtld_fini, stack_end);
}
