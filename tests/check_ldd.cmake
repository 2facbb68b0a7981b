# Checks that a program needs nothing at run time but glibc's own libraries and the loader.
# -DPROGRAM=<binary> [-DLAUNCHER=<emulator command>]
# The list is ldd's; in a cross build whose programs run here through an emulator, the
# target's loader lists what it loads itself (LD_TRACE_LOADED_OBJECTS, which ldd sets too),
# with the program run through the emulator. The loader and the system's page of code are
# named as on each processor: linux-vdso.so.1 or linux-gate.so.1 (32-bit x86), and
# ld-linux*.so or ld64.so.1 (s390x).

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
if(NOT libraries MATCHES "libc\\.so")
  message(FATAL_ERROR "the list of what ${PROGRAM} loads names no C library:\n${libraries}")
endif()
string(REPLACE "\n" ";" lines "${libraries}")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^(linux-vdso[0-9]*\\.so|linux-gate\\.so|libc\\.so|libm\\.so|libpthread\\.so|(/lib[^ ]*/)?(ld-linux|ld64\\.so))")
    message(FATAL_ERROR "${PROGRAM} needs a library beyond glibc: ${line}")
  endif()
endforeach()
