# Checks the operations a built program contains, with `nm -C`.
# -DPROGRAM=<binary> -DEXPECTED=<list> [-DNM=<nm>] [-DREADELF=<readelf>]: each line of the
# list is "+ name" (the program must define the function `name`) or "- name" (it must not);
# "#" starts a comment. NM is the target's nm in a cross build.
#
# A function is a text symbol (T, t) or a weak one (W, w), and nothing else, except where
# the processor's ABI calls a function through a descriptor (64-bit big-endian PowerPC,
# ELFv1): there the function's symbol is its descriptor, a data symbol (D, d) in the section
# of descriptors, .opd, which readelf finds. A data symbol anywhere else is never a function.

if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}")
endif()

# The bounds of .opd, where the program has one.
set(descriptors_start "")
if(READELF)
  execute_process(COMMAND ${READELF} -S -W ${PROGRAM} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${PROGRAM}")
  endif()
  if(sections MATCHES "\\] \\.opd +PROGBITS +([0-9a-f]+) [0-9a-f]+ ([0-9a-f]+) ")
    math(EXPR descriptors_start "0x${CMAKE_MATCH_1}")
    math(EXPR descriptors_end "0x${CMAKE_MATCH_1} + 0x${CMAKE_MATCH_2}")
  endif()
endif()

# Whether the program defines the function `name` (a text symbol, or a descriptor).
function(defines_function name result)
  set(signature "${name}(\\[abi:[a-z0-9]+\\])?\\(")
  if("\n${symbols}" MATCHES "\n[0-9a-f]+ [TtWw] ${signature}")
    set(${result} ON PARENT_SCOPE)
    return()
  endif()
  if(NOT descriptors_start STREQUAL "")
    string(REGEX MATCHALL "\n[0-9a-f]+ [Dd] ${signature}" data "\n${symbols}")
    foreach(symbol IN LISTS data)
      string(REGEX MATCH "[0-9a-f]+" address "${symbol}")
      math(EXPR address "0x${address}")
      if(address GREATER_EQUAL descriptors_start AND address LESS descriptors_end)
        set(${result} ON PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
  set(${result} OFF PARENT_SCOPE)
endfunction()

file(STRINGS ${EXPECTED} lines)
set(problems "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([+-]) +([A-Za-z_0-9:]+)")
    set(sign ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    defines_function(${name} found)
    if(sign STREQUAL "+" AND NOT found)
      string(APPEND problems "  missing: ${name}\n")
    elseif(sign STREQUAL "-" AND found)
      string(APPEND problems "  must not be there: ${name}\n")
    endif()
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${PROGRAM}:\n${problems}")
endif()
