# Checks that a program needs nothing at run time but glibc's own libraries and the loader.
# -DPROGRAM=<binary>

execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${PROGRAM}")
endif()
string(REPLACE "\n" ";" lines "${libraries}")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^(linux-vdso\\.so|libc\\.so|libm\\.so|libpthread\\.so|/lib[^ ]*/ld-linux|ld-linux)")
    message(FATAL_ERROR "${PROGRAM} needs a library beyond glibc: ${line}")
  endif()
endforeach()
