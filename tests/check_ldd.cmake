# Checks that a program needs nothing at run time but glibc's own libraries and the loader.
# -DPROGRAM=<binary> [-DLAUNCHER=<emulator command>], or -DLISTING=<file> to judge a list
# already made (the checks' own test).
# The list is ldd's; in a cross build whose programs run here through an emulator, the
# target's loader lists what it loads itself (LD_TRACE_LOADED_OBJECTS, which ldd sets too),
# with the program run through the emulator. The first word of each line must be one of
# glibc's names (glibc_names below), whole:
#  - the system's page of code: linux-vdso.so.1, linux-vdso32.so.1 or linux-vdso64.so.1
#    (PowerPC), linux-gate.so.1 (32-bit x86);
#  - libc.so.6, libm.so.6 (libc.so.6.1 and libm.so.6.1 on alpha and ia64), libpthread.so.0;
#  - the loader by each name glibc gives it, in /lib, /lib32, /lib64 or a directory below:
#    ld-linux.so.2 or .3, ld-linux-<ABI>.so.N (ld-linux-x86-64.so.2, ld-linux-armhf.so.3,
#    ld-linux-aarch64.so.1, ld-linux-riscv64-lp64d.so.1), ld64.so.1 (s390x, 64-bit PowerPC
#    ELFv1), ld64.so.2 (ppc64el), ld.so.1 (mips, 32-bit PowerPC, m68k, hppa).

if(LISTING)
  set(PROGRAM ${LISTING})
  file(READ ${LISTING} libraries)
else()
  if(LAUNCHER)
    separate_arguments(launcher UNIX_COMMAND "${LAUNCHER}")
    set(list_command ${CMAKE_COMMAND} -E env LD_TRACE_LOADED_OBJECTS=1 ${launcher} ${PROGRAM})
  else()
    set(list_command ldd ${PROGRAM})
  endif()
  execute_process(COMMAND ${list_command} OUTPUT_VARIABLE libraries RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "listing the libraries failed on ${PROGRAM}: ${list_command}")
  endif()
endif()
if(NOT libraries MATCHES "libc\\.so")
  message(FATAL_ERROR "the list of what ${PROGRAM} loads names no C library:\n${libraries}")
endif()
# The names glibc's are known by, each as a regular expression of a line's first word.
set(glibc_names
  "linux-(vdso|vdso32|vdso64|gate)\\.so\\.1"
  "lib(c|m)\\.so\\.6(\\.1)?"
  "libpthread\\.so\\.0"
  "(/lib(32|64)?(/[^/]+)?/)?ld-linux(-[a-z0-9_-]+)?\\.so\\.[1-3]"
  "(/lib(32|64)?(/[^/]+)?/)?ld64\\.so\\.[12]"
  "(/lib(32|64)?(/[^/]+)?/)?ld\\.so\\.1")
string(REPLACE "\n" ";" lines "${libraries}")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "^[^ ]+" name "${line}")
  set(known OFF)
  foreach(glibc_name IN LISTS glibc_names)
    if(name MATCHES "^${glibc_name}$")
      set(known ON)
    endif()
  endforeach()
  if(NOT known)
    message(FATAL_ERROR "${PROGRAM} needs a library beyond glibc: ${line}")
  endif()
endforeach()
