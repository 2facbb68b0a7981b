# Checks the operations a built program contains, with `nm -C`.
# -DPROGRAM=<binary> -DEXPECTED=<list> [-DNM=<nm>]: each line of the list is "+ name" (the
# program must define the function `name`) or "- name" (it must not); "#" starts a comment.
# NM is the target's nm in a cross build.

if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}")
endif()

file(STRINGS ${EXPECTED} lines)
set(problems "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([+-]) +([A-Za-z_0-9:]+)")
    set(sign ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    string(REGEX MATCH "\n[0-9a-f]+ [TtWw] ${name}(\\[abi:[a-z0-9]+\\])?\\(" found "\n${symbols}")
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
