// A test seam, preloaded into a program under test: the program's main starts with the stop
// signal that STOP_AT_START names (by its number) already come, as if it had been sent the
// moment the program started, before any line of the program's main could run. The
// program's constructors have run by then; its main has not. Only the tests load it; the
// programs themselves know nothing of it.

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

namespace {

void raise_the_named_signal() {
  if (const char* number = getenv("STOP_AT_START")) raise(atoi(number));
}

template <typename Function>
Function next_start() {
  const auto start = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "__libc_start_main"));
  if (start == nullptr) abort();
  return start;
}

}  // namespace

#if defined(__powerpc__)

// PowerPC's C library starts a program from a record that names its main, which takes the
// auxiliary vector as a fourth argument.
namespace {

using main_function = int (*)(int, char**, char**, void*);
struct startup_info {
  void* sda_base;
  main_function main;
  main_function init;
  void (*fini)();
};
using start_function = int (*)(int, char**, char**, void*, void (*)(), startup_info*, char**);

main_function g_main = nullptr;
startup_info g_info{};

int main_after_the_signal(int argc, char** argv, char** envp, void* auxv) {
  raise_the_named_signal();
  return g_main(argc, argv, envp, auxv);
}

}  // namespace

extern "C" int __libc_start_main(int argc, char** argv, char** envp, void* auxv,
                                 void (*rtld_fini)(), startup_info* info, char** stack_on_entry) {
  const auto start = next_start<start_function>();
  g_info = *info;
  g_main = g_info.main;
  g_info.main = main_after_the_signal;
  return start(argc, argv, envp, auxv, rtld_fini, &g_info, stack_on_entry);
}

#else

namespace {

using main_function = int (*)(int, char**, char**);
using start_function = int (*)(main_function, int, char**, void (*)(), void (*)(), void (*)(),
                               void*);

main_function g_main = nullptr;

int main_after_the_signal(int argc, char** argv, char** envp) {
  raise_the_named_signal();
  return g_main(argc, argv, envp);
}

}  // namespace

// The C library's start of a program, which calls its main: here it calls
// main_after_the_signal in its place.
extern "C" int __libc_start_main(main_function main, int argc, char** argv, void (*init)(),
                                 void (*fini)(), void (*rtld_fini)(), void* stack_end) {
  const auto start = next_start<start_function>();
  g_main = main;
  return start(main_after_the_signal, argc, argv, init, fini, rtld_fini, stack_end);
}

#endif
