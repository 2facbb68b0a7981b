# Checks that a program is built hardened, as lintian's hardening tags look at it: a
# position-independent executable, relocations read-only (GNU_RELRO) and bound at start
# (BIND_NOW), the stack protector in use and, in an optimised build, the C library's
# checked calls (_FORTIFY_SOURCE).
#   cmake -DPROGRAM=<binary> -DREADELF=<readelf> [-DPIE=<ON|OFF>] [-DRELRO_NOW=<ON|OFF>]
#         [-DSTACK_PROTECTOR=<ON|OFF>] -DFORTIFY=<ON|OFF> -P check_hardening.cmake
# Each of the first three is checked unless it is OFF: OFF where the compiler or linker of the
# build does not take the flag.

function(readelf_output options result)
  execute_process(COMMAND ${READELF} ${options} -W ${PROGRAM} OUTPUT_VARIABLE out
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf ${options} failed on ${PROGRAM}")
  endif()
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

readelf_output(--file-header header)
readelf_output(--program-headers segments)
readelf_output(--dynamic dynamic)
readelf_output(--dyn-syms symbols)

foreach(flag PIE RELRO_NOW STACK_PROTECTOR)
  if(NOT DEFINED ${flag})
    set(${flag} ON)
  endif()
endforeach()

set(missing)
if(PIE AND (NOT header MATCHES "Type: +DYN" OR NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]* PIE"))
  list(APPEND missing "position-independent executable")
endif()
if(RELRO_NOW AND NOT segments MATCHES "GNU_RELRO")
  list(APPEND missing "read-only relocations (-z relro)")
endif()
if(RELRO_NOW AND NOT dynamic MATCHES "BIND_NOW|\\(FLAGS_1\\)[^\n]* NOW")
  list(APPEND missing "relocations bound at start (-z now)")
endif()
if(STACK_PROTECTOR AND NOT symbols MATCHES " __stack_chk_fail")
  list(APPEND missing "stack protector (__stack_chk_fail)")
endif()
if(FORTIFY AND NOT symbols MATCHES " __[a-z0-9_]+_chk(@| |\n)")
  list(APPEND missing "checked C library calls (_FORTIFY_SOURCE)")
endif()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "${PROGRAM} is built without: ${missing}")
endif()
