# The checks of what a program contains and needs, against made-up listings of each
# processor: check_ldd.cmake takes every loader and library name glibc gives and nothing
# else, check_symbols.cmake takes a function as a text symbol, and as a data symbol only
# where it is a descriptor in .opd (64-bit PowerPC, ELFv1).
#   cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch directory> -P check_scripts_test.cmake
# check_ldd.cmake judges a loader's list of a file; for check_symbols.cmake, stand-ins of nm
# and readelf print the listings of a made-up program.

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")

# A stand-in program of <name> that prints the file named last on its command line, with
# <suffix> added to its name.
function(write_stand_in name suffix)
  file(WRITE ${WORK_DIR}/${name} "#!/bin/sh\nfor last; do :; done\nexec cat \"$last${suffix}\"\n")
  file(CHMOD ${WORK_DIR}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
write_stand_in(nm "")
write_stand_in(readelf ".sections")

# Runs <script> with the arguments after <expected> (PASS or FAIL) and notes a result other
# than the one expected, under the case's <title>.
function(expect title expected script)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} -P ${SOURCE_DIR}/tests/${script}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    set(result PASS)
  else()
    set(result FAIL)
  endif()
  if(NOT result STREQUAL expected)
    set(failures "${failures}  ${script}, ${title}: ${result}, not ${expected}\n${out}\n"
        PARENT_SCOPE)
  endif()
endfunction()

# --- check_ldd.cmake: each case is a title, PASS or FAIL, and the loader's list.
set(ldd_cases
  "x86-64" PASS "linux-vdso.so.1 (0x7ffd)|libm.so.6 => /lib/x86_64-linux-gnu/libm.so.6 (0x7f00)|\
libc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x7f00)|/lib64/ld-linux-x86-64.so.2 (0x7f00)"
  "i686" PASS "linux-gate.so.1|libc.so.6 => /lib/i386-linux-gnu/libc.so.6|/lib/ld-linux.so.2"
  "armhf" PASS "libm.so.6 => /lib/libm.so.6|libc.so.6 => /lib/libc.so.6|/lib/ld-linux-armhf.so.3"
  "aarch64" PASS "libc.so.6 => /lib/libc.so.6|/lib/ld-linux-aarch64.so.1"
  "riscv64" PASS "libc.so.6 => /lib/libc.so.6|/lib/ld-linux-riscv64-lp64d.so.1"
  "powerpc, m68k, hppa" PASS "libm.so.6 => /lib/libm.so.6|libc.so.6 => /lib/libc.so.6|/lib/ld.so.1"
  "mips64el" PASS "libc.so.6 => /lib/libc.so.6|/lib64/ld.so.1"
  "s390x, ppc64" PASS "linux-vdso64.so.1|libc.so.6 => /lib/libc.so.6|/lib64/ld64.so.1"
  "ppc64el" PASS "libc.so.6 => /lib/libc.so.6|/lib64/ld64.so.2"
  "alpha" PASS "libc.so.6.1 => /lib/libc.so.6.1|/lib/ld-linux.so.2"
  "the C++ runtime" FAIL "libstdc++.so.6 => /lib/libstdc++.so.6|libc.so.6 => /lib/libc.so.6|/lib/ld.so.1"
  "libgcc_s" FAIL "libgcc_s.so.1 => /lib/libgcc_s.so.1|libc.so.6 => /lib/libc.so.6|/lib/ld.so.1"
  "a loader of another name" FAIL "libc.so.6 => /lib/libc.so.6|/lib/ld-musl-armhf.so.1"
  "a loader in another directory" FAIL "libc.so.6 => /lib/libc.so.6|/tmp/ld.so.1"
  "a longer name" FAIL "libc.so.6 => /lib/libc.so.6|/lib/ld.so.1x"
  "no C library" FAIL "/lib/ld.so.1")
set(index 0)
list(LENGTH ldd_cases count)
while(index LESS count)
  math(EXPR expected_at "${index} + 1")
  math(EXPR list_at "${index} + 2")
  list(GET ldd_cases ${index} title)
  list(GET ldd_cases ${expected_at} expected)
  list(GET ldd_cases ${list_at} listing)
  string(REPLACE "|" "\n\t" listing "\t${listing}\n")
  string(MAKE_C_IDENTIFIER "${title}" file)
  file(WRITE ${WORK_DIR}/ldd-${file} "${listing}")
  expect("${title}" ${expected} check_ldd.cmake -DLISTING=${WORK_DIR}/ldd-${file})
  math(EXPR index "${index} + 3")
endwhile()

# --- check_symbols.cmake: a program that must have upnp_log_open and must not have
# upnp_log_text, in listings of nm -C and of readelf's sections.
file(WRITE ${WORK_DIR}/expected.txt "# the list\n+ upnp_log_open\n- upnp_log_text\n")
set(opd_sections
    "  [23] .opd              PROGBITS        0000000000099c90 099c90 0059e8 00  WA  0   0  8\n")
set(text_sections
    "  [14] .text             PROGBITS        0000000000001000 001000 0a0000 00  AX  0   0 16\n")
# Each case is a title, PASS or FAIL, the sections and the symbols.
set(symbol_cases
  "a text symbol" PASS "${text_sections}" "0000000000001040 T upnp_log_open(char const*)"
  "a local or weak text symbol" PASS "${text_sections}"
  "0000000000001040 t upnp_log_open(char const*)|0000000000001080 W upnp_log_open[abi:cxx11](int)"
  "a text symbol missing" FAIL "${text_sections}" "0000000000001040 T upnp_log_opened(char const*)"
  "a data symbol without descriptors" FAIL "${text_sections}" "0000000000099c90 D upnp_log_open(char const*)"
  "a text symbol that must not be there" FAIL "${text_sections}"
  "0000000000001040 T upnp_log_open(char const*)|0000000000001080 T upnp_log_text(int)"
  "a descriptor" PASS "${opd_sections}" "000000000009b028 D upnp_log_open(char const*)"
  "a local descriptor, the last" PASS "${opd_sections}" "000000000009f670 d upnp_log_open(char const*)"
  "a data symbol past the descriptors" FAIL "${opd_sections}" "000000000009f678 D upnp_log_open(char const*)"
  "a data symbol before the descriptors" FAIL "${opd_sections}" "0000000000099c88 D upnp_log_open(char const*)"
  "a descriptor that must not be there" FAIL "${opd_sections}"
  "000000000009b028 D upnp_log_open(char const*)|000000000009b040 D upnp_log_text(int)"
  "a variable of that name" FAIL "${opd_sections}" "000000000009b028 D upnp_log_open")
set(index 0)
list(LENGTH symbol_cases count)
while(index LESS count)
  math(EXPR expected_at "${index} + 1")
  math(EXPR sections_at "${index} + 2")
  math(EXPR symbols_at "${index} + 3")
  list(GET symbol_cases ${index} title)
  list(GET symbol_cases ${expected_at} expected)
  list(GET symbol_cases ${sections_at} sections)
  list(GET symbol_cases ${symbols_at} symbols)
  string(REPLACE "|" "\n" symbols "0000000000000800 T main|${symbols}\n")
  string(MAKE_C_IDENTIFIER "${title}" file)
  file(WRITE ${WORK_DIR}/nm-${file} "${symbols}")
  file(WRITE ${WORK_DIR}/nm-${file}.sections "Section Headers:\n${sections}")
  expect("${title}" ${expected} check_symbols.cmake -DPROGRAM=${WORK_DIR}/nm-${file}
         -DNM=${WORK_DIR}/nm -DREADELF=${WORK_DIR}/readelf -DEXPECTED=${WORK_DIR}/expected.txt)
  math(EXPR index "${index} + 4")
endwhile()

if(failures)
  message(FATAL_ERROR "the checks judged wrongly:\n${failures}")
endif()
